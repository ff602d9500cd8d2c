#include "engine/surge.h"

#include <algorithm>
#include <cmath>

#include "engine/records.h"

namespace ferrant::engine {

namespace {

constexpr double kTiny = 1e-8;

struct PresetRow {
  const char* name;
  double score_threshold;
  double major_spike_ratio;
  double level_l1;
  double level_l2;
  double level_l3;
};

constexpr PresetRow kPresets[] = {
    {"loose", 15.0, 1.1, 1.3, 1.8, 2.5},
    {"balanced", 20.0, 1.2, 1.5, 2.0, 3.0},
    {"strict", 30.0, 1.5, 2.0, 2.8, 4.0},
};

double clamp01(double v, double high = 1.0) { return std::clamp(v, 0.0, high); }

// V / average, 0 when the average is (nearly) zero.
double ratio_to(double value, double average) { return std::fabs(average) < kTiny ? 0.0 : value / average; }

std::vector<double> field_of(const std::vector<api::DailyBar>& bars, double api::DailyBar::*field) {
  std::vector<double> out;
  out.reserve(bars.size());
  for (const auto& b : bars) out.push_back(b.*field);
  return out;
}

}  // namespace

SurgeParams build_surge_params(const SurgeOptions& o) {
  SurgeParams p;
  p.preset = o.preset;
  if (o.score_threshold) p.score_threshold = *o.score_threshold;
  if (o.major_spike_ratio) p.major_spike_ratio = *o.major_spike_ratio;
  if (o.confirm_window) p.confirm_window = *o.confirm_window;
  if (o.level_l1) p.level_l1 = *o.level_l1;
  if (o.level_l2) p.level_l2 = *o.level_l2;
  if (o.level_l3) p.level_l3 = *o.level_l3;
  if (o.preset) {
    for (const auto& row : kPresets) {
      if (*o.preset != row.name) continue;
      p.score_threshold = row.score_threshold;
      p.major_spike_ratio = row.major_spike_ratio;
      p.level_l1 = row.level_l1;
      p.level_l2 = row.level_l2;
      p.level_l3 = row.level_l3;
    }
  }
  return p;
}

Average moving_average(const std::vector<double>& values, std::uint64_t window) {
  Average out(values.size());
  if (window == 0 || window > values.size()) return out;
  const auto w = static_cast<std::size_t>(window);
  const double divisor = static_cast<double>(window);
  double sum = 0;
  for (std::size_t i = 0; i < w; ++i) sum += values[i];
  out[w - 1] = sum / divisor;
  // Updated, never recomputed: later entries keep the rounding of earlier updates.
  for (std::size_t i = w; i < values.size(); ++i) {
    sum += values[i] - values[i - w];
    out[i] = sum / divisor;
  }
  return out;
}

DayAverages compute_averages(const std::vector<api::DailyBar>& bars, const SurgeParams& params) {
  std::vector<double> closes = field_of(bars, &api::DailyBar::close);
  return {moving_average(field_of(bars, &api::DailyBar::volume), params.volume_ma_window),
          moving_average(closes, params.fast_ma_window), moving_average(closes, params.slow_ma_window)};
}

DayScore evaluate_day(const std::vector<api::DailyBar>& bars, std::size_t end, const SurgeParams& params) {
  if (end < params.min_history) return {{"历史数据不足"}, 0, 0};
  return evaluate_day(bars, end, params, compute_averages(bars, params));
}

namespace {

// The score of one bar; its reason texts only when asked for (building them is most of the cost).
DayScore score_bar(const std::vector<api::DailyBar>& bars, std::size_t end, const SurgeParams& params,
                   const DayAverages& avg, bool with_reasons) {
  auto short_of = [with_reasons](const char* reason) {
    DayScore d;
    if (with_reasons) d.reasons.emplace_back(reason);
    return d;
  };
  if (end < params.min_history) return short_of("历史数据不足");
  if (!avg.volume[end] || !avg.fast[end] || !avg.slow[end]) return short_of("均线尚未形成");

  auto vol = [&](std::size_t i) { return bars[i].volume; };
  const api::DailyBar& bar = bars[end];
  const double vma = *avg.volume[end];
  const double fma = *avg.fast[end];
  const double sma = *avg.slow[end];

  const double ratio = ratio_to(bar.volume, vma);

  // Shrink: how many of the ten bars before were well below their volume average.
  int shrinking = 0;
  for (std::size_t i = end >= 10 ? end - 10 : 0; i < end; ++i)
    if (avg.volume[i] && vol(i) < 0.9 * *avg.volume[i]) ++shrinking;
  const double shrink = clamp01((shrinking - 5) * 0.25);

  const double trend = end >= 3 && avg.slow[end - 3] && *avg.slow[end - 3] < sma ? 8.0 : 0.0;

  double window_high = 0;
  bool have_high = false;
  for (std::size_t i = end >= 20 ? end - 20 : 0; i <= end; ++i) {
    if (std::isnan(bars[i].high)) continue;
    window_high = have_high ? std::max(window_high, bars[i].high) : bars[i].high;
    have_high = true;
  }
  const double q = clamp01(std::fabs(window_high) < kTiny ? 0.0 : bar.close / window_high, 1.05);
  const double position = clamp01((q - 0.97) / 0.08);

  const double close_strength = clamp01((bar.close - bar.low) / std::max(bar.high - bar.low, kTiny));

  // Structure: earlier moderate surges (ratio 1.3 to 2.0) that rose over the two days before.
  int surges = 0;
  for (std::size_t i = std::max<std::size_t>(end >= 15 ? end - 15 : 0, 2); i < end; ++i) {
    if (!avg.volume[i] || !(vol(i) > vol(i - 1)) || !(vol(i - 2) < vol(i))) continue;
    const double r = ratio_to(vol(i), *avg.volume[i]);
    if (r >= 1.3 && r <= 2.0) ++surges;
  }
  const double structure = clamp01(surges * 0.5);

  const bool rising = end >= 2 && vol(end - 2) < vol(end - 1) && vol(end - 1) < vol(end);
  const bool warning = ratio >= 0.95 && ratio <= 1.75;
  const bool above = sma < fma && fma < bar.close;

  DayScore out;
  if (with_reasons) {
    out.reasons.reserve(6);
    if (rising) out.reasons.emplace_back("量能连续抬升");
    if (warning) out.reasons.emplace_back("当前量比处于预警区");
    if (shrink >= 0.5) out.reasons.emplace_back("前期缩量后转强");
    if (above) out.reasons.emplace_back("价格站上快慢均线");
    if (close_strength >= 0.65) out.reasons.emplace_back("收盘靠近当根高位");
    if (structure >= 0.8) out.reasons.emplace_back("存在第3次放量结构");
  }

  // Added in this order; the order fixes the float result.
  double raw = (warning ? 10.0 : 0.0) + (rising ? 22.0 : 0.0);
  raw += 16.0 * shrink;
  raw += above ? 20.0 : 0.0;
  raw += trend;
  raw += 12.0 * close_strength;
  raw += 6.0 * position;
  raw += 6.0 * structure;

  out.score = round_places(raw, 2);
  out.vol_ratio = round_places(ratio, 2);
  return out;
}

}  // namespace

DayScore evaluate_day(const std::vector<api::DailyBar>& bars, std::size_t end, const SurgeParams& params,
                      const DayAverages& averages) {
  return score_bar(bars, end, params, averages, true);
}

DayScore score_day(const std::vector<api::DailyBar>& bars, std::size_t end, const SurgeParams& params,
                   const DayAverages& averages) {
  return score_bar(bars, end, params, averages, false);
}

std::string level_for_ratio(double ratio, const SurgeParams& params) {
  if (ratio >= params.level_l3) return kLevelL3;
  if (ratio >= params.level_l2) return kLevelL2;
  if (ratio >= params.level_l1) return kLevelL1;
  return kLevelNone;
}

double round_places(double value, int places) {
  const double scale = std::pow(10.0, places);
  return std::round(value * scale) / scale;
}

}  // namespace ferrant::engine
