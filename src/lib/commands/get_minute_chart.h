#pragma once
// get_minute_chart: today's minutes of one stock as the intraday chart draws them.
#include <string>

#include <nlohmann/json.hpp>

#include "engine/minute_chart.h"
#include "lib/command_context.h"

namespace ferrant::lib {

struct MinuteChartArgs {
  std::string code;
};

/// code (required); a mismatch throws ArgumentError.
MinuteChartArgs decode_get_minute_chart_args(const nlohmann::json& args);

/// The MinuteChart of the code's minute answer; throws CommandError when it cannot be fetched.
engine::MinuteChart get_minute_chart(const MinuteChartArgs& args, CommandContext& ctx);

}  // namespace ferrant::lib
