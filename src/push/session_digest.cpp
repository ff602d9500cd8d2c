#include "push/session_digest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "api/utf8.h"

namespace ferrant::push {

namespace {

constexpr const char* kAlerts = "【预警】";
constexpr const char* kLimits = "【涨跌停】";
constexpr const char* kEntrants = "【雷达新进】";
constexpr const char* kMore = "（续）";
// Below this a part could not hold a title, a line and the footer; budgets are kilobytes.
constexpr std::size_t kMinCapacity = 64;
// The radar brings dozens on a busy day: the review names the first ones and says how many more.
constexpr std::size_t kEntrantLines = 20;

std::string price_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// "+0.86%", "-1.20%", "0.00%".
std::string pct_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", std::fabs(v));
  const std::string abs = buf;
  if (abs == "0.00") return "0.00%";
  return (v > 0 ? "+" : "-") + abs + "%";
}

std::string trend_of(double pct) {
  if (pct_text(pct) == "0.00%") return "flat";
  return pct > 0 ? "rise" : "fall";
}

std::string stock_text(const std::string& code, const std::string& name) {
  if (name.empty() || name == code) return code;
  return name + "(" + code + ")";
}

std::string minute_or_dash(const std::string& minute) { return minute.empty() ? "--:--" : minute; }

// "1688.00 → 11:30 1702.50 +0.86%", or why the move is not known.
DigestLine with_move(std::string head, const DigestItem& item, const std::string& section) {
  DigestLine line{std::move(head), section, ""};
  const auto pct = move_pct(item.price_then, item.price_now);
  if (!pct) {
    line.text += item.price_now ? " 警示时价格未知" : " 此后涨跌未知（分时未取到）";
    return line;
  }
  line.text += " " + price_text(*item.price_then) + " → " + minute_or_dash(item.now_time) + " " +
               price_text(*item.price_now) + " " + pct_text(*pct);
  line.trend = trend_of(*pct);
  return line;
}

std::string arrow(const std::string& direction) {
  if (direction == "UP") return " ↑";
  if (direction == "DOWN") return " ↓";
  return "";
}

std::size_t digits(std::size_t n) {
  std::size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

std::string part_suffix(std::size_t i, std::size_t n) { return "（" + std::to_string(i) + "/" + std::to_string(n) + "）"; }

// The body texts of the parts, each at most `capacity` bytes. A part that starts inside a
// section opens with the section's header and "（续）".
std::vector<std::string> pack(const std::vector<DigestLine>& lines, std::size_t capacity) {
  struct Piece {
    std::string_view text;
    std::string_view section;
  };
  std::vector<Piece> pieces;
  for (const DigestLine& line : lines) {
    // A line that would not fit a part of its own is carried on at character boundaries.
    const std::size_t room = capacity - std::min(capacity - 1, line.section.size() + std::string_view(kMore).size() + 1);
    std::string_view rest = line.text;
    do {
      std::size_t cut = rest.size() <= room ? rest.size() : api::utf8_char_start(rest, room);
      if (cut == 0) cut = std::min(rest.size(), room);
      pieces.push_back({rest.substr(0, cut), line.section});
      rest.remove_prefix(cut);
    } while (!rest.empty());
  }
  std::vector<std::string> parts;
  std::string cur;
  for (const Piece& p : pieces) {
    if (!cur.empty() && cur.size() + 1 + p.text.size() <= capacity) {
      cur += "\n";
      cur += p.text;
      continue;
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    cur = p.section.empty() ? std::string(p.text) : std::string(p.section) + kMore + "\n" + std::string(p.text);
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

}  // namespace

bool is_digest_session(std::string_view session) { return session == "midday" || session == "close"; }

std::optional<double> move_pct(const std::optional<double>& then, const std::optional<double>& now) {
  if (!then || !now || !(*then > 0) || !std::isfinite(*now)) return std::nullopt;
  return (*now - *then) / *then * 100.0;
}

std::optional<double> price_at(const std::vector<api::MinuteBar>& bars, std::string_view minute) {
  if (minute.size() < 5) return std::nullopt;
  minute = minute.substr(0, 5);
  std::optional<double> found;
  for (const auto& bar : bars) {
    if (std::string_view(bar.time).substr(0, 5) > minute) break;
    if (bar.price > 0) found = bar.price;
  }
  return found;
}

DigestText compose_digest(const DigestInput& in) {
  const bool midday = in.session == "midday";
  DigestText out;
  out.title = std::string("Tidewell ") + (midday ? "午间复盘" : "收盘复盘") + " " +
              (in.date.size() == 10 ? in.date.substr(5) : in.date);
  std::string summary = std::string("截至 ") + (midday ? "11:30" : "15:00") + " · 预警 " +
                        std::to_string(in.alerts.size()) + " 次 · 涨跌停 " + std::to_string(in.limits.size()) + " 次 · ";
  summary += in.radar_ran ? "雷达新进 " + std::to_string(in.entrants.size()) + " 只" : "雷达未运行";
  out.lines.push_back({summary, "", ""});

  out.lines.push_back({kAlerts, "", ""});
  if (in.alerts.empty()) out.lines.push_back({"本场无预警", kAlerts, ""});
  for (const auto& a : in.alerts) {
    std::string head = minute_or_dash(a.time) + " " + a.level + (a.label.empty() ? "" : " " + a.label) + " " +
                       stock_text(a.code, a.name) + arrow(a.direction);
    out.lines.push_back(with_move(std::move(head), a, kAlerts));
  }

  out.lines.push_back({kLimits, "", ""});
  if (in.limits.empty()) out.lines.push_back({"本场无涨跌停事件", kLimits, ""});
  for (const auto& l : in.limits)
    out.lines.push_back(with_move(minute_or_dash(l.time) + " " + l.label + " " + stock_text(l.code, l.name), l, kLimits));

  out.lines.push_back({kEntrants, "", ""});
  if (!in.radar_ran) out.lines.push_back({"雷达未运行，没有新进记录", kEntrants, ""});
  else if (in.entrants.empty()) out.lines.push_back({"本场无新进", kEntrants, ""});
  for (std::size_t i = 0; i < in.entrants.size(); ++i) {
    const DigestEntrant& e = in.entrants[i];
    if (i == kEntrantLines) {
      out.lines.push_back({"……另有 " + std::to_string(in.entrants.size() - i) + " 只新进（见市场雷达）", kEntrants, ""});
      break;
    }
    DigestLine line{minute_or_dash(e.time) + " " + stock_text(e.code, e.name), kEntrants, ""};
    if (!e.level.empty()) line.text += " " + e.level;
    if (e.change_pct && std::isfinite(*e.change_pct)) {
      line.text += " 涨幅 " + pct_text(*e.change_pct);
      line.trend = trend_of(*e.change_pct);
    }
    out.lines.push_back(std::move(line));
  }
  return out;
}

std::vector<Message> split_digest(const DigestText& digest, std::size_t budget) {
  const std::string_view footer = message_footer();
  auto capacity_for = [&](std::size_t title_bytes) {
    const std::size_t fixed = title_bytes + 1 + footer.size();
    return std::max(kMinCapacity, budget > fixed ? budget - fixed : 0);
  };
  // Pack with room for a suffix as wide as the part count needs; a count that gains a digit
  // takes room from every part, so pack again until the width holds.
  std::size_t width = 0;  // digits of the part count the titles make room for; 0: no suffix
  std::vector<std::string> bodies;
  for (int round = 0; round < 8; ++round) {
    const std::size_t suffix = width == 0 ? 0 : part_suffix(1, 1).size() + 2 * (width - 1);
    bodies = pack(digest.lines, capacity_for(digest.title.size() + suffix));
    const std::size_t need = bodies.size() <= 1 ? 0 : digits(bodies.size());
    if (need <= width) break;
    width = need;
  }
  std::vector<Message> out;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    Message m;
    m.title = bodies.size() == 1 ? digest.title : digest.title + part_suffix(i + 1, bodies.size());
    m.body = bodies[i] + std::string(footer);
    out.push_back(std::move(m));
  }
  return out;
}

std::string digest_body(const DigestText& digest) {
  std::string out;
  for (const auto& line : digest.lines) out += (out.empty() ? "" : "\n") + line.text;
  return out;
}

void to_json(nlohmann::ordered_json& j, const DigestLine& line) {
  j = nlohmann::ordered_json{{"text", line.text}, {"section", line.section}, {"trend", line.trend}};
}

std::vector<DigestLine> digest_lines_from_json(const nlohmann::json& lines) {
  std::vector<DigestLine> out;
  if (!lines.is_array()) return out;
  auto text = [](const nlohmann::json& v, const char* key) {
    auto it = v.find(key);
    return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (const auto& v : lines)
    if (v.is_object()) out.push_back({text(v, "text"), text(v, "section"), text(v, "trend")});
  return out;
}

}  // namespace ferrant::push
