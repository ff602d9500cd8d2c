// get_minute_chart and get_daily_chart: their decoding, and their answers through the command
// router against the in-process quote server.
#include <gtest/gtest.h>

#include "engine/daily_fixtures.h"
#include "lib/arg_reader.h"
#include "lib/command_router.h"
#include "lib/commands/analysis_fixture.h"
#include "lib/commands/get_daily_chart.h"
#include "lib/commands/get_minute_chart.h"
#include "lib/json_text.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;
using testing::AnalysisCommands;
using testing::kline_answer;

TEST(ChartCommandDecoding, CountDefaultsAndLimits) {
  EXPECT_EQ(decode_get_minute_chart_args(json::parse(R"({"code": " 600519"})")).code, " 600519");
  const DailyChartArgs daily = decode_get_daily_chart_args(json::parse(R"({"code": "600519", "count": null})"));
  EXPECT_EQ(daily.count, 260u);
  EXPECT_FALSE(daily.surge.preset || daily.surge.score_threshold);
  const DailyChartArgs full = decode_get_daily_chart_args(json::parse(R"({"code": "1", "count": 600, "preset": "strict"})"));
  EXPECT_EQ(full.count, 600u);
  EXPECT_EQ(full.surge.preset.value_or(""), "strict");

  struct Case {
    const char* command;
    const char* args;
    const char* want;
  } cases[] = {
      {"get_minute_chart", R"({})",
       "invalid args `code` for command `get_minute_chart`: command get_minute_chart missing required key code"},
      {"get_minute_chart", R"({"code": 600519})",
       "invalid args `code` for command `get_minute_chart`: invalid type: integer `600519`, expected a string"},
      {"get_daily_chart", R"({"code": "1", "count": 0})",
       "invalid args `count` for command `get_daily_chart`: invalid value: integer `0`, expected 1 to 600"},
      {"get_daily_chart", R"({"code": "1", "count": 601})",
       "invalid args `count` for command `get_daily_chart`: invalid value: integer `601`, expected 1 to 600"},
      {"get_daily_chart", R"({"code": "1", "count": -1})",
       "invalid args `count` for command `get_daily_chart`: invalid value: integer `-1`, expected usize"},
      {"get_daily_chart", R"({"code": "1", "count": "60"})",
       "invalid args `count` for command `get_daily_chart`: invalid type: string \"60\", expected usize"},
  };
  CommandContext ctx{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandAnswer answer = run_command(c.command, json::parse(c.args), ctx);
    EXPECT_EQ(answer.kind, CommandAnswer::Kind::error);
    EXPECT_EQ(answer.text, c.want);
  }
}

TEST_F(AnalysisCommands, MinuteChartTakesDateAndPreviousCloseFromTheSameAnswer) {
  minute_raw_ = json{{"data", {{"sh600519", {
      {"data", {{"data", {"0930 10.00 100 100000.00", "0931 10.20 200 202000.00", "1501 10.30 300 305000.00"}},
                {"date", "20240517"}}},
      {"qt", {{"sh600519", {"1", "贵州茅台", "600519", "10.20", "9.80"}}}}}}}}}.dump();
  const CommandAnswer a = run("get_minute_chart", R"({"code": "600519"})");
  ASSERT_TRUE(a.ok()) << a.text;
  EXPECT_EQ(a.text, R"({"code":"600519","date":"2024-05-17","prev_close":9.8,"minutes":[)"
                    R"({"time":"09:30","price":10.0,"avg_price":10.0,"volume":100.0,"amount":1e+05},)"
                    R"({"time":"09:31","price":10.2,"avg_price":10.1,"volume":100.0,"amount":102000.0}]})");

  minute_raw_ = "<html>busy</html>";
  const CommandAnswer bad = run("get_minute_chart", R"({"code": "600519"})");
  EXPECT_EQ(bad.kind, CommandAnswer::Kind::error);
  EXPECT_TRUE(bad.text.starts_with("解析腾讯分时失败: ")) << bad.text;
}

TEST_F(AnalysisCommands, DailyChartKeepsTheNewestBarsAndMarksTheirSignals) {
  klines_["600519"] = kline_answer(testing::worked_example_bars());  // 66 bars, D65 a signal
  const CommandAnswer all = run("get_daily_chart", R"({"code": "600519", "count": 66})");
  ASSERT_TRUE(all.ok()) << all.text;
  const json chart = json::parse(all.text);
  ASSERT_EQ(chart["bars"].size(), 66u);
  EXPECT_EQ(chart["bars"][65], json::parse(R"({"date":"D65","open":16.3,"close":16.5,"high":16.5,"low":16.0,"volume":114.0})"));
  ASSERT_FALSE(chart["signals"].empty());
  EXPECT_EQ(chart["signals"].back()["index"], 65);
  EXPECT_EQ(chart["signals"].back()["date"], "D65");
  EXPECT_EQ(chart["signals"].back()["score"], 82.25);
  EXPECT_EQ(chart["summary"]["total_signals"], chart["signals"].size());
  EXPECT_EQ(chart["returns"][0]["days"], 1);

  // The fixture's server sends all 66 whatever is asked: the chart keeps the newest ten.
  const CommandAnswer ten = run("get_daily_chart", R"({"code": "600519", "count": 10})");
  ASSERT_TRUE(ten.ok()) << ten.text;
  const json newest = json::parse(ten.text);
  ASSERT_EQ(newest["bars"].size(), 10u);
  EXPECT_EQ(newest["bars"][0]["date"], "D56");
  EXPECT_TRUE(newest["signals"].empty());  // ten bars are too short a history to score

  const CommandAnswer missing = run("get_daily_chart", R"({"code": "999999"})");
  EXPECT_EQ(missing.kind, CommandAnswer::Kind::error);
  EXPECT_EQ(missing.text, "未获取到股票日K数据: 999999");
}

// The chart is written without a document: the same bytes as the document of the same chart.
TEST_F(AnalysisCommands, DailyChartTextIsTheDocumentsText) {
  klines_["600519"] = kline_answer(testing::wandering_bars(600));
  const char* args = R"({"code": "600519", "count": 600})";
  const CommandAnswer answer = run("get_daily_chart", args);
  ASSERT_TRUE(answer.ok()) << answer.text;
  const engine::DailyChart chart = get_daily_chart(decode_get_daily_chart_args(json::parse(args)), ctx_);
  ASSERT_EQ(chart.bars.size(), 600u);
  EXPECT_FALSE(chart.signals.empty());
  EXPECT_EQ(answer.text, to_json_text(nlohmann::ordered_json(chart)));
}

}  // namespace
}  // namespace ferrant::lib
