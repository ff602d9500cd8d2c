#include "engine/track.h"

#include <limits>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/minute_clock.h"

#include "lib/json_text.h"

namespace ferrant::engine {
namespace {

using Minutes = std::vector<api::MinuteBar>;
using nlohmann::json;

using testing::minute_clock;

/// n minutes ending at `last_minute` (minutes of the day), all at `price`, volume 10, amount 100.
Minutes day(std::size_t n, double price, int last_minute = 9 * 60 + 39) {
  Minutes bars;
  for (std::size_t i = 0; i < n; ++i)
    bars.push_back({minute_clock(last_minute - static_cast<int>(n - 1 - i)), price, 10, 100});
  return bars;
}

void set_volumes(Minutes& bars, const std::vector<double>& volumes) {
  for (std::size_t i = 0; i < volumes.size(); ++i) bars[i].volume = volumes[i];
}

std::string text(const json& j) { return lib::to_json_text(j); }

const StockRef kStock{"600519", "600519"};

TEST(MinutesOfDay, TwoSignedPieces) {
  struct Case {
    const char* time;
    std::int64_t want;
  };
  const Case cases[] = {{"09:35", 575}, {"9:5", 545},   {"09:35:00", 0}, {"0935", 0},    {"", 0},
                        {":", 0},       {"+09:-05", 535}, {"ab:10", 10}, {"10:x", 600}, {"+-1:30", 30},
                        {"9 :30", 30},  {"99999999999999999999:07", 7}, {"-1:00", -60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(minutes_of_day(c.time), c.want);
  }
}

TEST(DetectTrack, FewerThanTenMinutesIsShortOfData) {
  TrackStore store;
  json r = detect_track(store, {"600519", "贵州茅台"}, day(9, 10), 10);
  EXPECT_EQ(text(r), R"({"latest":{"reasons":["数据不足"],"triggered":false},"stock":{"code":"600519","name":"贵州茅台"}})");
  EXPECT_TRUE(store.history("600519").empty());
  EXPECT_EQ(detect_track(store, kStock, {}, 10)["latest"]["reasons"], json::array({"数据不足"}));
}

// One code driven call by call: first record, no new data, a moved price, a new minute.
TEST(DetectTrack, FirstRecordNoNewDataThenComparison) {
  TrackStore store;
  Minutes bars = day(10, 10);
  EXPECT_EQ(text(detect_track(store, kStock, bars, 10)),
            R"({"latest":{"date":"09:39","direction":"UP","level":"NONE","level_label":"",)"
            R"("reasons":["首次记录 09:39，等待下次对比"],"score":0,"triggered":false,"vol_ratio":0},)"
            R"("stock":{"code":"600519","name":"600519"}})");
  ASSERT_EQ(store.history("600519").size(), 1u);

  const std::string unchanged =
      R"({"latest":{"date":"09:39","direction":"UP","level":"NONE","level_label":"",)"
      R"("reasons":["数据未更新，当前 09:39"],"score":0,"triggered":false,"vol_ratio":0},)"
      R"("stock":{"code":"600519","name":"600519"}})";
  EXPECT_EQ(text(detect_track(store, kStock, bars, 10)), unchanged);
  bars.back().price = 10.00009;  // within 0.0001 of the stored price
  EXPECT_EQ(text(detect_track(store, kStock, bars, 10)), unchanged);
  EXPECT_EQ(store.history("600519").size(), 1u);

  bars.back().price = 9.85;  // same minute, moved price: compared with the first snapshot
  EXPECT_EQ(text(detect_track(store, kStock, bars, 10)),
            R"({"latest":{"change_pct":-1.5,"date":"09:39","direction":"DOWN","drop_from_high":1.5,)"
            R"("level":"L2","level_label":"明显放量","price_change":-1.5,)"
            R"("reasons":["09:39→09:39 急跌 1.5%，可能有恐慌抛售","跌幅扩大 1.5%，空方加速"],)"
            R"("score":50.0,"triggered":true,"vol_ratio":1.0},"stock":{"code":"600519","name":"600519"}})");
  EXPECT_EQ(store.history("600519").size(), 2u);

  Minutes next = day(11, 9.85, 9 * 60 + 40);
  json r = detect_track(store, kStock, next, 10);
  EXPECT_EQ(r["latest"].size(), 11u);
  EXPECT_EQ(r["latest"]["date"], "09:40");
  EXPECT_EQ(store.history("600519").size(), 3u);
  EXPECT_EQ(store.history("600519").back().time, "09:40");
}

TEST(DetectTrack, DirectionOfShortOutcomesFollowsTheDayComparisonFollowsReference) {
  TrackStore store;
  Minutes bars = day(10, 10.5);
  bars.front().price = 10;  // the day is up 5%
  EXPECT_EQ(detect_track(store, kStock, bars, 10)["latest"]["direction"], "UP");
  bars.back().price = 10.4;  // below the stored 10.5
  EXPECT_EQ(detect_track(store, kStock, bars, 10)["latest"]["direction"], "DOWN");
  EXPECT_EQ(detect_track(store, kStock, bars, 10)["latest"]["direction"], "UP");  // no new data

  TrackStore falling;
  Minutes down = day(10, 9.5);
  down.front().price = 10;
  EXPECT_EQ(detect_track(falling, kStock, down, 10)["latest"]["direction"], "DOWN");
}

TEST(DetectTrack, HistoryKeepsTheNewest120) {
  TrackStore store;
  Minutes bars = day(10, 10);
  for (int i = 0; i < 130; ++i) {
    bars.back().price = 10 + 0.01 * i;
    detect_track(store, kStock, bars, 10);
  }
  std::vector<TrackSnapshot> history = store.history("600519");
  ASSERT_EQ(history.size(), 120u);
  EXPECT_DOUBLE_EQ(history.front().price, 10.10);  // calls 0..9 pushed out
  EXPECT_DOUBLE_EQ(history.back().price, 11.29);
}

TEST(DetectTrack, EmptyNameAndStoreKeyedByCode) {
  TrackStore store;
  json r = detect_track(store, make_stock_ref("000001", std::string()), day(10, 10), 10);
  EXPECT_EQ(r["stock"], json({{"code", "000001"}, {"name", "000001"}}));
  EXPECT_EQ(store.history("000001").size(), 1u);
  EXPECT_TRUE(store.history("600519").empty());
}

// The reference point for "now" 10:25 (all minutes at 10.3) against seeded earlier snapshots.
struct ReferenceCase {
  const char* name;
  std::int64_t interval;
  std::vector<TrackSnapshot> earlier;
  const char* reason;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class ReferencePoint : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferencePoint, ChoosesLabelAndPrice) {
  const ReferenceCase& c = GetParam();
  TrackStore store;
  store.store("600519", c.earlier);
  json r = detect_track(store, kStock, day(10, 10.3, 10 * 60 + 25), c.interval);
  EXPECT_EQ(r["latest"]["reasons"], json::array({c.reason}));
}

INSTANTIATE_TEST_SUITE_P(
    DetectTrack, ReferencePoint,
    ::testing::Values(
        ReferenceCase{"MeanOfSnapshotsNearTarget", 30, {{"09:50", 10.0, 0}, {"09:58", 10.2, 0}},
                      "09:55→10:25 急拉 2.0%，可能有资金抢筹"},
        ReferenceCase{"NewestBackAtOrBeforeTarget", 30, {{"09:40", 10.0, 0}, {"10:10", 10.2, 0}},
                      "09:40→10:25 急拉 3.0%，可能有资金抢筹"},
        ReferenceCase{"SixMinutesAwayIsNotNear", 30, {{"09:49", 10.0, 0}, {"10:01", 10.2, 0}},
                      "09:49→10:25 急拉 3.0%，可能有资金抢筹"},
        ReferenceCase{"AllLaterThanTargetTakesOldest", 30, {{"10:10", 10.0, 0}, {"10:18", 10.2, 0}},
                      "10:10→10:25 急拉 3.0%，可能有资金抢筹"},
        ReferenceCase{"LongIntervalTakesOldest", 500, {{"09:50", 10.0, 0}, {"10:20", 10.2, 0}},
                      "09:50→10:25 急拉 3.0%，可能有资金抢筹"},
        ReferenceCase{"ZeroIntervalMeansTen", 0, {{"09:50", 10.0, 0}, {"10:20", 10.2, 0}},
                      "10:15→10:25 快速上涨 1.0%"},
        ReferenceCase{"NegativeIntervalMeansTen", -5, {{"09:50", 10.0, 0}, {"10:20", 10.2, 0}},
                      "10:15→10:25 快速上涨 1.0%"},
        ReferenceCase{"NewestSnapshotIsNotACandidate", 3, {{"09:50", 10.0, 0}, {"10:20", 10.2, 0}},
                      "10:22→10:25 快速上涨 1.0%"},
        // Yesterday's afternoon snapshots count by their time of day alone.
        ReferenceCase{"EarlierDayByTimeOfDay", 30, {{"14:57", 10.0, 0}, {"09:57", 10.2, 0}},
                      "09:55→10:25 快速上涨 1.0%"}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

// The target minute is now − interval computed exactly: with the largest interval and an odd time
// token far from any real clock it lies beyond 64 bits, and a snapshot 0 minutes from it is near.
TEST(DetectTrack, HugeIntervalWithOddTimesComputesTheTargetWithoutOverflow) {
  TrackStore store;
  store.store("600519", {{"-307445734561825860:-7", 10.0, 0}, {"09:31", 11.0, 0}});
  Minutes bars = day(10, 10.2);
  bars.back().time = "-153722867280912930:00";
  json r = detect_track(store, kStock, bars, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(r["latest"]["reasons"],
            json::array({"-307445734561825860:-7→-153722867280912930:00 急拉 2.0%，可能有资金抢筹"}));
}

// Reason rows, level and score (10 |S| + 5 V + 20 |P|; V is 1 unless volumes are given). Ten minutes ending 09:39; the seeded snapshot at 09:00 is the
// reference (price `ref`, change `ref_change`). Unless changed, every minute trades 10 at `price`.
struct RowCase {
  const char* name;
  double price;
  double ref;
  double ref_change;
  std::vector<double> volumes;  // the first minutes' volumes, when given
  std::function<void(Minutes&)> change;
  std::vector<std::string> reasons;
  bool triggered;
  const char* level;
  double score;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class ReasonRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(ReasonRows, ReasonsLevelAndScore) {
  const RowCase& c = GetParam();
  TrackStore store;
  store.store("600519", {{"09:00", c.ref, c.ref_change}});
  Minutes bars = day(std::max<std::size_t>(10, c.volumes.size()), c.price);
  set_volumes(bars, c.volumes);
  if (c.change) c.change(bars);
  json latest = detect_track(store, kStock, bars, 10)["latest"];
  EXPECT_EQ(latest["reasons"], json(c.reasons));
  EXPECT_EQ(latest["triggered"], c.triggered);
  EXPECT_EQ(latest["level"], c.level);
  EXPECT_EQ(latest["level_label"], label_for_level(c.level));
  EXPECT_EQ(latest["score"], c.score);
}

void set_prices(Minutes& bars, double first, std::size_t high_at, double high) {
  bars.front().price = first;
  bars[high_at].price = high;
}

void set_amounts(Minutes& bars, double each) {
  for (auto& b : bars) b.amount = each;
}

INSTANTIATE_TEST_SUITE_P(
    DetectTrack, ReasonRows,
    ::testing::Values(
        RowCase{"VolumeExactlyThree", 10, 10, 0, {30, 7, 7, 7, 7, 7, 7, 7, 7, 14}, nullptr,
                {"明显放量：09:30 成交量是平时的 3 倍"}, true, "L2", 15.0},
        RowCase{"VolumeExactlyFive", 10, 10, 0, {5, 5, 5, 50, 5, 5, 5, 5, 5, 10}, nullptr,
                {"爆量：09:33 成交量是平时的 5 倍，可能有大资金进场"}, true, "L3", 25.0},
        RowCase{"VolumeFourPointSixWrittenFive", 10, 10, 0, {46, 6, 6, 6, 6, 6, 6, 6, 6, 6}, nullptr,
                {"明显放量：09:30 成交量是平时的 5 倍"}, true, "L2", 23.0},
        // The minute named is the largest volume's, the first of equal ones; 40 against a mean of 12.
        RowCase{"FirstOfEqualPeaksIsNamed", 10, 10, 0, {5, 40, 5, 5, 40, 5, 5, 5, 5, 5}, nullptr,
                {"明显放量：09:31 成交量是平时的 3 倍"}, true, "L2", 16.7},
        RowCase{"FallExactlyPointEightDoesNotTrigger", 992, 1000, 0, {}, nullptr,
                {"09:00→09:39 快速回落 0.8%"}, false, "NONE", 21.0},
        RowCase{"SharpFallLevelTwo", 985, 1000, 0, {}, nullptr, {"09:00→09:39 急跌 1.5%，可能有恐慌抛售"}, true, "L2",
                35.0},
        RowCase{"SharpFallLevelThree", 980, 1000, 0, {}, nullptr, {"09:00→09:39 急跌 2.0%，可能有恐慌抛售"}, true,
                "L3", 45.0},
        RowCase{"FastRiseDoesNotTrigger", 1009, 1000, 0, {}, nullptr, {"09:00→09:39 快速上涨 0.9%"}, false, "NONE",
                23.0},
        RowCase{"SharpRise", 1020, 1000, 0, {}, nullptr, {"09:00→09:39 急拉 2.0%，可能有资金抢筹"}, true, "L3", 45.0},
        RowCase{"ShiftUpExactlyOne", 10, 10, -1, {}, nullptr, {"涨幅扩大 1.0%，多方加速"}, true, "L2", 15.0},
        RowCase{"ShiftDown", 10, 10, 1.5, {}, nullptr, {"跌幅扩大 1.5%，空方加速"}, true, "L2", 20.0},
        RowCase{"DropFromHighOnAFallingDay", 97, 97, 0, {}, [](Minutes& b) { set_prices(b, 97, 3, 100); },
                {"从最高点回落 3.0%，下跌趋势明显"}, true, "L1", 5.0},
        RowCase{"DropFromHighOnARisingDay", 97, 97, 0, {}, [](Minutes& b) { set_prices(b, 96.5, 3, 100); },
                {"从最高点回落 3.0%，追高风险大"}, true, "L1", 10.2},
        RowCase{"TurnoverExactlyTenYi", 10, 10, 0, {}, [](Minutes& b) { set_amounts(b, 1e8); },
                {"价格稳定在 10.00，暂无异动"}, false, "NONE", 5.0},
        RowCase{"TurnoverFifteenYi", 10, 10, 0, {}, [](Minutes& b) { set_amounts(b, 1.5e8); },
                {"成交 15.0 亿，交投非常活跃"}, false, "NONE", 5.0},
        RowCase{"NothingHolds", 12.3, 12.3, 0, {}, nullptr, {"价格稳定在 12.30，暂无异动"}, false, "NONE", 5.0},
        // 21 minutes, one of 400 among twenty of 1: ratio 20, and a shift of 1: 110 capped at 100.
        RowCase{"ScoreCappedAtHundred", 10, 10, -1,
                {400, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, nullptr,
                {"爆量：09:19 成交量是平时的 20 倍，可能有大资金进场", "涨幅扩大 1.0%，多方加速"}, true, "L3", 100.0},
        // Every kind of row at once, in row order; 25 + 40.8 + 40 capped at 100.
        RowCase{"RowsInOrder", 96, 98, 0, {50, 5, 5, 5, 5, 5, 5, 5, 5, 10},
                [](Minutes& b) {
                  set_prices(b, 100, 0, 100);
                  set_amounts(b, 2e8);
                },
                {"爆量：09:30 成交量是平时的 5 倍，可能有大资金进场", "09:00→09:39 急跌 2.0%，可能有恐慌抛售",
                 "跌幅扩大 4.0%，空方加速", "从最高点回落 4.0%，下跌趋势明显", "成交 20.0 亿，交投非常活跃"},
                true, "L3", 100.0}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// One day read with each preset's thresholds: V 4.6 (46 against a mean of 10) and a rise of 1.3 %.
TEST(DetectTrack, ThresholdsOfEachPreset) {
  struct Case {
    const char* preset;
    std::vector<std::string> reasons;
    bool triggered;
    const char* level;
  };
  const Case cases[] = {
      {"loose", {"爆量：09:30 成交量是平时的 5 倍，可能有大资金进场", "09:00→09:39 急拉 1.3%，可能有资金抢筹",
                 "涨幅扩大 1.3%，多方加速"}, true, "L3"},
      {"balanced", {"明显放量：09:30 成交量是平时的 5 倍", "09:00→09:39 快速上涨 1.3%", "涨幅扩大 1.3%，多方加速"}, true, "L2"},
      {"strict", {"明显放量：09:30 成交量是平时的 5 倍", "09:00→09:39 快速上涨 1.3%"}, true, "L2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    const std::optional<TrackThresholds> thresholds = track_preset(c.preset);
    ASSERT_TRUE(thresholds);
    TrackStore store;
    store.store("600519", {{"09:00", 1000, 0}});
    Minutes bars = day(10, 1013);
    bars.front().price = 1000;
    set_volumes(bars, {46, 6, 6, 6, 6, 6, 6, 6, 6, 6});
    json latest = detect_track(store, kStock, bars, 10, VolumeWindow::day, *thresholds)["latest"];
    EXPECT_EQ(latest["reasons"], json(c.reasons));
    EXPECT_EQ(latest["triggered"], c.triggered);
    EXPECT_EQ(latest["level"], c.level);
  }
  EXPECT_FALSE(track_preset("custom"));
}

// The fresh volume ratio on small fixtures: consecutive minutes from `first` with the given volumes,
// all at one price (so only the volume rows can speak), and one earlier snapshot at `previous`
// (half a percent higher, so that a snapshot of now's minute is not taken for no new data).
struct FreshCase {
  const char* name;
  int first;  // minute of the day of the first bar
  std::vector<double> volumes;
  const char* previous;
  std::int64_t interval;
  double vol_ratio;
  std::vector<std::string> reasons;
};

void PrintTo(const FreshCase& c, std::ostream* os) { *os << c.name; }

class FreshRatio : public ::testing::TestWithParam<FreshCase> {};

TEST_P(FreshRatio, MeasuresTheNewMinutesAgainstTheMedianBefore) {
  const FreshCase& c = GetParam();
  TrackStore store;
  store.store("600519", {{c.previous, 10.05, 0}});
  Minutes bars;
  for (std::size_t i = 0; i < c.volumes.size(); ++i)
    bars.push_back({minute_clock(c.first + static_cast<int>(i)), 10, c.volumes[i], 100});
  json latest = detect_track(store, kStock, bars, c.interval, VolumeWindow::fresh)["latest"];
  EXPECT_EQ(latest["vol_ratio"], c.vol_ratio);
  EXPECT_EQ(latest["reasons"], json(c.reasons));
}

const std::vector<double> kQuietThenSurge = {500, 10, 10, 20, 10, 10, 10, 10, 10, 10, 10, 10, 10, 60, 10, 10};  // 09:30..09:45
const char* const kStill = "价格稳定在 10.00，暂无异动";

INSTANTIATE_TEST_SUITE_P(
    DetectTrack, FreshRatio,
    ::testing::Values(
        // Candidates 09:41..09:45 against the median of 09:31..09:40 (10): 60 at 09:43.
        FreshCase{"LargestSinceThePreviousSnapshot", 570, kQuietThenSurge, "09:40", 30, 6.0,
                  {"爆量：09:43 成交量是平时的 6 倍，可能有大资金进场"}},
        // Interval 1: only 09:44 and 09:45 are recent enough, 09:43 is not.
        FreshCase{"NoFurtherBackThanTheInterval", 570, kQuietThenSurge, "09:40", 1, 1.0, {kStill}},
        // Price moved within the same minute: the candidate is now's bar.
        FreshCase{"SameMinuteTakesNowsBar", 570, {500, 10, 10, 10, 10, 10, 10, 10, 10, 40}, "09:39", 30, 4.0,
                  {"明显放量：09:39 成交量是平时的 4 倍"}},
        // Before the first candidate (09:35) only 09:31..09:34 count: four bars are too few.
        FreshCase{"OpeningAuctionLeftOutOfTheBaseline", 570, {10, 10, 10, 10, 10, 10, 80, 10, 10, 10}, "09:34", 30, 0.0,
                  {kStill}},
        // A median of six is the mean of the middle two: (10 + 20) / 2 = 15, so 60 is four times.
        FreshCase{"EvenBaselineTakesTheMiddleTwo", 570, {500, 10, 20, 10, 20, 10, 20, 60, 10, 10}, "09:36", 30, 4.0,
                  {"明显放量：09:37 成交量是平时的 4 倍"}},
        // 14:50..15:00: after 14:56 only closing-auction minutes, which never count.
        FreshCase{"ClosingAuctionIsNoCandidate", 14 * 60 + 50, {10, 10, 10, 10, 10, 10, 10, 90, 90, 90, 200}, "14:56",
                  30, 0.0, {kStill}},
        FreshCase{"BeforeTheClosingAuctionOnlyItsFirstMinute", 14 * 60 + 50,
                  {10, 10, 10, 10, 10, 10, 30, 90, 90, 90, 200}, "14:55", 30, 3.0,
                  {"明显放量：14:56 成交量是平时的 3 倍"}},
        FreshCase{"ZeroBaselineIsNoRatio", 570, {500, 0, 0, 0, 0, 0, 0, 0, 0, 40}, "09:38", 30, 0.0, {kStill}}),
    [](const ::testing::TestParamInfo<FreshCase>& info) { return std::string(info.param.name); });

// A day as the monitor sees it, scan by scan: the opening auction at 09:30, a rush from 09:31 that
// fades over half an hour, quiet trading after, and at 10:42 one minute of eight times the usual.
Minutes session_until(int last_minute) {
  Minutes bars;
  for (int minute = 570; minute <= last_minute; ++minute) {
    const int since = minute - 570;
    double volume = since == 0 ? 600 : since < 30 ? 10 + 30.0 * (30 - since) / 30 : 10 + (since % 3);
    if (minute == 10 * 60 + 42) volume = 96;  // the usual minute is 12 by then
    bars.push_back({minute_clock(minute), 10, volume, 1000});
  }
  return bars;
}

TEST(DetectTrack, FreshRatioIgnoresTheOpeningRushAndAnnouncesASurgeOnce) {
  TrackStore store;
  std::vector<std::pair<std::string, json>> fresh;
  for (int now = 9 * 60 + 39; now <= 11 * 60 + 20; now += 3)
    fresh.emplace_back(minute_clock(now), detect_track(store, kStock, session_until(now), 30, VolumeWindow::fresh)["latest"]);
  for (const auto& [now, latest] : fresh) {
    SCOPED_TRACE(now);
    if (now == "10:42") {  // the scan right after the surge's minute
      EXPECT_EQ(latest["triggered"], true);
      EXPECT_EQ(latest["level"], "L3");
      EXPECT_EQ(latest["reasons"], json::array({"爆量：10:42 成交量是平时的 8 倍，可能有大资金进场"}));
      EXPECT_EQ(latest["vol_ratio"], 8.0);
    } else {
      EXPECT_EQ(latest["triggered"], false);
      EXPECT_LT(latest.value("vol_ratio", 0.0), 3.0);
    }
  }

  // The same scans on the whole day's ratio: the opening auction's minute stays the day's peak.
  TrackStore day_store;
  for (int now = 9 * 60 + 39; now <= 10 * 60 + 30; now += 3) {
    json latest = detect_track(day_store, kStock, session_until(now), 30)["latest"];
    if (now == 9 * 60 + 39) continue;  // the first record
    SCOPED_TRACE(now);
    EXPECT_EQ(latest["triggered"], true);
    EXPECT_TRUE(latest["reasons"][0].get<std::string>().starts_with("爆量：09:30 ")) << latest["reasons"][0];
  }
}

TEST(DetectTrack, FreshSurgeSeenInTheScanAfterItAndNotInTheNext) {
  TrackStore store;
  detect_track(store, kStock, session_until(10 * 60 + 40), 30, VolumeWindow::fresh);
  json after = detect_track(store, kStock, session_until(10 * 60 + 45), 30, VolumeWindow::fresh)["latest"];
  EXPECT_EQ(after["date"], "10:45");
  EXPECT_EQ(after["reasons"], json::array({"爆量：10:42 成交量是平时的 8 倍，可能有大资金进场"}));
  json next = detect_track(store, kStock, session_until(10 * 60 + 50), 30, VolumeWindow::fresh)["latest"];
  EXPECT_EQ(next["triggered"], false);
  EXPECT_EQ(next["reasons"], json::array({"价格稳定在 10.00，暂无异动"}));
}

// Different codes from several threads at once: each code's sequence stays its own. Every thread
// moves to a new code every ten calls, so the map itself keeps changing under the readers.
TEST(TrackStoreConcurrency, DifferentCodesInParallel) {
  TrackStore store;
  constexpr int kThreads = 8;
  constexpr int kCodes = 20;
  constexpr int kCallsPerCode = 10;
  std::vector<std::thread> threads;
  std::vector<int> first_records(kThreads, 0), comparisons(kThreads, 0);
  auto code_of = [](int t, int c) { return "C" + std::to_string(t) + "-" + std::to_string(c); };
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Minutes bars = day(10, 10);
      for (int c = 0; c < kCodes; ++c) {
        const StockRef stock{code_of(t, c), "x"};
        for (int i = 0; i < kCallsPerCode; ++i) {
          bars.back().price = 10 + 0.01 * i;
          json latest = detect_track(store, stock, bars, 10)["latest"];
          if (latest.size() == 11) ++comparisons[static_cast<std::size_t>(t)];
          if (latest["reasons"][0].get<std::string>().rfind("首次记录", 0) == 0)
            ++first_records[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(first_records[static_cast<std::size_t>(t)], kCodes);
    EXPECT_EQ(comparisons[static_cast<std::size_t>(t)], kCodes * (kCallsPerCode - 1));
    for (int c = 0; c < kCodes; ++c) {
      std::vector<TrackSnapshot> h = store.history(code_of(t, c));
      ASSERT_EQ(h.size(), static_cast<std::size_t>(kCallsPerCode));
      EXPECT_DOUBLE_EQ(h.back().price, 10 + 0.01 * (kCallsPerCode - 1));
    }
  }
}

}  // namespace
}  // namespace ferrant::engine
