#include "lib/commands/detect_track.h"

#include "api/china_time.h"
#include "api/minute_bars.h"
#include "engine/records.h"
#include "engine/track.h"
#include "lib/arg_reader.h"
#include "lib/commands/backend_access.h"
#include "lib/commands/command_list.h"
#include "lib/commands/outcome_fill.h"
#include "lib/commands/track_args.h"

namespace ferrant::lib {

namespace {

bool volume_window_name(std::string_view text) { return text == "day" || text == "fresh"; }

}  // namespace

DetectArgs decode_detect_track_args(const nlohmann::json& args) {
  ArgReader r("detect_track", args);
  DetectArgs a;
  a.code = r.required_text("code");
  a.name = r.text("name");
  a.compare_interval = r.signed_int("compareInterval").value_or(a.compare_interval);
  if (r.checked_text("volumeWindow", &volume_window_name, R"("day" or "fresh")").value_or("day") == "fresh")
    a.volume_window = engine::VolumeWindow::fresh;
  a.thresholds = read_track_thresholds(r);
  return a;
}

nlohmann::ordered_json detect_track(const DetectArgs& args, CommandContext& ctx) {
  // The fetch comes first: the store's lock is never held while the network is in use.
  auto day = api::fetch_minute_day(ctx.settings.quote, args.code);
  if (!day) throw CommandError(day.error());
  nlohmann::json result = engine::detect_track(engine::process_track_store(),
                                               engine::make_stock_ref(args.code, args.name), day.value().bars,
                                               args.compare_interval, args.volume_window, args.thresholds);
  // The same minutes tell how the stock's stored alerts of the day fared so far.
  if (history::HistoryStore* store = open_history_store(ctx)) {
    fill_outcomes(*store, args.code, day.value(), api::unix_ms_now());
  }
  return nlohmann::ordered_json(result);  // keeps the sorted key order
}

nlohmann::ordered_json handle_detect_track(const nlohmann::json& args, CommandContext& ctx) {
  return detect_track(decode_detect_track_args(args), ctx);
}

}  // namespace ferrant::lib
