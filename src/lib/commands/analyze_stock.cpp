#include "lib/commands/analyze_stock.h"

#include "api/daily_bars.h"
#include "engine/backtest.h"
#include "engine/records.h"
#include "lib/commands/command_list.h"
#include "lib/commands/surge_args.h"

namespace ferrant::lib {

namespace {

constexpr std::uint64_t kAnalyzeBars = 260;

}  // namespace

AnalyzeArgs decode_analyze_stock_args(const nlohmann::json& args) {
  ArgReader r("analyze_stock", args);
  AnalyzeArgs a;
  a.code = r.required_text("code");
  a.name = r.text("name");
  a.surge = read_surge_args(r);
  a.top = r.unsigned_int("top").value_or(a.top);
  return a;
}

nlohmann::ordered_json analyze_stock(const AnalyzeArgs& args, CommandContext& ctx) {
  const engine::SurgeParams params = engine::build_surge_params(args.surge);
  auto bars = api::fetch_daily_bars(ctx.settings.quote, args.code, kAnalyzeBars);
  if (!bars) throw CommandError(bars.error());
  if (bars.value().empty()) throw CommandError("股票 " + args.code + " 无K线数据");
  return engine::analyze_bars(engine::make_stock_ref(args.code, args.name), bars.value(), params, args.top);
}

nlohmann::ordered_json handle_analyze_stock(const nlohmann::json& args, CommandContext& ctx) {
  return analyze_stock(decode_analyze_stock_args(args), ctx);
}

}  // namespace ferrant::lib
