#include "engine/market_calendar.h"

#include <array>

#include "api/china_time.h"

namespace ferrant::engine {

namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr std::int64_t kDay = 86400;

struct Closure {
  sys_days first;
  sys_days last;
  std::string_view name;
};

constexpr sys_days ymd(int y, unsigned m, unsigned d) { return sys_days{year{y} / month{m} / day{d}}; }

// The exchanges' holiday closures: each holiday from its first to its last day off, weekends inside
// included. The make-up workdays the State Council schedules on weekends are not trading days, so
// they need no entry. 2024 to 2026 from the exchanges' notices; 2027 from the State Council's
// schedule (the exchanges close on its weekday holidays).
constexpr std::array kClosures{
    Closure{ymd(2024, 1, 1), ymd(2024, 1, 1), "元旦"},
    Closure{ymd(2024, 2, 9), ymd(2024, 2, 17), "春节"},
    Closure{ymd(2024, 4, 4), ymd(2024, 4, 6), "清明节"},
    Closure{ymd(2024, 5, 1), ymd(2024, 5, 5), "劳动节"},
    Closure{ymd(2024, 6, 8), ymd(2024, 6, 10), "端午节"},
    Closure{ymd(2024, 9, 15), ymd(2024, 9, 17), "中秋节"},
    Closure{ymd(2024, 10, 1), ymd(2024, 10, 7), "国庆节"},
    Closure{ymd(2025, 1, 1), ymd(2025, 1, 1), "元旦"},
    Closure{ymd(2025, 1, 28), ymd(2025, 2, 4), "春节"},
    Closure{ymd(2025, 4, 4), ymd(2025, 4, 6), "清明节"},
    Closure{ymd(2025, 5, 1), ymd(2025, 5, 5), "劳动节"},
    Closure{ymd(2025, 5, 31), ymd(2025, 6, 2), "端午节"},
    Closure{ymd(2025, 10, 1), ymd(2025, 10, 8), "国庆节、中秋节"},
    Closure{ymd(2026, 1, 1), ymd(2026, 1, 3), "元旦"},
    Closure{ymd(2026, 2, 15), ymd(2026, 2, 23), "春节"},
    Closure{ymd(2026, 4, 4), ymd(2026, 4, 6), "清明节"},
    Closure{ymd(2026, 5, 1), ymd(2026, 5, 5), "劳动节"},
    Closure{ymd(2026, 6, 19), ymd(2026, 6, 21), "端午节"},
    Closure{ymd(2026, 9, 25), ymd(2026, 9, 27), "中秋节"},
    Closure{ymd(2026, 10, 1), ymd(2026, 10, 7), "国庆节"},
    Closure{ymd(2027, 1, 1), ymd(2027, 1, 3), "元旦"},
    Closure{ymd(2027, 2, 5), ymd(2027, 2, 12), "春节"},
    Closure{ymd(2027, 4, 3), ymd(2027, 4, 5), "清明节"},
    Closure{ymd(2027, 5, 1), ymd(2027, 5, 5), "劳动节"},
    Closure{ymd(2027, 6, 9), ymd(2027, 6, 9), "端午节"},
    Closure{ymd(2027, 9, 15), ymd(2027, 9, 15), "中秋节"},
    Closure{ymd(2027, 10, 1), ymd(2027, 10, 7), "国庆节"},
};
constexpr year kFirstCoveredYear{2024};
constexpr year kLastCoveredYear{2027};

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// Seconds since China midnight.
std::int64_t china_second_of_day(std::int64_t unix_seconds) { return floor_mod(unix_seconds + api::kChinaOffsetSeconds, kDay); }

// The moment of a China wall-clock time on a date.
std::int64_t at_china(sys_days d, std::int64_t second_of_day) {
  return static_cast<std::int64_t>(d.time_since_epoch().count()) * kDay + second_of_day - api::kChinaOffsetSeconds;
}

bool weekend(sys_days d) {
  const std::chrono::weekday wd{d};
  return wd == std::chrono::Saturday || wd == std::chrono::Sunday;
}

constexpr std::int64_t kOpen = (9 * 60 + 30) * 60;       // 09:30
constexpr std::int64_t kAuction = (9 * 60 + 15) * 60;    // 09:15, the opening call auction
constexpr std::int64_t kLunch = (11 * 60 + 30) * 60;     // 11:30
constexpr std::int64_t kAfternoon = 13 * 60 * 60;        // 13:00
constexpr std::int64_t kCloseAuction = (14 * 60 + 57) * 60;  // 14:57, the closing call auction
constexpr std::int64_t kClose = 15 * 60 * 60;            // 15:00
// After this time a trading day's quotes carry that day's date.
constexpr std::int64_t kDataSettled = (9 * 60 + 35) * 60;

MarketPhase phase_of_trading_day(std::int64_t second) {
  if (second < kAuction) return MarketPhase::pre_open;
  if (second < kOpen) return MarketPhase::call_auction;
  if (second < kLunch) return MarketPhase::trading;
  if (second < kAfternoon) return MarketPhase::lunch_break;
  if (second < kCloseAuction) return MarketPhase::trading;
  if (second < kClose) return MarketPhase::call_auction;
  return MarketPhase::closed;
}

// "a<sep>b<sep>c" with a in `width` digits and b, c in two (all non-negative).
std::string joined(int a, int width, unsigned b, unsigned c, char sep) {
  std::string out(static_cast<std::size_t>(width) + 6, sep);
  for (int i = width - 1; i >= 0; --i, a /= 10) out[static_cast<std::size_t>(i)] = static_cast<char>('0' + a % 10);
  const auto w = static_cast<std::size_t>(width);
  out[w + 1] = static_cast<char>('0' + b / 10 % 10), out[w + 2] = static_cast<char>('0' + b % 10);
  out[w + 4] = static_cast<char>('0' + c / 10 % 10), out[w + 5] = static_cast<char>('0' + c % 10);
  return out;
}

}  // namespace

