#pragma once
// The signal backtest over a daily history and the single-stock analysis built from it.
#include <cstdint>
#include <vector>

#include "api/daily_bars.h"
#include "engine/records.h"
#include "engine/surge.h"

namespace ferrant::engine {

/// Every bar whose rounded score reaches the threshold, oldest first, each with its level and
/// whether a later bar within confirm_window reached major_spike_ratio; empty for no bars.
std::vector<BacktestSignal> backtest_signals(const std::vector<api::DailyBar>& bars, const SurgeParams& params);

/// Summary, latest and the newest `top` signals (newest first) of a non-empty bar list.
AnalysisResult analyze_bars(const StockRef& stock, const std::vector<api::DailyBar>& bars,
                            const SurgeParams& params, std::uint64_t top);

}  // namespace ferrant::engine
