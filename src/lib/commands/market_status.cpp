#include "lib/commands/market_status.h"

#include <chrono>

#include "engine/market_calendar.h"
#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"

namespace ferrant::lib {

namespace {

bool rfc3339(std::string_view text) { return engine::parse_rfc3339(text).has_value(); }
bool date(std::string_view text) { return engine::parse_date(text).has_value(); }

}  // namespace

MarketStatusArgs decode_market_status_args(const nlohmann::json& args) {
  ArgReader r("market_status", args);
  MarketStatusArgs a;
  if (auto at = r.checked_text("at", &rfc3339, "an RFC 3339 time")) a.at = engine::parse_rfc3339(*at);
  a.data_date = r.checked_text("dataDate", &date, "a date as 2026-01-05");
  return a;
}

nlohmann::ordered_json market_status(const MarketStatusArgs& args, CommandContext& ctx) {
  const std::int64_t now = args.at.value_or(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  std::optional<std::chrono::sys_days> data_day;
  if (args.data_date) data_day = engine::parse_date(*args.data_date);
  engine::MarketStatus status = engine::market_status(now, data_day);
  // The simulator's session runs at any hour: in the demo the market is always in session.
  if (ctx.settings.simulated_session) {
    status.phase = engine::MarketPhase::trading;
    status.holiday.clear();
    status.trading_day = status.trading_time = true;
  }
  return status;
}

nlohmann::ordered_json handle_market_status(const nlohmann::json& args, CommandContext& ctx) {
  return market_status(decode_market_status_args(args), ctx);
}

}  // namespace ferrant::lib
