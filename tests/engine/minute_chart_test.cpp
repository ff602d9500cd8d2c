#include "engine/minute_chart.h"

#include <cmath>

#include <gtest/gtest.h>

#include "lib/json_text.h"

namespace ferrant::engine {
namespace {

using api::MinuteBar;

TEST(MinuteOfDay, ReadsOnlyHoursColonMinutes) {
  struct Case {
    const char* time;
    int want;
  };
  const Case cases[] = {{"09:30", 570}, {"11:30", 690}, {"13:01", 781}, {"15:00", 900}, {"00:00", 0},
                        {"23:59", 1439}, {"24:00", -1}, {"12:60", -1},  {"9:30", -1},   {"0930", -1},
                        {"09:3a", -1},   {"", -1},      {"09:30 ", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(minute_of_day(c.time), c.want);
  }
}

TEST(ChartDate, HyphensOnlyForEightDigits) {
  EXPECT_EQ(chart_date("20240517"), "2024-05-17");
  for (const char* kept : {"2024-05-17", "2024051", "2024O517", ""}) EXPECT_EQ(chart_date(kept), kept);
}

// A day as the service counts it in lots, and the same day counted in shares: the chart is the same.
TEST(BuildMinuteChart, AveragePriceAndLotsWhicheverUnitTheServiceCounts) {
  for (double unit : {1.0, 100.0}) {
    SCOPED_TRACE(unit);
    const double lots = 100.0 / unit;  // the service's volume figure for one lot
    const std::vector<MinuteBar> bars = {
        {"09:30", 10.0, 100 * lots, 100000},
        {"09:31", 10.2, 100 * lots, 102000},  // 均价 (100000 + 102000) / 20000 shares = 10.1
        {"13:01", 10.4, 50 * lots, 0},        // turnover unknown: in neither sum, 均价 stays
        {"14:59", 10.0, 200 * lots, 200000},  // (202000 + 200000) / 40000 = 10.05
        {"15:00", 10.05, 10 * lots, 10050},  // (402000 + 10050) / 41000 = 10.05
        {"15:01", 10.0, 999 * lots, 999000},  // after the close: dropped
        {"9:31", 10.0, 1 * lots, 1000},       // no readable time: dropped
    };
    const MinuteChart chart = build_minute_chart("600519", bars, "2024-05-17", 9.9);
    ASSERT_EQ(chart.minutes.size(), 5u);
    const double want_avg[] = {10.0, 10.1, 10.1, 10.05, 10.05};
    const double want_lots[] = {100, 100, 50, 200, 10};
    for (std::size_t i = 0; i < chart.minutes.size(); ++i) {
      SCOPED_TRACE(chart.minutes[i].time);
      ASSERT_TRUE(chart.minutes[i].avg_price);
      EXPECT_DOUBLE_EQ(*chart.minutes[i].avg_price, want_avg[i]);
      EXPECT_DOUBLE_EQ(chart.minutes[i].volume, want_lots[i]);
    }
    EXPECT_EQ(chart.minutes.back().time, "15:00");
  }
}

TEST(BuildMinuteChart, NoTurnoverLeavesTheAverageAbsent) {
  const MinuteChart chart = build_minute_chart("000001", {{"09:30", 10.0, 5, 0}, {"09:31", 10.1, 7, 0}}, "", 0);
  ASSERT_EQ(chart.minutes.size(), 2u);
  EXPECT_FALSE(chart.minutes[0].avg_price || chart.minutes[1].avg_price);
  EXPECT_EQ(chart.minutes[1].volume, 7.0);  // lots unless the turnover says otherwise
  EXPECT_TRUE(build_minute_chart("000001", {}, "", 0).minutes.empty());
}

TEST(MinuteChartJson, KeysInOrderAbsentAsNull) {
  const MinuteChart chart = build_minute_chart("600519", {{"09:30", 10.5, 3, 3150}, {"09:31", 10.0, 2, 0}},
                                               "2024-05-17", 0);
  EXPECT_EQ(lib::to_json_text(nlohmann::ordered_json(chart)),
            R"({"code":"600519","date":"2024-05-17","prev_close":null,"minutes":[)"
            R"({"time":"09:30","price":10.5,"avg_price":10.5,"volume":3.0,"amount":3150.0},)"
            R"({"time":"09:31","price":10.0,"avg_price":10.5,"volume":2.0,"amount":0.0}]})");
  nlohmann::ordered_json empty = build_minute_chart("1", {{"09:30", 1, 1, 0}}, "", 9.5);
  for (double unknown : {0.0, -1.0, std::nan("")}) EXPECT_FALSE(build_minute_chart("1", {}, "", unknown).prev_close);
  EXPECT_EQ(lib::to_json_text(empty),
            R"({"code":"1","date":"","prev_close":9.5,"minutes":[)"
            R"({"time":"09:30","price":1.0,"avg_price":null,"volume":1.0,"amount":0.0}]})");
}

}  // namespace
}  // namespace ferrant::engine
