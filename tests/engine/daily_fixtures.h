#pragma once
// Small daily-bar histories for the surge model's tests.
#include <cstdint>
#include <string>
#include <vector>

#include "api/daily_bars.h"

namespace ferrant::testing {

inline std::string day_name(std::size_t i) { return "D" + std::to_string(i); }

/// n bars at price 10 (high = low = close) with volume 100.
inline std::vector<api::DailyBar> flat_bars(std::size_t n) {
  std::vector<api::DailyBar> bars;
  for (std::size_t i = 0; i < n; ++i) bars.push_back({day_name(i), 10, 10, 10, 10, 100});
  return bars;
}

/// 66 bars whose last one is the model's worked example: rising volume for three days, volume
/// ratio 1.2, seven of the ten bars before shrinking, closes rising (slow < fast < close, slow
/// trend up), the close at the bar's high and the window's highest high, no earlier surge.
inline std::vector<api::DailyBar> worked_example_bars() {
  std::vector<api::DailyBar> bars;
  for (std::size_t i = 0; i <= 65; ++i) {
    const double close = 10 + 0.1 * static_cast<double>(i);
    double volume = 100;
    if (i >= 55 && i <= 61) volume = 80;
    if (i == 62) volume = 106;
    if (i == 63) volume = 108;
    if (i == 64) volume = 112;
    if (i == 65) volume = 114;  // the 20-bar average is then 95: ratio 1.2
    bars.push_back({day_name(i), close - 0.2, close, close - 0.5, close, volume});
  }
  return bars;
}

/// A deterministic, irregular history (prices wander, volumes swing) for whole-backtest checks.
inline std::vector<api::DailyBar> wandering_bars(std::size_t n) {
  std::vector<api::DailyBar> bars;
  std::uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
  };
  double close = 20;
  for (std::size_t i = 0; i < n; ++i) {
    const double open = close;
    close = close * (0.97 + 0.065 * next());
    const double high = std::max(open, close) * (1 + 0.02 * next());
    const double low = std::min(open, close) * (1 - 0.02 * next());
    const double volume = 1000 * (0.5 + 2.0 * next() * next()) + 0.1 * static_cast<double>(i);
    bars.push_back({day_name(i), open, high, low, close, volume});
  }
  return bars;
}

}  // namespace ferrant::testing
