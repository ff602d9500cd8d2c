#include "lib/commands/auto_pick.h"

#include "api/daily_bars.h"
#include "api/market_list.h"
#include "engine/scan.h"
#include "lib/commands/command_list.h"
#include "lib/commands/surge_args.h"

namespace ferrant::lib {

namespace {

constexpr std::uint64_t kScanBars = 120;

}  // namespace

AutoPickArgs decode_auto_pick_args(const nlohmann::json& args) {
  ArgReader r("auto_pick", args);
  AutoPickArgs a;
  a.surge = read_surge_args(r);
  a.universe_limit = r.unsigned_int("universeLimit").value_or(a.universe_limit);
  a.pick_top = r.unsigned_int("pickTop").value_or(a.pick_top);
  return a;
}

nlohmann::ordered_json auto_pick(const AutoPickArgs& args, CommandContext& ctx) {
  const engine::SurgeParams params = engine::build_surge_params(args.surge);
  auto universe = api::fetch_market_list(ctx.settings.quote, args.universe_limit);
  if (!universe) throw CommandError(universe.error());
  const api::QuoteSettings& quote = ctx.settings.quote;
  // One stock at a time: the next request leaves only after the previous answer was handled.
  auto source = [&quote](const std::string& code) { return api::fetch_daily_bars(quote, code, kScanBars); };
  std::vector<engine::PickItem> picks = engine::scan_market(universe.value(), source, params, args.pick_top);
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& p : picks) out.push_back(p);
  return out;
}

nlohmann::ordered_json handle_auto_pick(const nlohmann::json& args, CommandContext& ctx) {
  return auto_pick(decode_auto_pick_args(args), ctx);
}

}  // namespace ferrant::lib
