#include "push/push_message.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>

#include "api/utf8.h"

namespace ferrant::push {

namespace {

constexpr const char* kProduct = "Tidewell";

std::string stock_of(const AlertInfo& a) {
  std::string name = a.name.empty() ? a.code : a.name;
  return a.code.empty() || name == a.code ? name : name + "(" + a.code + ")";
}

std::string label_of(const AlertInfo& a) { return a.level_label.empty() ? kProduct : a.level_label; }

std::string arrow_of(const AlertInfo& a) { return a.direction == "DOWN" ? "↓跌" : "↑涨"; }

std::string figures_of(const AlertInfo& a) {
  std::string s = "评分 " + (a.score ? plain_number(*a.score) : "-") + " | 量比 " +
                  (a.vol_ratio ? plain_number(*a.vol_ratio) : "-");
  if (a.change_pct) s += " | 涨跌幅 " + std::string(*a.change_pct > 0 ? "+" : "") + plain_number(*a.change_pct) + "%";
  return s;
}

// "10:08 ↑涨", and "（10:32 发现）" when the scan saw the surge in a later minute.
std::string when_of(const AlertInfo& a) {
  const std::string minute = surge_minute(a);
  std::string s = (minute.empty() ? "-" : minute) + " " + arrow_of(a);
  if (!a.alert_time.empty() && a.alert_time != minute) s += "（" + a.alert_time + " 发现）";
  return s;
}

std::string digest_line(const AlertInfo& a) { return label_of(a) + " " + stock_of(a) + " " + when_of(a) + " " + figures_of(a); }

std::string digest_title(std::size_t n) { return std::string(kProduct) + " 预警汇总（" + std::to_string(n) + " 只）"; }

const std::string kFooter = "\n— " + std::string(kProduct);  // the keyword a 钉钉/飞书 bot's keyword check can require

bool is_hhmm(std::string_view s) {
  return s.size() == 5 && s[2] == ':' && std::isdigit(static_cast<unsigned char>(s[0])) &&
         std::isdigit(static_cast<unsigned char>(s[1])) && std::isdigit(static_cast<unsigned char>(s[3])) &&
         std::isdigit(static_cast<unsigned char>(s[4]));
}

}  // namespace

std::string minute_in_reasons(const std::vector<std::string>& reasons) {
  // The detector's volume reasons start "爆量：HH:MM " or "明显放量：HH:MM ".
  static constexpr std::string_view kHeads[] = {"爆量：", "明显放量："};
  for (const auto& r : reasons) {
    std::string_view text = r;
    for (std::string_view head : kHeads) {
      if (text.substr(0, head.size()) != head) continue;
      std::string_view minute = text.substr(head.size(), 5);
      if (is_hhmm(minute)) return std::string(minute);
    }
  }
  return "";
}

std::string surge_minute(const AlertInfo& a) {
  if (is_hhmm(a.surge_time)) return a.surge_time;
  return a.alert_time;
}

int level_rank(std::string_view level) {
  if (level == "L1") return 1;
  if (level == "L2") return 2;
  if (level == "L3") return 3;
  return 0;
}

std::string plain_number(double value) {
  if (!std::isfinite(value)) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

Message alert_message(const AlertInfo& a) {
  Message m;
  m.level = a.level;
  m.title = label_of(a) + ": " + stock_of(a);
  m.body = figures_of(a) + "\n时间 " + when_of(a);
  std::string reasons;
  for (const auto& r : a.reasons) reasons += (reasons.empty() ? "" : "，") + r;
  if (!reasons.empty()) m.body += "\n" + reasons;
  m.body += kFooter;
  return m;
}

Message digest_message(const std::vector<AlertInfo>& alerts) {
  std::vector<const AlertInfo*> order;
  for (const auto& a : alerts) order.push_back(&a);
  std::stable_sort(order.begin(), order.end(),
                   [](const AlertInfo* x, const AlertInfo* y) { return level_rank(x->level) > level_rank(y->level); });
  Message m;
  m.level = order.empty() ? "" : order.front()->level;
  m.title = digest_title(alerts.size());
  for (const AlertInfo* a : order) {
    if (!m.body.empty()) m.body += "\n";
    m.body += digest_line(*a);
  }
  m.body += kFooter;
  return m;
}

std::size_t digest_line_bytes(const AlertInfo& a) { return digest_line(a).size(); }

std::size_t digest_text_bytes(std::size_t count, std::size_t line_bytes) {
  // The title, a break, the lines with a break between each, the footer; the order of the lines
  // does not change the size.
  return digest_title(count).size() + 1 + line_bytes + (count > 0 ? count - 1 : 0) + kFooter.size();
}

std::string_view message_footer() { return kFooter; }

Message test_message() {
  Message m;
  m.title = "Tidewell 测试消息";
  m.is_test = true;
  return m;
}

std::string message_text(const Message& m) { return m.body.empty() ? m.title : m.title + "\n" + m.body; }

std::string fit_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  static constexpr std::string_view kEllipsis = "\n…";
  if (max_bytes < kEllipsis.size()) return "";
  std::size_t cut = max_bytes - kEllipsis.size();
  // Prefer ending at a whole line; otherwise step back to the start of a UTF-8 character.
  std::size_t line = text.rfind('\n', cut);
  if (line != std::string_view::npos && line > cut / 2) {
    cut = line;
  } else {
    cut = api::utf8_char_start(text, cut);
  }
  return std::string(text.substr(0, cut)) + std::string(kEllipsis);
}

}  // namespace ferrant::push
