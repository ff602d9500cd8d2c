#pragma once
// The A-share trading calendar and the market's state, in China Standard Time (UTC+8, no daylight
// saving). Every function takes the moment as seconds since the Unix epoch: the machine's own time
// zone never enters.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ferrant::engine {

enum class MarketPhase { pre_open, call_auction, trading, lunch_break, closed, holiday, weekend };

struct MarketStatus {
  std::int64_t at = 0;         // the moment judged, seconds since the epoch
  MarketPhase phase = MarketPhase::closed;
  std::string holiday;         // the closure's name on a holiday ("春节"), else empty
  bool trading_day = false;    // the China date is a trading day
  bool trading_time = false;   // the monitor's rule: 09:30-11:30 and 13:00-15:00, to the minute
  std::int64_t next_open = 0;  // the next 09:30 or 13:00 of a trading day after `at`
  bool calendar_covered = false;  // the built-in closures cover the year of `at`
};

/// The China calendar date of a moment.
std::chrono::sys_days china_day(std::int64_t unix_seconds);
/// The built-in closure that contains the date (weekends inside a holiday included), else "".
std::string_view holiday_name(std::chrono::sys_days day);
/// Whether the built-in closures know the year (2024 to 2027).
bool calendar_covers(std::chrono::year year);
/// A weekday outside every closure; for a year the table lacks, any weekday.
bool is_trading_day(std::chrono::sys_days day);

/// The state of the market at the moment. `latest_data_day` is the newest date the quote services
/// reported: in a year the table lacks, a weekday whose data is still of an earlier day after 09:35
/// counts as a closure (a holiday the table cannot know).
MarketStatus market_status(std::int64_t unix_seconds, std::optional<std::chrono::sys_days> latest_data_day = {});
/// "盘前", "集合竞价", "交易中", "午间休市", "已收盘", "休市" or "周末".
std::string_view phase_text(MarketPhase phase);

/// {at, date, time, state, holiday, trading_day, trading_time, next_open, calendar_covered, note}:
/// times in RFC 3339 with +08:00, note "交易日历未更新" for a year the table lacks.
void to_json(nlohmann::ordered_json& out, const MarketStatus& s);

/// The smart monitor's wait in seconds: `interval_sec` in trading time; otherwise the minutes from
/// the current minute (seconds dropped) to the next opening, but at least 300 seconds.
std::int64_t smart_wait_seconds(const MarketStatus& status, std::int64_t interval_sec);

/// "2026-01-05T10:31:05+08:00" for the moment.
std::string china_rfc3339(std::int64_t unix_seconds);
/// "2026-01-05" / "10:31:05" of the moment in China time.
std::string china_date_text(std::int64_t unix_seconds);
std::string china_time_text(std::int64_t unix_seconds);
/// Seconds since the epoch of an RFC 3339 time ("2026-01-05T10:31:05+08:00", "...Z", fractions
/// dropped); nullopt for any other text or an impossible date.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);
/// The date of "2026-01-05" or "20260105"; nullopt otherwise.
std::optional<std::chrono::sys_days> parse_date(std::string_view text);

}  // namespace ferrant::engine