sys_days china_day(std::int64_t unix_seconds) {
  return sys_days{days{floor_div(unix_seconds + api::kChinaOffsetSeconds, kDay)}};
}

std::string_view holiday_name(sys_days d) {
  for (const Closure& c : kClosures)
    if (c.first <= d && d <= c.last) return c.name;
  return {};
}

bool calendar_covers(year y) { return kFirstCoveredYear <= y && y <= kLastCoveredYear; }

bool is_trading_day(sys_days d) { return !weekend(d) && holiday_name(d).empty(); }

MarketStatus market_status(std::int64_t unix_seconds, std::optional<sys_days> latest_data_day) {
  MarketStatus s;
  s.at = unix_seconds;
  const sys_days today = china_day(unix_seconds);
  const std::int64_t second = china_second_of_day(unix_seconds);
  const std::int64_t minute = second / 60;
  s.calendar_covered = calendar_covers(year_month_day{today}.year());
  s.holiday = std::string(holiday_name(today));

  // A weekday the table cannot judge whose quotes are still of an earlier day once the market would
  // long have opened: the exchanges are closed.
  const bool data_closure = !s.calendar_covered && !weekend(today) && latest_data_day && *latest_data_day < today &&
                            second >= kDataSettled;
  s.trading_day = is_trading_day(today) && !data_closure;
  if (!s.holiday.empty() || data_closure) s.phase = MarketPhase::holiday;
  else if (weekend(today)) s.phase = MarketPhase::weekend;
  else s.phase = phase_of_trading_day(second);
  s.trading_time = s.trading_day && ((570 <= minute && minute <= 690) || (780 <= minute && minute <= 900));

  if (s.trading_day && second < kOpen) s.next_open = at_china(today, kOpen);
  else if (s.trading_day && second < kAfternoon) s.next_open = at_china(today, kAfternoon);
  else {
    sys_days d = today + days{1};
    for (int i = 0; i < 400 && !is_trading_day(d); ++i) d += days{1};
    s.next_open = at_china(d, kOpen);
  }
  return s;
}

