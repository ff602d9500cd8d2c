// auto_pick through the command router against the in-process quote server.
#include "lib/commands/auto_pick.h"

#include <gtest/gtest.h>

#include "engine/daily_fixtures.h"
#include "lib/command_router.h"
#include "lib/commands/analysis_fixture.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;
using testing::AnalysisCommands;
using testing::kline_answer;

TEST(AutoPickDecoding, AbsentKeysKeepDefaultsAndGivenValuesAreTaken) {
  AutoPickArgs pick = decode_auto_pick_args(json::object());
  EXPECT_EQ(pick.universe_limit, 50u);
  EXPECT_EQ(pick.pick_top, 8u);

  pick = decode_auto_pick_args(json::parse(R"({"universeLimit": 12, "pickTop": 0, "extra": "x"})"));
  EXPECT_EQ(pick.universe_limit, 12u);
  EXPECT_EQ(pick.pick_top, 0u);
}

TEST_F(AnalysisCommands, AutoPickScansOneStockAtATime) {
  list_body_ = R"({"data":{"diff":[
      {"f12":"600001","f14":"甲","f2":1,"f3":1,"f6":1,"f8":1},
      {"f12":"600002","f14":"乙","f2":1,"f3":1,"f6":1,"f8":1},
      {"f12":"600003","f14":"丙","f2":1,"f3":1,"f6":1,"f8":1}]}})";
  klines_["600002"] = kline_answer(testing::worked_example_bars());
  klines_["600003"] = kline_answer(testing::flat_bars(64));
  CommandAnswer a = run("auto_pick", "{}");
  ASSERT_TRUE(a.ok()) << a.text;
  EXPECT_EQ(a.text.rfind(R"([{"code":"600002","name":"乙","score":82.25,"vol_ratio":1.2,"reasons":[)", 0), 0u) << a.text;
  EXPECT_NE(a.text.find(R"("latest_date":"D65"}])"), std::string::npos) << a.text;
  EXPECT_EQ(kline_asked_, (std::vector<std::string>{"1.600001", "1.600002", "1.600003"}));
  EXPECT_EQ(max_in_flight_, 1);

  EXPECT_EQ(run("auto_pick", R"({"pickTop": 0})").text, "[]");
  CommandAnswer pool = run("auto_pick", R"({"scoreThreshold": 90, "pickTop": 1})");
  EXPECT_EQ(pool.text.rfind(R"([{"code":"600002")", 0), 0u) << pool.text;  // best positive score
}

TEST_F(AnalysisCommands, AutoPickFallsBackToThePoolAndPassesListErrorsOn) {
  list_body_ = R"({"data":{"diff":[{"f12":"600001","f14":"甲"},{"f12":"600004","f14":"丁"}]}})";
  EXPECT_EQ(run("auto_pick", "{}").text,
            R"([{"code":"600001","name":"甲","score":0.0,"vol_ratio":0.0,"reasons":["候选监控池"],"latest_date":""},)"
            R"({"code":"600004","name":"丁","score":0.0,"vol_ratio":0.0,"reasons":["候选监控池"],"latest_date":""}])");

  list_body_ = "not json";
  CommandAnswer bad = run("auto_pick", "{}");
  EXPECT_EQ(bad.kind, CommandAnswer::Kind::error);
  EXPECT_EQ(bad.text.rfind("解析市场列表JSON失败: ", 0), 0u) << bad.text;
}

}  // namespace
}  // namespace ferrant::lib
