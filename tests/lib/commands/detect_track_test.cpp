// detect_track through the command router against the in-process quote server.
#include "lib/commands/detect_track.h"

#include <gtest/gtest.h>

#include "engine/daily_fixtures.h"
#include "lib/command_router.h"
#include "lib/commands/analysis_fixture.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;
using testing::AnalysisCommands;
using testing::kline_answer;

TEST(DetectTrackDecoding, AbsentKeysKeepDefaultsAndGivenValuesAreTaken) {
  DetectArgs detect = decode_detect_track_args(json::parse(R"({"code": "600519"})"));
  EXPECT_EQ(detect.compare_interval, 10);
  EXPECT_FALSE(detect.name);

  detect = decode_detect_track_args(json::parse(R"({"code": " 600519", "compareInterval": -5})"));
  EXPECT_EQ(detect.code, " 600519");  // codes are used unchanged
  EXPECT_EQ(detect.compare_interval, -5);
}

TEST_F(AnalysisCommands, DetectTrackMovesThroughFirstRecordNoNewDataAndComparison) {
  serve_minutes("sh600100", 12, 10.0);
  const char* args = R"({"code": "600100", "name": "同方股份", "compareInterval": 30})";
  CommandAnswer first = run("detect_track", args);
  ASSERT_TRUE(first.ok()) << first.text;
  EXPECT_EQ(first.text,
            R"({"latest":{"date":"09:41","direction":"UP","level":"NONE","level_label":"",)"
            R"("reasons":["首次记录 09:41，等待下次对比"],"score":0,"triggered":false,"vol_ratio":0},)"
            R"("stock":{"code":"600100","name":"同方股份"}})");
  CommandAnswer same = run("detect_track", args);
  EXPECT_NE(same.text.find(R"("reasons":["数据未更新，当前 09:41"])"), std::string::npos) << same.text;

  serve_minutes("sh600100", 13, 10.3);
  CommandAnswer moved = run("detect_track", args);
  ASSERT_TRUE(moved.ok()) << moved.text;
  EXPECT_EQ(moved.text,
            R"({"latest":{"change_pct":3.0,"date":"09:42","direction":"UP","drop_from_high":0.0,"level":"L3",)"
            R"("level_label":"爆量","price_change":3.0,"reasons":["09:41→09:42 急拉 3.0%，可能有资金抢筹",)"
            R"("涨幅扩大 3.0%，多方加速"],"score":95.0,"triggered":true,"vol_ratio":1.0},)"
            R"("stock":{"code":"600100","name":"同方股份"}})");
}

TEST_F(AnalysisCommands, DetectTrackShortDayAndErrors) {
  serve_minutes("sz000002", 9, 10.0);
  CommandAnswer shortday = run("detect_track", R"({"code": "000002"})");
  EXPECT_EQ(shortday.text, R"({"latest":{"reasons":["数据不足"],"triggered":false},"stock":{"code":"000002","name":"000002"}})");

  minute_raw_ = "<html>busy</html>";
  CommandAnswer bad = run("detect_track", R"({"code": "000002"})");
  EXPECT_EQ(bad.kind, CommandAnswer::Kind::error);
  EXPECT_EQ(bad.text.rfind("解析腾讯分时失败: ", 0), 0u) << bad.text;
}

}  // namespace
}  // namespace ferrant::lib
