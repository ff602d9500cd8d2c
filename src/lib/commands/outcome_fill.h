#pragma once
// What detect_track and alert_outcomes share: the stored alerts' outcomes filled in from a day of
// minutes, and the day up to which the market has closed.
#include <cstdint>
#include <string>

#include "api/minute_bars.h"
#include "history/history_store.h"

namespace ferrant::lib {

/// From the minutes the monitor fetched: the outcomes of `code`'s alerts of the minutes' day (their
/// date; none when it is missing), each stored when it changed; final once the close is in. How
/// many rows changed; a failing store changes nothing and is not an error of the caller's.
std::uint64_t fill_outcomes(history::HistoryStore& store, const std::string& code, const api::MinuteDay& day,
                            std::int64_t now_ms);

/// After the close: `code`'s open alerts of days up to `last_closed_day` from one minute answer
/// (`day`, or nullptr when the request failed: they are tried again later). Rows of the minutes'
/// day take them and are final; rows of an earlier day are final as they stand (the service no
/// longer has their minutes). How many rows changed.
std::uint64_t settle_outcomes(history::HistoryStore& store, const std::string& code, const std::string& last_closed_day,
                              const api::MinuteDay* day, std::int64_t now_ms);

/// The newest China date whose session is over at `now_ms` (today from 15:05, else the day
/// before); with `session_running` (the simulator's session) always the day before.
std::string last_closed_day(std::int64_t now_ms, bool session_running);

/// The trading day before the China date of `now_ms`: the oldest day whose minutes the minute
/// service may still answer (before today's open).
std::string previous_trading_day(std::int64_t now_ms);

/// "2026-01-05" of a minute answer's "20260105" (or "2026-01-05"); "" when it is no date.
std::string minute_day_date(const std::string& date);

}  // namespace ferrant::lib
