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

}  // namespace

std::vector<BacktestSignal> backtest_signals(const std::vector<api::DailyBar>& bars, const SurgeParams& params) {
  std::vector<BacktestSignal> signals;
  // Every average entry depends only on the bars up to it, so one computation over the list gives
  // each bar exactly the figures a fresh per-bar computation would.
  const DayAverages averages = compute_averages(bars, params);
  for (std::size_t j = 0; j < bars.size(); ++j) {
    DayScore d = evaluate_day(bars, j, params, averages);
    if (!(d.score >= params.score_threshold)) continue;
    BacktestSignal s;
    s.date = bars[j].date;
    s.score = d.score;
    s.vol_ratio = d.vol_ratio;
    s.level = level_for_ratio(d.vol_ratio, params);
    s.level_label = label_for_level(s.level);
    s.hit = confirmed(bars, averages.volume, j, params);
    s.reasons = std::move(d.reasons);
    signals.push_back(std::move(s));
  }
  return signals;
}

AnalysisResult analyze_bars(const StockRef& stock, const std::vector<api::DailyBar>& bars,
                            const SurgeParams& params, std::uint64_t top) {
  AnalysisResult result;
  result.stock = stock;
  std::vector<BacktestSignal> signals = backtest_signals(bars, params);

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
    if (it->date != newest_date) continue;
    result.latest.triggered = true;
    result.latest.score = it->score;
    result.latest.vol_ratio = it->vol_ratio;
    result.latest.level = it->level;
    result.latest.level_label = it->level_label;
    result.latest.reasons = it->reasons;
    break;
  }

  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(top, signals.size()));
  result.recent.assign(signals.rbegin(), signals.rbegin() + static_cast<std::ptrdiff_t>(count));
  return result;
}

}  // namespace ferrant::engine
