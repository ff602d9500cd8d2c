#include "lib/commands/get_minute_chart.h"

#include "api/minute_bars.h"
#include "engine/minute_chart.h"
#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"

namespace ferrant::lib {

MinuteChartArgs decode_get_minute_chart_args(const nlohmann::json& args) {
  ArgReader r("get_minute_chart", args);
  MinuteChartArgs a;
  a.code = r.required_text("code");
  return a;
}

engine::MinuteChart get_minute_chart(const MinuteChartArgs& args, CommandContext& ctx) {
  auto day = api::fetch_minute_day(ctx.settings.quote, args.code);
  if (!day) throw CommandError(day.error());
  return engine::build_minute_chart(args.code, day.value().bars, engine::chart_date(day.value().date),
                                    day.value().prev_close);
}

JsonText handle_get_minute_chart(const nlohmann::json& args, CommandContext& ctx) {
  JsonText out;
  api::JsonWriter w(out.text);
  engine::write_json(w, get_minute_chart(decode_get_minute_chart_args(args), ctx));
  return out;
}

}  // namespace ferrant::lib
