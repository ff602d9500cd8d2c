#pragma once
// market_status: the A-share market's state in China time (now, or at a given moment).
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/command_context.h"

namespace ferrant::lib {

struct MarketStatusArgs {
  std::optional<std::int64_t> at;           // seconds since the epoch; absent: now
  std::optional<std::string> data_date;      // the newest quote date the page has seen
};

/// at (an RFC 3339 time), dataDate ("2026-01-05"); a mismatch or an unreadable time throws ArgumentError.
MarketStatusArgs decode_market_status_args(const nlohmann::json& args);

/// {at, date, time, state, holiday, trading_day, trading_time, next_open, calendar_covered, note};
/// never fails.
nlohmann::ordered_json market_status(const MarketStatusArgs& args, CommandContext& ctx);

}  // namespace ferrant::lib
