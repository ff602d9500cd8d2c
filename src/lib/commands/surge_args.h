#pragma once
// The surge-model keys that analyze_stock and auto_pick accept.
#include "engine/surge.h"
#include "lib/arg_reader.h"

namespace ferrant::lib {

/// preset, scoreThreshold, majorSpikeRatio, confirmWindow, levelL1, levelL2, levelL3 in that
/// order; an absent key stays unset (the model's default), a mismatch throws ArgumentError.
engine::SurgeOptions read_surge_args(const ArgReader& args);

}  // namespace ferrant::lib
