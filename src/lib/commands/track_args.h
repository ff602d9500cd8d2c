#pragma once
// The detector's sensitivity keys that detect_track and replay_sensitivity accept.
#include "engine/track.h"
#include "lib/arg_reader.h"

namespace ferrant::lib {

/// sensitivity ("loose", "balanced" or "strict": the base, default balanced), then volumeRatio,
/// volumeRatioHigh, priceMove, priceMoveHigh, changeShift, dropFromHigh (each above 0) over it, in
/// that order; a mismatch throws ArgumentError.
engine::TrackThresholds read_track_thresholds(const ArgReader& args);

/// Whether any of the six threshold keys is given (the preset key aside).
bool has_custom_thresholds(const nlohmann::json& args);

}  // namespace ferrant::lib
