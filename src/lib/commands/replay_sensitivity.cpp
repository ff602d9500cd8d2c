#include "lib/commands/replay_sensitivity.h"

#include <array>

#include "api/minute_bars.h"
#include "api/or_null.h"
#include "engine/outcome.h"
#include "engine/records.h"
#include "lib/arg_reader.h"
#include "lib/commands/alert_outcomes.h"
#include "lib/commands/command_list.h"
#include "lib/commands/track_args.h"

namespace ferrant::lib {

namespace {

constexpr const char* kPresets[] = {"loose", "balanced", "strict"};

const char* preset_label(std::string_view preset) {
  if (preset == "loose") return "宽松";
  if (preset == "balanced") return "平衡";
  if (preset == "strict") return "严格";
  return "自定义";
}

bool volume_window_name(std::string_view text) { return text == "day" || text == "fresh"; }

// How a replayed alert fared over the same day's minutes, counted into its preset's tallies.
nlohmann::ordered_json outcome_json(const engine::AlertOutcome& o, std::span<engine::MoveTally, 4> tallies) {
  const std::optional<double>* moves[4] = {&o.move_5, &o.move_15, &o.move_30, &o.move_close};
  for (std::size_t h = 0; h < 4; ++h) {
    if (!*moves[h]) continue;
    ++tallies[h].samples;
    if (**moves[h] > 0) ++tallies[h].hits;
    tallies[h].sum += **moves[h];
  }
  return {{"alert_price", api::or_null(o.alert_price)}, {"move_5", api::or_null(o.move_5)},
          {"move_15", api::or_null(o.move_15)},         {"move_30", api::or_null(o.move_30)},
          {"move_close", api::or_null(o.move_close)}};
}

}  // namespace

ReplayArgs decode_replay_sensitivity_args(const nlohmann::json& args) {
  ArgReader r("replay_sensitivity", args);
  ReplayArgs a;
  auto codes = r.texts("codes");
  if (!codes) throw ArgumentError{"codes", "command replay_sensitivity missing required key codes"};
  a.codes = std::move(*codes);
  const std::vector<std::string> presets =
      r.texts("presets").value_or(std::vector<std::string>(std::begin(kPresets), std::end(kPresets)));
  for (const std::string& p : presets) {
    const auto t = engine::track_preset(p);
    if (!t)
      throw ArgumentError{"presets", "invalid value: string " + nlohmann::json(p).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                                         R"(, expected "loose", "balanced" or "strict")"};
    a.sensitivities.push_back({p, *t});
  }
  a.monitor_sec = r.signed_int("monitorSec").value_or(a.monitor_sec);
  a.compare_interval = r.signed_int("compareInterval").value_or(a.compare_interval);
  a.volume_window =
      r.checked_text("volumeWindow", &volume_window_name, R"("day" or "fresh")").value_or("fresh") == "day"
          ? engine::VolumeWindow::day
          : engine::VolumeWindow::fresh;
  a.rule.episodes = r.boolean("episodes").value_or(a.rule.episodes);
  a.rule.repeat_minutes = static_cast<std::int64_t>(r.unsigned_int("repeatMinutes").value_or(30));
  const engine::TrackThresholds custom = read_track_thresholds(r);
  if (has_custom_thresholds(args)) a.sensitivities.push_back({"custom", custom});
  a.names = r.texts("names").value_or(std::vector<std::string>{});
  return a;
}

nlohmann::ordered_json replay_answer(const ReplayArgs& args,
                                     const std::vector<api::Result<std::vector<api::MinuteBar>>>& days,
                                     const std::vector<std::optional<engine::PriceLimits>>& limits) {
  std::vector<engine::TrackThresholds> sets;
  for (const ReplaySensitivity& s : args.sensitivities) sets.push_back(s.thresholds);
  // A poll every 60 s or less sees each minute; a longer one skips minutes between its scans.
  const std::int64_t poll_minutes = std::max<std::int64_t>(1, (args.monitor_sec + 30) / 60);

  std::vector<nlohmann::ordered_json> stocks(sets.size(), nlohmann::ordered_json::array());
  std::vector<std::size_t> totals(sets.size(), 0);
  std::vector<std::array<engine::MoveTally, 4>> tallies(sets.size());
  for (std::size_t i = 0; i < args.codes.size() && i < days.size(); ++i) {
    if (!days[i]) {
      for (auto& list : stocks) list.push_back({{"code", args.codes[i]}, {"error", days[i].error()}});
      continue;
    }
    const auto alerts = engine::replay_day(days[i].value(), poll_minutes, args.compare_interval, args.volume_window,
                                           sets, args.rule, i < limits.size() ? limits[i] : std::nullopt);
    for (std::size_t k = 0; k < sets.size(); ++k) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const engine::ReplayAlert& a : alerts[k]) {
        list.push_back({{"time", a.time},
                        {"level", a.level},
                        {"level_label", engine::label_for_level(a.level)},
                        {"score", a.score},
                        {"reasons", a.reasons},
                        {"outcomes", outcome_json(engine::alert_outcome(days[i].value(), a.time, a.direction), tallies[k])}});
      }
      totals[k] += alerts[k].size();
      stocks[k].push_back({{"code", args.codes[i]}, {"count", alerts[k].size()}, {"alerts", std::move(list)}});
    }
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (std::size_t k = 0; k < sets.size(); ++k) {
    const engine::TrackThresholds& t = sets[k];
    out.push_back({{"preset", args.sensitivities[k].preset},
                   {"label", preset_label(args.sensitivities[k].preset)},
                   {"thresholds",
                    {{"volumeRatio", t.volume}, {"volumeRatioHigh", t.volume_high}, {"priceMove", t.price},
                     {"priceMoveHigh", t.price_high}, {"changeShift", t.shift}, {"dropFromHigh", t.drop}}},
                   {"total", totals[k]},
                   {"outcomes", {{"count", totals[k]}, {"horizons", horizons_json(tallies[k])}}},
                   {"stocks", std::move(stocks[k])}});
  }
  return out;
}

nlohmann::ordered_json replay_sensitivity(const ReplayArgs& args, CommandContext& ctx) {
  std::vector<api::Result<std::vector<api::MinuteBar>>> days;
  std::vector<std::optional<engine::PriceLimits>> limits;
  days.reserve(args.codes.size());
  limits.reserve(args.codes.size());
  for (std::size_t i = 0; i < args.codes.size(); ++i) {
    api::Result<api::MinuteDay> day = api::fetch_minute_day(ctx.settings.quote, args.codes[i]);
    if (!day) {
      days.push_back(api::Result<std::vector<api::MinuteBar>>::failure(day.error()));
      limits.push_back(std::nullopt);
      continue;
    }
    const std::string_view name = i < args.names.size() ? std::string_view(args.names[i]) : std::string_view();
    limits.push_back(engine::price_limits(args.codes[i], name, day.value().prev_close));
    days.push_back(std::move(day.value().bars));
  }
  return replay_answer(args, days, limits);
}

nlohmann::ordered_json handle_replay_sensitivity(const nlohmann::json& args, CommandContext& ctx) {
  return replay_sensitivity(decode_replay_sensitivity_args(args), ctx);
}

}  // namespace ferrant::lib
