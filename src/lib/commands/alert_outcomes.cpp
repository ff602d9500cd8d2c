#include "lib/commands/alert_outcomes.h"

#include <array>

#include "api/china_time.h"
#include "api/minute_bars.h"
#include "engine/outcome.h"
#include "lib/arg_reader.h"
#include "lib/commands/backend_access.h"
#include "lib/commands/command_list.h"
#include "lib/commands/history_filter.h"
#include "lib/commands/outcome_fill.h"

namespace ferrant::lib {

namespace {

constexpr unsigned kSettleStocks = 8;
constexpr std::int64_t kRetryMs = 30 * 60'000;

nlohmann::ordered_json stats_json(const engine::MoveTally& tally) {
  const engine::HorizonStats s = engine::horizon_stats(tally);
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["samples"] = s.samples;
  j["hits"] = s.hits;
  j["hit_rate"] = s.hit_rate ? nlohmann::ordered_json(*s.hit_rate) : nlohmann::ordered_json(nullptr);
  j["mean_move"] = s.mean_move ? nlohmann::ordered_json(*s.mean_move) : nlohmann::ordered_json(nullptr);
  return j;
}

}  // namespace

nlohmann::ordered_json horizons_json(std::span<const engine::MoveTally, 4> tallies) {
  return {{"move_5", stats_json(tallies[0])},
          {"move_15", stats_json(tallies[1])},
          {"move_30", stats_json(tallies[2])},
          {"move_close", stats_json(tallies[3])}};
}

AlertOutcomesArgs decode_alert_outcomes_args(const nlohmann::json& args) {
  AlertOutcomesArgs a;
  a.filter = decode_history_filter("alert_outcomes", args);
  a.filter.limit = 0;
  a.settle = ArgReader("alert_outcomes", args).boolean("settle").value_or(true);
  return a;
}

nlohmann::ordered_json alert_outcomes(const AlertOutcomesArgs& args, CommandContext& ctx, std::int64_t now_ms) {
  const std::string prefix = "读取预警战绩失败";
  history::HistoryStore& store = history_store(ctx, prefix);
  std::uint64_t settled = 0;
  if (args.settle) {
    // Days whose minutes the service no longer has keep what they got; stocks the monitor no
    // longer scans keep open rows of a day that closed since: one minute answer each.
    (void)store.finalize_outcomes_before(previous_trading_day(now_ms), now_ms);
    const std::string closed = last_closed_day(now_ms, ctx.settings.simulated_session);
    auto codes = store.codes_to_settle(args.filter, closed, now_ms - kRetryMs, kSettleStocks);
    if (codes) {
      for (const std::string& code : codes.value()) {
        auto day = api::fetch_minute_day(ctx.settings.quote, code);
        settled += settle_outcomes(store, code, closed, day ? &day.value() : nullptr, now_ms);
      }
    }
  }
  auto tallies = store.outcome_tallies(args.filter);
  if (!tallies) throw CommandError(prefix + ": " + tallies.error());
  const history::OutcomeTallies& m = tallies.value();
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["count"] = m.count;
  out["min_samples"] = engine::kMinOutcomeSamples;
  out["horizons"] = horizons_json(std::array{m.move_5, m.move_15, m.move_30, m.move_close});
  out["settled"] = settled;
  return out;
}

nlohmann::ordered_json handle_alert_outcomes(const nlohmann::json& args, CommandContext& ctx) {
  const AlertOutcomesArgs a = decode_alert_outcomes_args(args);
  return alert_outcomes(a, ctx, api::unix_ms_now());
}

}  // namespace ferrant::lib
