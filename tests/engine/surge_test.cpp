#include "engine/surge.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "engine/daily_fixtures.h"

namespace ferrant::engine {
namespace {

using Bars = std::vector<api::DailyBar>;
using Reasons = std::vector<std::string>;

TEST(BuildSurgeParams, ArgumentsThenKnownPreset) {
  struct Case {
    const char* name;
    SurgeOptions options;
    double threshold, spike, l1, l2, l3;
    std::uint64_t confirm;
  };
  const Case cases[] = {
      {"Defaults", {}, 20.0, 1.2, 1.5, 2.0, 3.0, 3},
      {"ExplicitValues", {std::nullopt, 50.0, 2.5, 7u, 1.1, 1.2, 1.3}, 50.0, 2.5, 1.1, 1.2, 1.3, 7},
      {"StrictWinsOverThreshold", {"strict", 50.0, {}, {}, {}, {}, {}}, 30.0, 1.5, 2.0, 2.8, 4.0, 3},
      {"PresetNameIsCaseSensitive", {"Strict", 50.0, {}, {}, {}, {}, {}}, 50.0, 1.2, 1.5, 2.0, 3.0, 3},
      {"LooseKeepsConfirmWindow", {"loose", {}, {}, 5u, {}, {}, {}}, 15.0, 1.1, 1.3, 1.8, 2.5, 5},
      {"BalancedOverridesLevels", {"balanced", {}, {}, {}, 9.0, 9.0, 9.0}, 20.0, 1.2, 1.5, 2.0, 3.0, 3},
      {"UnknownPresetChangesNothing", {"strict ", -1.0, {}, {}, {}, {}, {}}, -1.0, 1.2, 1.5, 2.0, 3.0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SurgeParams p = build_surge_params(c.options);
    EXPECT_EQ(p.preset, c.options.preset);
    EXPECT_EQ(p.score_threshold, c.threshold);
    EXPECT_EQ(p.major_spike_ratio, c.spike);
    EXPECT_EQ(p.confirm_window, c.confirm);
    EXPECT_EQ(p.level_l1, c.l1);
    EXPECT_EQ(p.level_l2, c.l2);
    EXPECT_EQ(p.level_l3, c.l3);
    EXPECT_EQ(p.volume_ma_window, 20u);
    EXPECT_EQ(p.fast_ma_window, 20u);
    EXPECT_EQ(p.slow_ma_window, 60u);
    EXPECT_EQ(p.min_history, 60u);
  }
}

TEST(MovingAverage, WindowsAndRunningSum) {
  const std::optional<double> n;  // absent
  struct Case {
    const char* name;
    std::vector<double> values;
    std::uint64_t window;
    Average want;
  };
  const Case cases[] = {
      {"WindowTwo", {1, 2, 3, 4}, 2, {n, 1.5, 2.5, 3.5}},
      {"WindowEqualsLength", {1, 2, 3, 4}, 4, {n, n, n, 2.5}},
      {"WindowAboveLength", {1, 2, 3, 4}, 5, {n, n, n, n}},
      {"WindowZero", {1, 2, 3, 4}, 0, {n, n, n, n}},
      {"Empty", {}, 3, {}},
      // The sum is updated, not recomputed: 1e16 + (1 - 1e16) is 0 in doubles, so entry 1 is 0
      // where a fresh sum would give 1, and the error carries on to entry 2.
      {"UpdatesCarryRounding", {1e16, 1, 1}, 1, {1e16, 0.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(moving_average(c.values, c.window), c.want);
  }
}

TEST(LevelForRatio, FromTheTopThresholdDown) {
  SurgeParams defaults;
  SurgeParams disordered;
  disordered.level_l1 = 5;
  disordered.level_l2 = 1;
  disordered.level_l3 = 10;
  struct Case {
    double ratio;
    const SurgeParams* params;
    const char* want;
  };
  const Case cases[] = {
      {1.49, &defaults, "NONE"}, {1.5, &defaults, "L1"},    {1.99, &defaults, "L1"},
      {2.0, &defaults, "L2"},    {3.0, &defaults, "L3"},    {-1, &defaults, "NONE"},
      {std::nan(""), &defaults, "NONE"},
      {6, &disordered, "L2"},    {0.5, &disordered, "NONE"}, {10, &disordered, "L3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    EXPECT_EQ(level_for_ratio(c.ratio, *c.params), c.want);
  }
}

TEST(EvaluateDay, WorkedExampleScores8225) {
  const Bars bars = testing::worked_example_bars();
  DayScore d = evaluate_day(bars, 65, SurgeParams{});
  EXPECT_EQ(d.score, 82.25);
  EXPECT_EQ(d.vol_ratio, 1.2);
  EXPECT_EQ(d.reasons, (Reasons{"量能连续抬升", "当前量比处于预警区", "前期缩量后转强", "价格站上快慢均线",
                                "收盘靠近当根高位"}));
}

TEST(EvaluateDay, HistoryAndAverageChecks) {
  const Bars bars = testing::flat_bars(70);
  SurgeParams p;
  DayScore early = evaluate_day(bars, 59, p);
  EXPECT_EQ(early.reasons, Reasons{"历史数据不足"});
  EXPECT_EQ(early.score, 0);
  EXPECT_EQ(early.vol_ratio, 0);
  EXPECT_EQ(evaluate_day(bars, 60, p).reasons, Reasons{"当前量比处于预警区"});

  p.slow_ma_window = 62;  // first slow average at index 61
  DayScore unformed = evaluate_day(bars, 60, p);
  EXPECT_EQ(unformed.reasons, Reasons{"均线尚未形成"});
  EXPECT_EQ(unformed.score, 0);
  EXPECT_EQ(evaluate_day(bars, 61, p).reasons, Reasons{"当前量比处于预警区"});
}

// Variants of a flat history (price 10, volume 100, 64 bars, the last one scored) that switch on
// one part of the model at a time. Flat: ratio 1 (warning zone, 10), high = low so the close
// counts 0, position 0.375 (2.25 points): 12.25.
struct Variant {
  const char* name;
  std::function<void(Bars&)> change;
  double score;
  double vol_ratio;
  Reasons reasons;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class EvaluateDayVariant : public ::testing::TestWithParam<Variant> {};

TEST_P(EvaluateDayVariant, ScoresAndReasons) {
  const Variant& v = GetParam();
  Bars bars = testing::flat_bars(64);
  v.change(bars);
  DayScore d = evaluate_day(bars, 63, SurgeParams{});
  EXPECT_EQ(d.score, v.score);
  EXPECT_EQ(d.vol_ratio, v.vol_ratio);
  EXPECT_EQ(d.reasons, v.reasons);
}

void set_volumes(Bars& bars, std::size_t from, std::size_t to, double volume) {
  for (std::size_t i = from; i <= to; ++i) bars[i].volume = volume;
}

const char* kWarn = "当前量比处于预警区";

INSTANTIATE_TEST_SUITE_P(
    Components, EvaluateDayVariant,
    ::testing::Values(
        Variant{"Flat", [](Bars&) {}, 12.25, 1.0, {kWarn}},
        Variant{"AllVolumesZero", [](Bars& b) { set_volumes(b, 0, 63, 0); }, 2.25, 0.0, {}},
        // 101 < 102 < 103: average 100.3, ratio 1.03.
        Variant{"RisingVolume", [](Bars& b) { b[61].volume = 101; b[62].volume = 102; b[63].volume = 103; },
                34.25, 1.03, {"量能连续抬升", kWarn}},
        Variant{"RisingNeedsStrictSteps", [](Bars& b) { b[62].volume = 100; b[63].volume = 103; },
                12.25, 1.03, {kWarn}},
        // Ratio exactly at the zone's bounds (average 100 by construction) and just above.
        Variant{"RatioExactly095", [](Bars& b) { b[48].volume = 105; b[63].volume = 95; }, 12.25, 0.95, {kWarn}},
        Variant{"RatioExactly175", [](Bars& b) { b[48].volume = 25; b[63].volume = 175; }, 12.25, 1.75, {kWarn}},
        Variant{"RatioAbove175", [](Bars& b) { b[48].volume = 24.99; b[63].volume = 175.01; }, 2.25, 1.75, {}},
        // Seven, six and eight of the ten bars before below 0.9 of their average.
        Variant{"SevenShrinkingBars", [](Bars& b) { set_volumes(b, 53, 59, 80); }, 20.25, 1.08,
                {kWarn, "前期缩量后转强"}},
        Variant{"SixShrinkingBars", [](Bars& b) { set_volumes(b, 53, 58, 80); }, 16.25, 1.06, {kWarn}},
        Variant{"EightShrinkingBars", [](Bars& b) { set_volumes(b, 53, 60, 80); }, 24.25, 1.09,
                {kWarn, "前期缩量后转强"}},
        // Closes rising by 0.01 a bar: slow < fast < close (20) and the slow average rising (8).
        Variant{"AboveAveragesAndTrend",
                [](Bars& b) {
                  for (std::size_t i = 0; i < b.size(); ++i) {
                    const double c = 10 + 0.01 * static_cast<double>(i);
                    b[i].high = b[i].low = b[i].close = c;
                  }
                },
                40.25, 1.0, {kWarn, "价格站上快慢均线"}},
        // Close strength exactly 0.65 of the range gives the reason; the window high (17) puts the
        // position below its floor.
        Variant{"CloseAtSixtyFivePercent", [](Bars& b) { b[63].high = 17; b[63].low = -3; }, 17.8, 1.0,
                {kWarn, "收盘靠近当根高位"}},
        Variant{"CloseHalfwayUp", [](Bars& b) { b[63].high = 10.5; b[63].low = 9.5; }, 16.0, 1.0, {kWarn}},
        // Earlier surges: bar 53 (150 after 100, 100) qualifies, alone worth 3 points without a
        // reason; with bar 56 the structure reaches 1. Bar 55 does not qualify after bar 53, as the
        // volume two days before it is not lower.
        Variant{"OneEarlierSurge", [](Bars& b) { b[53].volume = 150; }, 15.25, 0.98, {kWarn}},
        Variant{"TwoEarlierSurges", [](Bars& b) { b[53].volume = 150; b[56].volume = 150; }, 18.25, 0.95,
                {kWarn, "存在第3次放量结构"}},
        Variant{"SurgeNeedsRiseOverTwoDays", [](Bars& b) { b[53].volume = 150; b[55].volume = 150; }, 15.25, 0.95,
                {kWarn}},
        // A close above its own high: the position's 1.05 bound gives the full 6 points.
        Variant{"CloseAboveHigh", [](Bars& b) { b[63].close = 11; b[63].low = 9; }, 56.0, 1.0,
                {kWarn, "价格站上快慢均线", "收盘靠近当根高位"}}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

TEST(EvaluateDay, OnlyBarsUpToEndMatter) {
  const Bars bars = testing::wandering_bars(120);
  for (std::size_t end : {60u, 61u, 90u, 119u}) {
    SCOPED_TRACE(end);
    const Bars prefix(bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(end) + 1);
    DayScore whole = evaluate_day(bars, end, SurgeParams{});
    DayScore cut = evaluate_day(prefix, end, SurgeParams{});
    EXPECT_EQ(whole.score, cut.score);
    EXPECT_EQ(whole.vol_ratio, cut.vol_ratio);
    EXPECT_EQ(whole.reasons, cut.reasons);
  }
}

TEST(RoundPlaces, HalvesAwayFromZero) {
  EXPECT_EQ(round_places(0.125, 2), 0.13);
  EXPECT_EQ(round_places(-0.125, 2), -0.13);
  EXPECT_EQ(round_places(2.25, 1), 2.3);
  EXPECT_EQ(round_places(-2.25, 1), -2.3);
  EXPECT_TRUE(std::isnan(round_places(std::nan(""), 2)));
}

}  // namespace
}  // namespace ferrant::engine
