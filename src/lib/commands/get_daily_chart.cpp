#include "lib/commands/get_daily_chart.h"

#include "api/daily_bars.h"
#include "engine/daily_chart.h"
#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"
#include "lib/commands/surge_args.h"

namespace ferrant::lib {

DailyChartArgs decode_get_daily_chart_args(const nlohmann::json& args) {
  ArgReader r("get_daily_chart", args);
  DailyChartArgs a;
  a.code = r.required_text("code");
  if (auto count = r.unsigned_int("count")) {
    if (*count == 0 || *count > kMaxChartBars) {
      throw ArgumentError{"count", "invalid value: integer `" + std::to_string(*count) + "`, expected 1 to " +
                                       std::to_string(kMaxChartBars)};
    }
    a.count = *count;
  }
  a.surge = read_surge_args(r);
  return a;
}

engine::DailyChart get_daily_chart(const DailyChartArgs& args, CommandContext& ctx) {
  const engine::SurgeParams params = engine::build_surge_params(args.surge);
  auto fetched = api::fetch_daily_bars(ctx.settings.quote, args.code, args.count);
  if (!fetched) throw CommandError(fetched.error());
  std::vector<api::DailyBar> bars = std::move(fetched).value();
  if (bars.empty()) throw CommandError("股票 " + args.code + " 无K线数据");
  // A service that sends more bars than asked for keeps to the count: the newest ones.
  if (bars.size() > args.count) bars.erase(bars.begin(), bars.end() - static_cast<std::ptrdiff_t>(args.count));
  return engine::build_daily_chart(std::move(bars), params);
}

JsonText handle_get_daily_chart(const nlohmann::json& args, CommandContext& ctx) {
  JsonText out;
  api::JsonWriter w(out.text);
  engine::write_json(w, get_daily_chart(decode_get_daily_chart_args(args), ctx));
  return out;
}

}  // namespace ferrant::lib
