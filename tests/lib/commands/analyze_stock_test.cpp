// analyze_stock through the command router against the in-process quote server.
#include "lib/commands/analyze_stock.h"

#include <gtest/gtest.h>

#include "engine/daily_fixtures.h"
#include "lib/command_router.h"
#include "lib/commands/analysis_fixture.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;
using testing::AnalysisCommands;
using testing::kline_answer;

TEST(AnalyzeStockDecoding, AbsentAndNullKeysKeepDefaults) {
  AnalyzeArgs analyze = decode_analyze_stock_args(json::parse(R"({"code": "600519", "preset": null})"));
  EXPECT_EQ(analyze.code, "600519");
  EXPECT_FALSE(analyze.name);
  EXPECT_FALSE(analyze.surge.preset || analyze.surge.score_threshold || analyze.surge.major_spike_ratio ||
               analyze.surge.confirm_window || analyze.surge.level_l1 || analyze.surge.level_l2 ||
               analyze.surge.level_l3);
  EXPECT_EQ(analyze.top, 10u);
}

TEST(AnalyzeStockDecoding, GivenValuesAreTakenAndUnknownKeysIgnored) {
  AnalyzeArgs analyze = decode_analyze_stock_args(json::parse(
      R"({"code": "000001", "name": "平安银行", "preset": "aggressive", "scoreThreshold": 55,
          "majorSpikeRatio": 2.5, "confirmWindow": 0, "top": 3, "levelL1": 1.5, "levelL2": 2,
          "levelL3": 3.25, "prediction": true})"));
  EXPECT_EQ(analyze.name.value_or(""), "平安银行");
  EXPECT_EQ(analyze.surge.preset.value_or(""), "aggressive");
  EXPECT_EQ(analyze.surge.score_threshold.value_or(0), 55.0);  // an integer is a number too
  EXPECT_EQ(analyze.surge.major_spike_ratio.value_or(0), 2.5);
  EXPECT_EQ(analyze.surge.confirm_window.value_or(99), 0u);
  EXPECT_EQ(analyze.top, 3u);
  EXPECT_EQ(analyze.surge.level_l1.value_or(0), 1.5);
  EXPECT_EQ(analyze.surge.level_l2.value_or(0), 2.0);
  EXPECT_EQ(analyze.surge.level_l3.value_or(0), 3.25);
}

TEST_F(AnalysisCommands, AnalyzeStockWritesTheWholeResult) {
  klines_["600519"] = kline_answer(testing::worked_example_bars());
  CommandAnswer a = run("analyze_stock", R"({"code": "600519", "name": ""})");
  ASSERT_TRUE(a.ok()) << a.text;
  EXPECT_EQ(a.text.rfind(R"({"stock":{"code":"600519","name":"600519"},"latest":{"triggered":true,"date":"D65",)"
                         R"("score":82.25,"vol_ratio":1.2,"level":"NONE","level_label":"","direction":null,)"
                         R"("change_pct":null,"price_change":null,"drop_from_high":null,"reasons":["量能连续抬升",)",
                         0),
            0u)
      << a.text;
  EXPECT_NE(a.text.find(R"("recent":[{"date":"D65","score":82.25,"vol_ratio":1.2,"level":"NONE","level_label":"",)"
                        R"("hit":false,)"),
            std::string::npos)
      << a.text;
  EXPECT_EQ(kline_asked_, std::vector<std::string>{"1.600519"});

  // The strict preset's threshold (30) wins over the explicit 90, so the newest bar stays a signal.
  CommandAnswer strict = run("analyze_stock", R"({"code": "600519", "preset": "strict", "scoreThreshold": 90})");
  ASSERT_TRUE(strict.ok()) << strict.text;
  EXPECT_NE(strict.text.find(R"("latest":{"triggered":true)"), std::string::npos);
}

TEST_F(AnalysisCommands, AnalyzeStockPassesTheFetchErrorOn) {
  CommandAnswer a = run("analyze_stock", R"({"code": "999999"})");
  EXPECT_EQ(a.kind, CommandAnswer::Kind::error);
  EXPECT_EQ(a.text, "未获取到股票日K数据: 999999");
}

}  // namespace
}  // namespace ferrant::lib
