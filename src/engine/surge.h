#pragma once
// The daily volume-surge model: parameters, moving averages, scoring of one bar, ratio levels.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/daily_bars.h"

namespace ferrant::engine {

struct SurgeParams {
  std::optional<std::string> preset;
  double score_threshold = 20.0;
  double major_spike_ratio = 1.2;
  std::uint64_t confirm_window = 3;
  double level_l1 = 1.5;
  double level_l2 = 2.0;
  double level_l3 = 3.0;
  std::uint64_t volume_ma_window = 20;
  std::uint64_t fast_ma_window = 20;
  std::uint64_t slow_ma_window = 60;
  std::uint64_t min_history = 60;
};

/// The optional command arguments a SurgeParams is built from; absent keeps the default.
struct SurgeOptions {
  std::optional<std::string> preset;
  std::optional<double> score_threshold;
  std::optional<double> major_spike_ratio;
  std::optional<std::uint64_t> confirm_window;
  std::optional<double> level_l1;
  std::optional<double> level_l2;
  std::optional<double> level_l3;
};

struct DayScore {
  std::vector<std::string> reasons;
  double score = 0;      // 0 to 100, two decimals
  double vol_ratio = 0;  // two decimals
};

using Average = std::vector<std::optional<double>>;

/// The three averages evaluate_day reads; entry i depends on bars 0..i only.
struct DayAverages {
  Average volume;
  Average fast;
  Average slow;
};

/// Defaults, then the present options, then an exactly named preset ("loose", "balanced", "strict").
SurgeParams build_surge_params(const SurgeOptions& options);

/// Running-sum average; every entry absent when window is 0 or above the number of values.
Average moving_average(const std::vector<double>& values, std::uint64_t window);

/// Volume, fast-close and slow-close averages over the whole list.
DayAverages compute_averages(const std::vector<api::DailyBar>& bars, const SurgeParams& params);

/// Score of bar `end` (< bars.size()); never fails: too short a history or missing averages give
/// one reason with zeros. Computes the averages afresh.
DayScore evaluate_day(const std::vector<api::DailyBar>& bars, std::size_t end, const SurgeParams& params);

/// The same score with averages already computed over this bar list by compute_averages.
DayScore evaluate_day(const std::vector<api::DailyBar>& bars, std::size_t end, const SurgeParams& params,
                      const DayAverages& averages);

/// The same score and ratio without the reason texts (reasons empty).
DayScore score_day(const std::vector<api::DailyBar>& bars, std::size_t end, const SurgeParams& params,
                   const DayAverages& averages);

/// "L3", "L2", "L1" from the top threshold down, else "NONE" (also for NaN).
std::string level_for_ratio(double ratio, const SurgeParams& params);

/// value × 10^places rounded half away from zero, scaled back.
double round_places(double value, int places);

}  // namespace ferrant::engine
