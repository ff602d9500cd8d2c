#include "history/alert_row.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <regex>

#include "engine/market_calendar.h"
#include "api/china_time.h"
#include "api/or_null.h"

namespace ferrant::history {

namespace {

std::string text_of(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<double> number_of(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The page's own text form of a number (JavaScript's String(n)) for the figures it shows.
std::string js_number(double v) {
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

std::optional<std::int64_t> local_ms(int y, int mo, int d, int h, int mi, int s) {
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t) * 1000;
}

int to_24h(int hour, std::string_view marker) {
  const bool pm = marker == "PM" || marker == "pm" || marker == "下午" || marker == "晚上";
  const bool am = marker == "AM" || marker == "am" || marker == "上午" || marker == "凌晨" || marker == "早上";
  if (pm && hour < 12) return hour + 12;
  if (am && hour == 12) return 0;
  return hour;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const AlertRow& r) {
  j = nlohmann::ordered_json::object();
  j["id"] = r.id;
  j["detect_at"] = r.detect_at > 0 ? nlohmann::ordered_json(r.detect_at) : nlohmann::ordered_json(nullptr);
  j["detect_time"] = r.detect_time;
  j["name"] = r.name;
  j["code"] = r.code;
  j["alert_time"] = r.alert_time;
  j["score"] = api::or_null(r.score);
  j["vol_ratio"] = api::or_null(r.vol_ratio);
  j["level"] = r.level;
  j["level_label"] = r.level_label;
  j["direction"] = r.direction;
  j["reasons"] = r.reasons;
  j["key"] = r.key;
  j["alert_price"] = api::or_null(r.alert_price);
  j["move_5"] = api::or_null(r.move_5);
  j["move_15"] = api::or_null(r.move_15);
  j["move_30"] = api::or_null(r.move_30);
  j["move_close"] = api::or_null(r.move_close);
  j["outcome_at"] = r.outcome_at > 0 ? nlohmann::ordered_json(r.outcome_at) : nlohmann::ordered_json(nullptr);
}

void write_json(api::JsonWriter& w, const AlertRow& r) {
  w.begin_object();
  w.key("id").integer(r.id);
  w.key("detect_at");
  if (r.detect_at > 0) w.integer(r.detect_at);
  else w.null();
  w.key("detect_time").text(r.detect_time);
  w.key("name").text(r.name);
  w.key("code").text(r.code);
  w.key("alert_time").text(r.alert_time);
  w.key("score").number_or_null(r.score);
  w.key("vol_ratio").number_or_null(r.vol_ratio);
  w.key("level").text(r.level);
  w.key("level_label").text(r.level_label);
  w.key("direction").text(r.direction);
  w.key("reasons").text(r.reasons);
  w.key("key").text(r.key);
  w.key("alert_price").number_or_null(r.alert_price);
  w.key("move_5").number_or_null(r.move_5);
  w.key("move_15").number_or_null(r.move_15);
  w.key("move_30").number_or_null(r.move_30);
  w.key("move_close").number_or_null(r.move_close);
  w.key("outcome_at");
  if (r.outcome_at > 0) w.integer(r.outcome_at);
  else w.null();
  w.end_object();
}

AlertRow row_from_page(const nlohmann::json& p) {
  AlertRow r;
  if (!p.is_object()) return r;
  r.detect_time = text_of(p, "detectTime");
  r.name = text_of(p, "name");
  r.code = text_of(p, "code");
  r.alert_time = text_of(p, "alertTime");
  r.score = number_of(p, "score");
  r.vol_ratio = number_of(p, "volRatio");
  r.level = text_of(p, "level");
  r.level_label = text_of(p, "levelLabel");
  r.direction = text_of(p, "direction");
  r.reasons = text_of(p, "reasons");
  r.detect_at = parse_local_time(r.detect_time).value_or(0);
  if (!r.alert_time.empty() && r.alert_time != "-" && r.score && !r.level.empty())
    r.key = r.alert_time + "-" + js_number(*r.score) + "-" + r.level;
  return r;
}

std::optional<std::int64_t> parse_local_time(std::string_view text) {
  static const std::regex kYearFirst(
      R"(^\s*(\d{4})[/\-.](\d{1,2})[/\-.](\d{1,2})[\sT,]*(上午|下午|凌晨|早上|中午|晚上)?\s*(\d{1,2}):(\d{2})(?::(\d{2}))?\s*(AM|PM|am|pm)?\s*$)");
  static const std::regex kMonthFirst(
      R"(^\s*(\d{1,2})/(\d{1,2})/(\d{4}),?\s*(\d{1,2}):(\d{2})(?::(\d{2}))?\s*(AM|PM|am|pm)?\s*$)");
  std::string s(text);
  std::smatch m;
  if (std::regex_match(s, m, kYearFirst)) {
    std::string marker = m[4].matched ? m[4].str() : m[8].str();
    return local_ms(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), to_24h(std::stoi(m[5]), marker), std::stoi(m[6]),
                    m[7].matched ? std::stoi(m[7]) : 0);
  }
  if (std::regex_match(s, m, kMonthFirst))
    return local_ms(std::stoi(m[3]), std::stoi(m[1]), std::stoi(m[2]), to_24h(std::stoi(m[4]), m[7].str()), std::stoi(m[5]),
                    m[6].matched ? std::stoi(m[6]) : 0);
  return std::nullopt;
}

std::string china_date(std::int64_t unix_ms) { return china_time(unix_ms).substr(0, 10); }

std::string china_time(std::int64_t unix_ms) {
  return engine::china_date_text(unix_ms / 1000) + " " + engine::china_time_text(unix_ms / 1000);
}

std::optional<std::int64_t> china_day_start(std::string_view date) {
  static const std::regex kDate(R"(^(\d{4})-(\d{2})-(\d{2})$)");
  std::string s(date);
  std::smatch m;
  if (!std::regex_match(s, m, kDate)) return std::nullopt;
  const std::optional<std::chrono::sys_days> day = engine::parse_date(s);  // nullopt for 2026-02-30
  if (!day) return std::nullopt;
  return (static_cast<std::int64_t>(day->time_since_epoch().count()) * 86400 - api::kChinaOffsetSeconds) * 1000;
}

std::string csv_cell(std::string_view text) {
  std::string cell(text);
  if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@' || cell[0] == '\t' ||
                        cell[0] == '\r'))
    cell.insert(cell.begin(), '\'');
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace ferrant::history
