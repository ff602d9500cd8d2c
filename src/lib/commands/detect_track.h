#pragma once
// detect_track: the intraday detector over today's minutes, against the last snapshot it kept.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/track.h"
#include "lib/command_context.h"

namespace ferrant::lib {

struct DetectArgs {
  std::string code;
  std::optional<std::string> name;
  std::int64_t compare_interval = 10;  // minutes
  engine::VolumeWindow volume_window = engine::VolumeWindow::day;  // "day" or "fresh"
  engine::TrackThresholds thresholds;                              // absent keys: 平衡
};

/// code (required), name, compareInterval, volumeWindow, then the sensitivity keys of
/// track_args.h; a mismatch throws ArgumentError.
DetectArgs decode_detect_track_args(const nlohmann::json& args);

/// The detector's result (keys sorted); throws CommandError when the minutes cannot be fetched.
nlohmann::ordered_json detect_track(const DetectArgs& args, CommandContext& ctx);

}  // namespace ferrant::lib