std::string_view phase_text(MarketPhase phase) {
  switch (phase) {
    case MarketPhase::pre_open: return "盘前";
    case MarketPhase::call_auction: return "集合竞价";
    case MarketPhase::trading: return "交易中";
    case MarketPhase::lunch_break: return "午间休市";
    case MarketPhase::closed: return "已收盘";
    case MarketPhase::holiday: return "休市";
    case MarketPhase::weekend: return "周末";
  }
  return "";
}

void to_json(nlohmann::ordered_json& out, const MarketStatus& s) {
  out = nlohmann::ordered_json::object();
  out["at"] = china_rfc3339(s.at);
  out["date"] = china_date_text(s.at);
  out["time"] = china_time_text(s.at);
  out["state"] = phase_text(s.phase);
  out["holiday"] = s.holiday;
  out["trading_day"] = s.trading_day;
  out["trading_time"] = s.trading_time;
  out["next_open"] = china_rfc3339(s.next_open);
  out["calendar_covered"] = s.calendar_covered;
  out["note"] = s.calendar_covered ? "" : "交易日历未更新";
}

std::int64_t smart_wait_seconds(const MarketStatus& status, std::int64_t interval_sec) {
  if (status.trading_time) return interval_sec;
  const std::int64_t minute_start = status.at - floor_mod(status.at, 60);
  const std::int64_t wait = status.next_open - minute_start;
  return wait < 300 ? 300 : wait;
}

std::string china_date_text(std::int64_t unix_seconds) {
  const year_month_day d{china_day(unix_seconds)};
  return joined(static_cast<int>(d.year()), 4, static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), '-');
}

std::string china_time_text(std::int64_t unix_seconds) {
  const std::int64_t s = china_second_of_day(unix_seconds);
  return joined(static_cast<int>(s / 3600), 2, static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60), ':');
}

std::string china_rfc3339(std::int64_t unix_seconds) {
  return china_date_text(unix_seconds) + "T" + china_time_text(unix_seconds) + "+08:00";
}

namespace {

// Reads exactly `width` ASCII digits at text[pos]; -1 when they are not there.
int digits_at(std::string_view text, std::size_t pos, std::size_t width) {
  if (pos + width > text.size()) return -1;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::optional<sys_days> make_date(int y, int m, int d) {
  if (y < 0 || m < 1 || d < 1) return std::nullopt;
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  return sys_days{date};
}

}  // namespace

std::optional<sys_days> parse_date(std::string_view text) {
  if (text.size() == 10 && text[4] == '-' && text[7] == '-')
    return make_date(digits_at(text, 0, 4), digits_at(text, 5, 2), digits_at(text, 8, 2));
  if (text.size() == 8) return make_date(digits_at(text, 0, 4), digits_at(text, 4, 2), digits_at(text, 6, 2));
  return std::nullopt;
}

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
  if (text.size() < 20) return std::nullopt;
  const auto date = parse_date(text.substr(0, 10));
  const char t = text[10];
  if (!date || (t != 'T' && t != 't' && t != ' ') || text[13] != ':' || text[16] != ':') return std::nullopt;
  const int h = digits_at(text, 11, 2), m = digits_at(text, 14, 2), s = digits_at(text, 17, 2);
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return std::nullopt;
  std::size_t pos = 19;
  if (text[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  std::int64_t offset = 0;
  const std::string_view zone = text.substr(pos);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const int oh = digits_at(zone, 1, 2), om = digits_at(zone, 4, 2);
    if (oh < 0 || oh > 23 || om < 0 || om > 59) return std::nullopt;
    offset = (zone[0] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(date->time_since_epoch().count()) * kDay + h * 3600 + m * 60 + s - offset;
}

}  // namespace ferrant::engine
