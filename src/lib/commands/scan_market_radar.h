#pragma once
// scan_market_radar: the whole market's movers in four sorted requests, merged, graded and ranked.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/radar.h"
#include "lib/command_context.h"

namespace ferrant::lib {

struct ScanMarketRadarArgs {
  std::optional<std::string> preset;  // the page's preset key; absent or unknown: "balanced"
};

/// preset; a mismatch throws ArgumentError.
ScanMarketRadarArgs decode_scan_market_radar_args(const nlohmann::json& args);

/// The ranked radar (RadarResult's JSON); throws CommandError with the market list's text when one
/// of the four requests fails (the requests after it are not made).
engine::RadarResult scan_market_radar(const ScanMarketRadarArgs& args, CommandContext& ctx);

}  // namespace ferrant::lib
