#include "engine/backtest.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "engine/daily_fixtures.h"

namespace ferrant::engine {
namespace {

using Bars = std::vector<api::DailyBar>;

std::vector<bool> hit_flags(const std::vector<BacktestSignal>& signals) {
  std::vector<bool> out;
  for (const auto& s : signals) out.push_back(s.hit);
  return out;
}

// The backtest computes its averages once per list; every signal must equal what a fresh
// evaluation of bars 0..j alone gives.
TEST(BacktestSignals, OneAverageComputationMatchesPerBarEvaluation) {
  const Bars bars = testing::wandering_bars(260);
  for (double threshold : {0.0, 20.0, 40.0}) {
    SCOPED_TRACE(threshold);
    SurgeParams p;
    p.score_threshold = threshold;
    std::vector<BacktestSignal> signals = backtest_signals(bars, p);

    std::vector<BacktestSignal> want;
    for (std::size_t j = 0; j < bars.size(); ++j) {
      const Bars prefix(bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(j) + 1);
      DayScore d = evaluate_day(prefix, j, p);
      if (d.score >= p.score_threshold) want.push_back({bars[j].date, d.score, d.vol_ratio, "", "", false, d.reasons});
    }
    ASSERT_EQ(signals.size(), want.size());
    if (threshold == 20.0) {
      EXPECT_GT(signals.size(), 10u);  // the fixture must produce real signals
    }
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].date);
      EXPECT_EQ(signals[i].date, want[i].date);
      EXPECT_EQ(signals[i].score, want[i].score);
      EXPECT_EQ(signals[i].vol_ratio, want[i].vol_ratio);
      EXPECT_EQ(signals[i].reasons, want[i].reasons);
      EXPECT_EQ(signals[i].level, level_for_ratio(want[i].vol_ratio, p));
      EXPECT_EQ(signals[i].level_label, label_for_level(signals[i].level));
    }
  }
}

TEST(BacktestSignals, EmptyListHasNoSignals) { EXPECT_TRUE(backtest_signals({}, SurgeParams{}).empty()); }

