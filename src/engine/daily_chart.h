#pragma once
// The daily K-line as the chart draws it, with the surge model's backtest over the same bars:
// every signal on its bar, the hit rate and the mean return after the signals.
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/daily_bars.h"
#include "engine/records.h"
#include "engine/surge.h"

namespace ferrant::engine {

struct ChartSignal {
  std::uint64_t index = 0;  // the signal's bar in the chart's list
  BacktestSignal signal;
};

/// The mean close-to-close change `days` bars after the signals that have such a bar.
struct ForwardReturn {
  std::uint64_t days = 0;
  std::uint64_t samples = 0;
  std::optional<double> mean_pct;  // percent, two decimals; absent without samples
};

struct DailyChart {
  std::vector<api::DailyBar> bars;   // oldest first
  std::vector<ChartSignal> signals;  // oldest first
  AnalysisSummary summary;
  std::vector<ForwardReturn> returns;  // 1, 3 and 5 days
};

/// The horizons of DailyChart::returns.
inline constexpr std::uint64_t kReturnDays[] = {1, 3, 5};

/// The backtest of the bars (as analyze_stock runs it) laid out for the chart; empty lists and a
/// zero summary for no bars. A close of 0 or below gives no return sample.
DailyChart build_daily_chart(std::vector<api::DailyBar> bars, const SurgeParams& params);

// Keys in declaration order, but a signal writes its BacktestSignal keys, then "index"; a bar writes
// date, open, close, high, low, volume.
void to_json(nlohmann::ordered_json& out, const ChartSignal& r);
void to_json(nlohmann::ordered_json& out, const ForwardReturn& r);
void to_json(nlohmann::ordered_json& out, const DailyChart& r);

/// The chart's JSON text as the document above writes it, without the document (a 600-bar chart
/// is the largest answer the page gets).
void write_json(api::JsonWriter& w, const DailyChart& r);

}  // namespace ferrant::engine
