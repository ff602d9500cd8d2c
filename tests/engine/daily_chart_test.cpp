#include "engine/daily_chart.h"

#include <gtest/gtest.h>

#include "engine/backtest.h"
#include "engine/daily_fixtures.h"
#include "lib/json_text.h"

namespace ferrant::engine {
namespace {

using Bars = std::vector<api::DailyBar>;

// n bars whose close rises by `step` (a factor) each day, so every return is known in advance.
Bars compounding_bars(std::size_t n, double step) {
  Bars bars;
  double close = 10;
  for (std::size_t i = 0; i < n; ++i, close *= step) bars.push_back({testing::day_name(i), close, close, close, close, 100});
  return bars;
}

SurgeParams every_bar_a_signal() {
  SurgeParams p;
  p.score_threshold = 0;
  return p;
}

TEST(BuildDailyChart, SignalsAreTheBacktestsOnTheirOwnBars) {
  const Bars bars = testing::wandering_bars(600);
  const SurgeParams params;
  const DailyChart chart = build_daily_chart(bars, params);
  const std::vector<BacktestSignal> want = backtest_signals(bars, params);
  ASSERT_GT(want.size(), 20u);
  ASSERT_EQ(chart.signals.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].date);
    EXPECT_EQ(bars[chart.signals[i].index].date, want[i].date);
    EXPECT_EQ(chart.signals[i].signal.score, want[i].score);
    EXPECT_EQ(chart.signals[i].signal.level, want[i].level);
    EXPECT_EQ(chart.signals[i].signal.hit, want[i].hit);
    EXPECT_EQ(chart.signals[i].signal.reasons, want[i].reasons);
  }
  const AnalysisSummary summary = analyze_bars({}, bars, params, 0).summary;
  EXPECT_EQ(chart.summary.total_signals, summary.total_signals);
  EXPECT_EQ(chart.summary.hit_signals, summary.hit_signals);
  EXPECT_EQ(chart.summary.hit_rate, summary.hit_rate);
  EXPECT_EQ(chart.bars.size(), 600u);
}

// With every bar a signal and closes rising 10 % a day: +10 %, +33.1 % and +61.051 % (61.05 shown),
// each over the signals that have a bar that many days later.
TEST(BuildDailyChart, MeanReturnsAfterTheSignals) {
  const DailyChart chart = build_daily_chart(compounding_bars(8, 1.1), every_bar_a_signal());
  ASSERT_EQ(chart.signals.size(), 8u);
  ASSERT_EQ(chart.returns.size(), 3u);
  const std::uint64_t want_samples[] = {7, 5, 3};
  const double want_mean[] = {10.0, 33.1, 61.05};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(kReturnDays[i]);
    EXPECT_EQ(chart.returns[i].days, kReturnDays[i]);
    EXPECT_EQ(chart.returns[i].samples, want_samples[i]);
    ASSERT_TRUE(chart.returns[i].mean_pct);
    EXPECT_DOUBLE_EQ(*chart.returns[i].mean_pct, want_mean[i]);
  }
}

TEST(BuildDailyChart, ReturnsWithoutSamplesAndUnusableCloses) {
  Bars bars = compounding_bars(4, 2.0);  // closes 10, 20, 40, 80
  bars[1].close = 0;                     // no return measured from a zero close
  const DailyChart chart = build_daily_chart(bars, every_bar_a_signal());
  EXPECT_EQ(chart.returns[0].samples, 2u);  // from bars 0 and 2: -100 % and +100 %
  EXPECT_DOUBLE_EQ(chart.returns[0].mean_pct.value_or(-1), 0.0);
  EXPECT_EQ(chart.returns[1].samples, 1u);  // 10 → 80
  EXPECT_DOUBLE_EQ(chart.returns[1].mean_pct.value_or(-1), 700.0);
  EXPECT_EQ(chart.returns[2].samples, 0u);
  EXPECT_FALSE(chart.returns[2].mean_pct);

  const DailyChart empty = build_daily_chart({}, SurgeParams{});
  EXPECT_TRUE(empty.bars.empty() && empty.signals.empty());
  EXPECT_EQ(empty.summary.total_signals, 0u);
  EXPECT_EQ(empty.returns.size(), 3u);
}

TEST(DailyChartJson, KeysInOrder) {
  const DailyChart chart = build_daily_chart(compounding_bars(2, 1.5), every_bar_a_signal());
  EXPECT_EQ(lib::to_json_text(nlohmann::ordered_json(chart)),
            R"({"bars":[{"date":"D0","open":10.0,"close":10.0,"high":10.0,"low":10.0,"volume":100.0},)"
            R"({"date":"D1","open":15.0,"close":15.0,"high":15.0,"low":15.0,"volume":100.0}],)"
            R"("signals":[{"date":"D0","score":0.0,"vol_ratio":0.0,"level":"NONE","level_label":"",)"
            R"("hit":false,"reasons":["历史数据不足"],"index":0},{"date":"D1","score":0.0,"vol_ratio":0.0,)"
            R"("level":"NONE","level_label":"","hit":false,"reasons":["历史数据不足"],"index":1}],)"
            R"("summary":{"total_signals":2,"hit_signals":0,"hit_rate":0.0},)"
            R"("returns":[{"days":1,"samples":1,"mean_pct":50.0},{"days":3,"samples":0,"mean_pct":null},)"
            R"({"days":5,"samples":0,"mean_pct":null}]})");
}

}  // namespace
}  // namespace ferrant::engine
