#pragma once
// replay_sensitivity: today's minutes of the watched stocks played through the monitor again,
// once per sensitivity, so that a trader sees what each would have announced before choosing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/replay.h"
#include "engine/track.h"
#include "lib/command_context.h"

namespace ferrant::lib {

struct ReplaySensitivity {
  std::string preset;  // "loose", "balanced", "strict" or "custom"
  engine::TrackThresholds thresholds;
};

struct ReplayArgs {
  std::vector<std::string> codes;
  std::vector<std::string> names;  // beside the codes, where given: a new listing's has no limit
  std::vector<ReplaySensitivity> sensitivities;  // the three presets unless `presets` names others
  std::int64_t monitor_sec = 60;                  // the monitor's polling interval
  std::int64_t compare_interval = 10;
  engine::VolumeWindow volume_window = engine::VolumeWindow::fresh;
  engine::AnnounceRule rule;
};

/// codes (required), presets, monitorSec, compareInterval, volumeWindow (default "fresh"),
/// episodes, repeatMinutes, then the sensitivity keys of track_args.h, which add a "custom" entry
/// when one of the six numbers is given, then names (the stocks' names in the order of codes);
/// a mismatch throws ArgumentError.
ReplayArgs decode_replay_sensitivity_args(const nlohmann::json& args);

/// Per sensitivity: its total and, per code asked, the alerts (time, level, level_label, score,
/// reasons) or the text of the failed minute request. Never throws for one stock's failure.
nlohmann::ordered_json replay_sensitivity(const ReplayArgs& args, CommandContext& ctx);

/// The answer for minutes already fetched (`days[i]` for `args.codes[i]`, with the day's price
/// limits `limits[i]` where known); what the command returns after its requests.
nlohmann::ordered_json replay_answer(const ReplayArgs& args,
                                     const std::vector<api::Result<std::vector<api::MinuteBar>>>& days,
                                     const std::vector<std::optional<engine::PriceLimits>>& limits = {});

}  // namespace ferrant::lib
