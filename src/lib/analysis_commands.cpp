// The three analysis commands: fetch the market data, hand it to the engine, write the result.
#include "lib/command.h"

#include "api/daily_bars.h"
#include "api/market_list.h"
#include "api/minute_bars.h"
#include "engine/backtest.h"
#include "engine/records.h"
#include "engine/scan.h"
#include "engine/surge.h"
#include "engine/track.h"

namespace ferrant::lib {

namespace {

constexpr std::uint64_t kAnalyzeBars = 260;
constexpr std::uint64_t kScanBars = 120;

}  // namespace

nlohmann::ordered_json analyze_stock(const AnalyzeArgs& args, CommandContext& ctx) {
  const engine::SurgeParams params = engine::build_surge_params(args.surge);
  auto bars = api::fetch_daily_bars(ctx.settings.quote, args.code, kAnalyzeBars);
  if (!bars) throw CommandError(bars.error());
  if (bars.value().empty()) throw CommandError("股票 " + args.code + " 无K线数据");
  return engine::analyze_bars(engine::make_stock_ref(args.code, args.name), bars.value(), params, args.top);
}

nlohmann::ordered_json detect_track(const DetectArgs& args, CommandContext& ctx) {
  // The fetch comes first: the store's lock is never held while the network is in use.
  auto bars = api::fetch_minute_bars(ctx.settings.quote, args.code);
  if (!bars) throw CommandError(bars.error());
  nlohmann::json result = engine::detect_track(engine::process_track_store(),
                                               engine::make_stock_ref(args.code, args.name), bars.value(),
                                               args.compare_interval);
  return nlohmann::ordered_json(result);  // keeps the sorted key order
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

}  // namespace ferrant::lib
