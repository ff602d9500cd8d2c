// The argument objects that the page sends, through the router as the page reaches it: any JSON
// must answer, and a decoding failure must answer exactly the argument error before any work.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "lib/arg_reader.h"
#include "lib/command_router.h"
#include "lib/commands/alert_outcomes.h"
#include "lib/commands/analyze_stock.h"
#include "lib/commands/auto_pick.h"
#include "lib/commands/detect_track.h"
#include "lib/commands/get_daily_chart.h"
#include "lib/commands/get_minute_chart.h"
#include "lib/commands/history_add.h"
#include "lib/commands/history_import_synced.h"
#include "lib/commands/push_alert.h"
#include "lib/commands/replay_sensitivity.h"
#include "lib/commands/save_push_channel.h"
#include "lib/commands/search_stocks.h"
#include "lib/commands/sync_push_channels.h"

namespace {

using namespace ferrant::lib;

// Every service at a port where nothing listens, with a tiny time-out: a body that does run
// fails at once instead of reaching out. No push service and no history: their bodies only say so.
CommandContext harmless_context() {
  CommandContext ctx;
  const std::string nowhere = "http://127.0.0.1:1";
  auto& q = ctx.settings.quote;
  q.suggest_base = q.list_base = q.quotes_base = q.kline_base = q.tx_kline_base = q.tx_minute_base = nowhere;
  q.timeout_ms = 50;
  ctx.settings.update_endpoint = nowhere + "/updates/latest.json";
  ctx.settings.update_target = "/nonexistent/ferrant-fuzz-target";
  return ctx;
}

template <class Decode>
void check(std::string_view command, Decode decode, const nlohmann::json& args, CommandContext& ctx) {
  std::string want;
  try {
    decode(args);
  } catch (const ArgumentError& e) {
    want = e.text(command);
  }
  CommandAnswer answer = run_command(command, args, ctx);
  if (!want.empty()) {
    ferrant::fuzz::require(answer.kind == CommandAnswer::Kind::error && answer.text == want,
                           "a decoding failure answers the argument error");
  } else {
    ferrant::fuzz::require(answer.text.rfind("invalid args `", 0) != 0, "decodable arguments are not refused");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::json args = nlohmann::json::parse(data, data + size, nullptr, false);
  if (args.is_discarded()) return 0;
  static CommandContext ctx = harmless_context();
  check("search_stocks", decode_search_stocks_args, args, ctx);
  check("analyze_stock", decode_analyze_stock_args, args, ctx);
  check("detect_track", decode_detect_track_args, args, ctx);
  check("auto_pick", decode_auto_pick_args, args, ctx);
  check("get_minute_chart", decode_get_minute_chart_args, args, ctx);
  check("get_daily_chart", decode_get_daily_chart_args, args, ctx);
  check("save_push_channel", decode_save_push_channel_args, args, ctx);
  check("push_alert", decode_push_alert_args, args, ctx);
  check("history_add", decode_history_add_args, args, ctx);
  check("history_import_synced", decode_history_import_synced_args, args, ctx);
  check("sync_push_channels", decode_sync_push_channels_args, args, ctx);
  check("replay_sensitivity", decode_replay_sensitivity_args, args, ctx);
  check("alert_outcomes", decode_alert_outcomes_args, args, ctx);
  return 0;
}
