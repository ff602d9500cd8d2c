#pragma once
// get_daily_chart: one stock's daily bars with the surge model's backtest over them.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/daily_chart.h"
#include "engine/surge.h"
#include "lib/command_context.h"

namespace ferrant::lib {

inline constexpr std::uint64_t kMaxChartBars = 600;

struct DailyChartArgs {
  std::string code;
  std::uint64_t count = 260;  // 1 to kMaxChartBars
  engine::SurgeOptions surge;
};

/// code (required), count, the surge keys; a mismatch or a count outside 1..600 throws
/// ArgumentError.
DailyChartArgs decode_get_daily_chart_args(const nlohmann::json& args);

/// The DailyChart of the newest `count` bars; throws CommandError when no bars can be fetched.
engine::DailyChart get_daily_chart(const DailyChartArgs& args, CommandContext& ctx);

}  // namespace ferrant::lib
