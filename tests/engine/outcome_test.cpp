#include "engine/outcome.h"

#include <vector>

#include <gtest/gtest.h>

#include "support/minute_clock.h"

namespace ferrant::engine {
namespace {

using Minutes = std::vector<api::MinuteBar>;

using testing::minute_clock;

// A whole day at 10.00 from 09:30 to 15:00 (241 minutes), each minute's price as `price` says.
Minutes day(double (*price)(int minute_of_day), int last = 900) {
  Minutes bars;
  for (int m = 570; m <= last; ++m) {
    if (m > 690 && m <= 780) continue;  // lunch
    bars.push_back({minute_clock(m), price(m), 100, 1000});
  }
  return bars;
}

// 10.00 until 10:00; 10.10 from 10:01, 10.20 from 10:11, 9.90 from 10:31; 10.50 from 14:31.
double steps(int m) {
  if (m > 14 * 60 + 30) return 10.5;
  if (m > 630) return 9.9;
  if (m > 610) return 10.2;
  if (m > 600) return 10.1;
  return 10;
}

TEST(Outcome, SessionMinutesSkipTheLunchBreak) {
  struct Case {
    const char* time;
    std::optional<int> want;
  };
  const Case cases[] = {{"09:30", 0},   {"09:25", 0},  {"10:32", 62},  {"11:30", 120}, {"12:10", 120}, {"13:00", 120},
                        {"13:01", 121}, {"15:00", 240}, {"15:30", 240}, {"10:32:15", 62}, {"9:5", 0},   {"-", std::nullopt},
                        {"", std::nullopt}, {"24:00", std::nullopt}, {"10:x", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(session_minute(c.time), c.want);
  }
}

TEST(Outcome, MovesAfterFiveFifteenThirtyMinutesAndToTheCloseSignedByDirection) {
  const Minutes bars = day(&steps);
  // At 10:00 (10.00): +5 10:05 10.10, +15 10:15 10.20, +30 10:30 10.20, close 10.50.
  AlertOutcome up = alert_outcome(bars, "10:00", "UP");
  EXPECT_EQ(up.alert_price, 10.0);
  EXPECT_EQ(up.move_5, 1.0);
  EXPECT_EQ(up.move_15, 2.0);
  EXPECT_EQ(up.move_30, 2.0);
  EXPECT_EQ(up.move_close, 5.0);
  EXPECT_TRUE(up.final);
  AlertOutcome down = alert_outcome(bars, "10:00", "DOWN");
  EXPECT_EQ(down.move_5, -1.0);
  EXPECT_EQ(down.move_close, -5.0);
  // At 10:11 (10.20), a DOWN alert that was right: 10:41 at 9.90 is a gain of 2.94 %.
  AlertOutcome fall = alert_outcome(bars, "10:11", "DOWN");
  EXPECT_EQ(fall.move_5, 0.0);
  EXPECT_EQ(fall.move_30, 2.94);
  // No direction: the alert minute's own move decides (10:31 fell from 10.20 to 9.90).
  EXPECT_EQ(alert_outcome(bars, "10:31", "").move_5, 0.0);
  EXPECT_EQ(alert_outcome(bars, "10:31", "").move_close, -6.06);
  EXPECT_EQ(alert_outcome(bars, "10:01", "").move_close, 3.96) << "a rise: up";
}

TEST(Outcome, HorizonsFillAsTheMinutesArriveAndNeverPastTheClose) {
  // At 10:14 only the +5 horizon of a 10:00 alert is known; the day is not over.
  AlertOutcome early = alert_outcome(day(&steps, 614), "10:00", "UP");
  EXPECT_EQ(early.move_5, 1.0);
  EXPECT_EQ(early.move_15, std::nullopt);
  EXPECT_EQ(early.move_close, std::nullopt);
  EXPECT_FALSE(early.final);
  // 11:28 + 5 traded minutes is 13:03, across the lunch break (11.00 from 13:03).
  AlertOutcome lunch = alert_outcome(day([](int m) { return m >= 783 ? 11.0 : 10.0; }), "11:28", "UP");
  EXPECT_EQ(lunch.move_5, 10.0);
  // 14:50: +5 at 14:55, +15 and +30 lie past 15:00 and stay empty; the close is known.
  AlertOutcome late = alert_outcome(day(&steps), "14:50", "UP");
  EXPECT_EQ(late.move_5, 0.0);
  EXPECT_EQ(late.move_15, std::nullopt);
  EXPECT_EQ(late.move_30, std::nullopt);
  EXPECT_EQ(late.move_close, 0.0);
  // A minute missing from the bars (no trade): the last price before it stands.
  Minutes gap = day(&steps);
  std::erase_if(gap, [](const api::MinuteBar& b) { return b.time == "10:05"; });
  EXPECT_EQ(alert_outcome(gap, "10:00", "UP").move_5, 1.0) << "10:04 at 10.10";
}

TEST(Outcome, NothingWithoutAUsablePriceAtTheAlertsMinute) {
  const Minutes bars = day(&steps, 620);
  for (const char* time : {"-", "", "10:50"}) {
    SCOPED_TRACE(time);
    AlertOutcome o = alert_outcome(bars, time, "UP");
    EXPECT_EQ(o.alert_price, std::nullopt);
    EXPECT_EQ(o.move_5, std::nullopt);
  }
  Minutes zero = day([](int) { return 0.0; });
  EXPECT_EQ(alert_outcome(zero, "10:00", "UP").alert_price, std::nullopt);
  EXPECT_TRUE(alert_outcome(zero, "10:00", "UP").final);
  EXPECT_EQ(alert_outcome({}, "10:00", "UP").alert_price, std::nullopt);
}

TEST(Outcome, StatisticsNeedFiveSamples) {
  const std::vector<double> four{1, -1, 2, 0.5};
  HorizonStats few = horizon_stats(four);
  EXPECT_EQ(few.samples, 4u);
  EXPECT_EQ(few.hits, 3u);
  EXPECT_EQ(few.hit_rate, std::nullopt);
  EXPECT_EQ(few.mean_move, std::nullopt);
  // Three of five above 0 (0 is no hit); mean (1 - 1 + 2 + 0 + 0.5) / 5 = 0.5.
  const std::vector<double> five{1, -1, 2, 0, 0.5};
  HorizonStats s = horizon_stats(five);
  EXPECT_EQ(s.samples, 5u);
  EXPECT_EQ(s.hits, 3u);
  EXPECT_EQ(s.hit_rate, 60.0);
  EXPECT_EQ(s.mean_move, 0.5);
  const std::vector<double> thirds{1, 1, -1, 1, 1, -1};
  EXPECT_EQ(horizon_stats(thirds).hit_rate, 66.7);
  EXPECT_EQ(horizon_stats(thirds).mean_move, 0.33);
  EXPECT_EQ(horizon_stats(std::vector<double>{}).samples, 0u);
  EXPECT_EQ(horizon_stats(MoveTally{5, 4, 2.5}).mean_move, 0.5) << "a tally the store summed up";
  EXPECT_EQ(horizon_stats(MoveTally{5, 4, 2.5}).hit_rate, 80.0);
}

}  // namespace
}  // namespace ferrant::engine
