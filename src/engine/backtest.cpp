#include "engine/backtest.h"

#include <algorithm>
#include <cmath>

namespace ferrant::engine {

namespace {

// A later bar within the window whose unrounded volume ratio reaches the spike ratio.
bool confirmed(const std::vector<api::DailyBar>& bars, const Average& vma, std::size_t j,
               const SurgeParams& params) {
  const std::size_t after = bars.size() - 1 - j;
  const std::size_t last = j + static_cast<std::size_t>(std::min<std::uint64_t>(params.confirm_window, after));
  for (std::size_t k = j + 1; k <= last; ++k) {
    if (!vma[k]) continue;
    const double ratio = std::fabs(*vma[k]) < 1e-8 ? 0.0 : bars[k].volume / *vma[k];
    if (ratio >= params.major_spike_ratio) return true;
  }
  return false;
}

// A signal found by the scan, without its reason texts: only the signals a result shows get them.
struct ScannedSignal {
  std::size_t index;
  double score;
  double vol_ratio;
  bool hit;
};

std::vector<ScannedSignal> scan_signals(const std::vector<api::DailyBar>& bars, const SurgeParams& params,
                                        const DayAverages& averages) {
  std::vector<ScannedSignal> signals;
  for (std::size_t j = 0; j < bars.size(); ++j) {
    const DayScore d = score_day(bars, j, params, averages);
    if (!(d.score >= params.score_threshold)) continue;
    signals.push_back({j, d.score, d.vol_ratio, confirmed(bars, averages.volume, j, params)});
  }
  return signals;
}

BacktestSignal to_signal(const std::vector<api::DailyBar>& bars, const SurgeParams& params,
                         const DayAverages& averages, const ScannedSignal& found) {
  BacktestSignal s;
  s.date = bars[found.index].date;
  s.score = found.score;
  s.vol_ratio = found.vol_ratio;
  s.level = level_for_ratio(found.vol_ratio, params);
  s.level_label = label_for_level(s.level);
  s.hit = found.hit;
  s.reasons = evaluate_day(bars, found.index, params, averages).reasons;
  return s;
}

}  // namespace

std::vector<BacktestSignal> backtest_signals(const std::vector<api::DailyBar>& bars, const SurgeParams& params) {
  // Every average entry depends only on the bars up to it, so one computation over the list gives
  // each bar exactly the figures a fresh per-bar computation would.
  const DayAverages averages = compute_averages(bars, params);
  std::vector<BacktestSignal> signals;
  for (const ScannedSignal& found : scan_signals(bars, params, averages))
    signals.push_back(to_signal(bars, params, averages, found));
  return signals;
}

AnalysisResult analyze_bars(const StockRef& stock, const std::vector<api::DailyBar>& bars,
                            const SurgeParams& params, std::uint64_t top) {
  AnalysisResult result;
  result.stock = stock;
  const DayAverages averages = compute_averages(bars, params);
  const std::vector<ScannedSignal> signals = scan_signals(bars, params, averages);

  result.summary.total_signals = signals.size();
  result.summary.hit_signals =
      static_cast<std::uint64_t>(std::count_if(signals.begin(), signals.end(), [](const auto& s) { return s.hit; }));
  if (!signals.empty()) {
    const double rate = static_cast<double>(result.summary.hit_signals) * 100.0 /
                        static_cast<double>(result.summary.total_signals) * 100.0;
    result.summary.hit_rate = std::round(rate) / 100.0;
  }

  const std::string newest_date = bars.empty() ? std::string() : bars.back().date;
  result.latest.date = newest_date;
  for (auto it = signals.rbegin(); it != signals.rend(); ++it) {
    if (bars[it->index].date != newest_date) continue;
    BacktestSignal s = to_signal(bars, params, averages, *it);
    result.latest.triggered = true;
    result.latest.score = s.score;
    result.latest.vol_ratio = s.vol_ratio;
    result.latest.level = std::move(s.level);
    result.latest.level_label = std::move(s.level_label);
    result.latest.reasons = std::move(s.reasons);
    break;
  }

  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(top, signals.size()));
  result.recent.reserve(count);
  for (auto it = signals.rbegin(); it != signals.rbegin() + static_cast<std::ptrdiff_t>(count); ++it)
    result.recent.push_back(to_signal(bars, params, averages, *it));
  return result;
}

}  // namespace ferrant::engine