// Threshold 0 makes every bar a signal, so the hit flags show the confirmation rule alone.
TEST(BacktestSignals, ConfirmationWindowRules) {
  Bars bars = testing::flat_bars(30);
  bars[5].volume = 500;   // before the first volume average (index 19): cannot confirm
  bars[25].volume = 130;  // ratio 130 / 101.5 = 1.28
  bars[29].volume = 124;  // the newest bar: ratio 124 / 101.2 = 1.225
  SurgeParams p;
  p.score_threshold = 0;

  struct Case {
    const char* name;
    std::uint64_t window;
    double spike;
    std::vector<int> hits;  // indices with hit set
  };
  const Case cases[] = {
      {"WindowThree", 3, 1.2, {22, 23, 24, 26, 27, 28}},
      {"WindowOne", 1, 1.2, {24, 28}},
      {"WindowZero", 0, 1.2, {}},
      // Every bar but the newest sees bar 25 (or 29) somewhere in its window.
      {"HugeWindowIsCutAtTheEnd", UINT64_MAX, 1.2, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                                  15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}},
      {"SpikeAboveEveryRatio", 3, 1.3, {}},
      {"SpikeReachedOnlyByBar25", 3, 1.25, {22, 23, 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p.confirm_window = c.window;
    p.major_spike_ratio = c.spike;
    std::vector<BacktestSignal> signals = backtest_signals(bars, p);
    ASSERT_EQ(signals.size(), bars.size());
    std::vector<bool> want(bars.size(), false);
    for (int i : c.hits) want[static_cast<std::size_t>(i)] = true;
    // Bars 0..4 confirm nothing either: bar 5's spike has no average yet.
    EXPECT_EQ(hit_flags(signals), want);
  }
}

TEST(BacktestSignals, SpikeRatioReachedExactlyConfirms) {
  Bars bars = testing::flat_bars(25);
  bars[24].volume = 120;  // average (19 * 100 + 120) / 20 = 101
  SurgeParams p;
  p.score_threshold = 0;
  p.confirm_window = 1;
  p.major_spike_ratio = 120.0 / 101.0;
  EXPECT_TRUE(backtest_signals(bars, p)[23].hit);
}

AnalysisResult analyze(const Bars& bars, const SurgeParams& p, std::uint64_t top) {
  return analyze_bars({"600519", "贵州茅台"}, bars, p, top);
}

// analyze_bars writes reason texts only for the signals it returns; its result must be the one
// the whole backtest (reasons for every signal) gives.
TEST(AnalyzeBars, SameResultAsTheWholeBacktest) {
  const Bars bars = testing::wandering_bars(260);
  for (double threshold : {0.0, 20.0, 40.0}) {
    for (std::uint64_t top : {0u, 3u, 1000u}) {
      SCOPED_TRACE(std::to_string(threshold) + " top " + std::to_string(top));
      SurgeParams p;
      p.score_threshold = threshold;
      const std::vector<BacktestSignal> all = backtest_signals(bars, p);
      AnalysisResult want;
      want.stock = {"600519", "贵州茅台"};
      want.summary.total_signals = all.size();
      for (const auto& s : all) want.summary.hit_signals += s.hit ? 1 : 0;
      if (!all.empty())
        want.summary.hit_rate = std::round(static_cast<double>(want.summary.hit_signals) * 100.0 /
                                           static_cast<double>(all.size()) * 100.0) / 100.0;
      want.latest.date = bars.back().date;
      if (!all.empty() && all.back().date == bars.back().date) {
        want.latest.triggered = true;
        want.latest.score = all.back().score;
        want.latest.vol_ratio = all.back().vol_ratio;
        want.latest.level = all.back().level;
        want.latest.level_label = all.back().level_label;
        want.latest.reasons = all.back().reasons;
      }
      for (auto it = all.rbegin(); it != all.rend() && want.recent.size() < top; ++it) want.recent.push_back(*it);
      ASSERT_FALSE(all.empty());
      EXPECT_EQ(nlohmann::ordered_json(analyze_bars(want.stock, bars, p, top)).dump(),
                nlohmann::ordered_json(want).dump());
    }
  }
}

TEST(AnalyzeBars, LatestAndRecentFromSignalOnNewestBar) {
  Bars bars = testing::worked_example_bars();  // the newest bar scores 82.25
  AnalysisResult r = analyze(bars, SurgeParams{}, 10);
  EXPECT_EQ(r.stock.code, "600519");
  EXPECT_EQ(r.stock.name, "贵州茅台");
  EXPECT_TRUE(r.latest.triggered);
  EXPECT_EQ(r.latest.date, "D65");
  EXPECT_EQ(r.latest.score, 82.25);
  EXPECT_EQ(r.latest.vol_ratio, 1.2);
  EXPECT_EQ(r.latest.level, "NONE");  // ratio 1.2 is below L1
  EXPECT_EQ(r.latest.level_label, "");
  EXPECT_EQ(r.latest.reasons.size(), 5u);
  EXPECT_FALSE(r.latest.direction || r.latest.change_pct || r.latest.price_change || r.latest.drop_from_high);
  ASSERT_FALSE(r.recent.empty());
  EXPECT_EQ(r.recent.front().date, "D65");
  EXPECT_FALSE(r.recent.front().hit);
  EXPECT_EQ(r.summary.total_signals, r.recent.size());
}

TEST(AnalyzeBars, NewestBarBelowThresholdGivesZeroRecord) {
  Bars bars = testing::worked_example_bars();
  SurgeParams p;
  p.score_threshold = 82.26;
  AnalysisResult r = analyze(bars, p, 10);
  EXPECT_FALSE(r.latest.triggered);
  EXPECT_EQ(r.latest.date, "D65");
  EXPECT_EQ(r.latest.score, 0);
  EXPECT_EQ(r.latest.vol_ratio, 0);
  EXPECT_EQ(r.latest.level, "NONE");
  EXPECT_TRUE(r.latest.reasons.empty());
  EXPECT_EQ(r.summary.total_signals, 0u);
  EXPECT_EQ(r.summary.hit_rate, 0);
  EXPECT_TRUE(r.recent.empty());
}

// With a one-bar volume average the ratio of a bar is V / ((V(k-1) + V(k)) / 2) for window 2.
TEST(AnalyzeBars, HitRateAndTopLimit) {
  SurgeParams p;
  p.score_threshold = 0;  // every bar a signal ("历史数据不足", score 0)
  p.volume_ma_window = 2;
  p.confirm_window = 1;
  p.major_spike_ratio = 1.2;

  Bars one_hit = testing::flat_bars(3);
  one_hit[2].volume = 300;  // ratio 300 / 200 = 1.5 confirms bar 1 only
  Bars two_hits = testing::flat_bars(3);
  two_hits[1].volume = 300;
  two_hits[2].volume = 900;  // bar 1: 300 / 200; bar 2: 900 / 600

  struct Case {
    const char* name;
    const Bars* bars;
    std::uint64_t top;
    double rate;
    std::vector<std::string> recent_dates;
  };
  const Case cases[] = {
      {"OneOfThree", &one_hit, 10, 33.33, {"D2", "D1", "D0"}},
      {"TwoOfThree", &two_hits, 10, 66.67, {"D2", "D1", "D0"}},
      {"TopTwo", &one_hit, 2, 33.33, {"D2", "D1"}},
      {"TopZero", &one_hit, 0, 33.33, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisResult r = analyze(*c.bars, p, c.top);
    EXPECT_EQ(r.summary.total_signals, 3u);
    EXPECT_EQ(r.summary.hit_rate, c.rate);
    std::vector<std::string> dates;
    for (const auto& s : r.recent) dates.push_back(s.date);
    EXPECT_EQ(dates, c.recent_dates);
    EXPECT_TRUE(r.latest.triggered);
    EXPECT_EQ(r.latest.reasons, std::vector<std::string>{"历史数据不足"});
  }
}

TEST(AnalyzeBars, ShortHistoryHasNoSignals) {
  AnalysisResult r = analyze(testing::flat_bars(60), SurgeParams{}, 10);
  EXPECT_EQ(r.summary.total_signals, 0u);
  EXPECT_EQ(r.summary.hit_signals, 0u);
  EXPECT_TRUE(r.recent.empty());
  EXPECT_FALSE(r.latest.triggered);
  EXPECT_EQ(r.latest.date, "D59");
}

}  // namespace
}  // namespace ferrant::engine
