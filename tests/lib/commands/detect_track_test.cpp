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

  EXPECT_EQ(detect.volume_window, engine::VolumeWindow::day);

  detect = decode_detect_track_args(json::parse(R"({"code": " 600519", "compareInterval": -5, "volumeWindow": "fresh"})"));
  EXPECT_EQ(detect.code, " 600519");  // codes are used unchanged
  EXPECT_EQ(detect.compare_interval, -5);
  EXPECT_EQ(detect.volume_window, engine::VolumeWindow::fresh);
  EXPECT_EQ(decode_detect_track_args(json::parse(R"({"code": "1", "volumeWindow": "day"})")).volume_window,
            engine::VolumeWindow::day);
}

TEST(DetectTrackDecoding, SensitivityIsAPresetWithKeysOverIt) {
  EXPECT_EQ(decode_detect_track_args(json::parse(R"({"code": "1"})")).thresholds.volume_high, 5);
  const DetectArgs a = decode_detect_track_args(json::parse(
      R"({"code": "1", "sensitivity": "strict", "volumeRatio": 3.5, "dropFromHigh": 2, "priceMove": null})"));
  EXPECT_EQ(a.thresholds.volume, 3.5);
  EXPECT_EQ(a.thresholds.volume_high, 6);  // the preset's
  EXPECT_EQ(a.thresholds.price, 1.0);      // null: the preset's
  EXPECT_EQ(a.thresholds.drop, 2);
}

TEST(DetectTrackDecoding, UnknownWindowAndThresholdsAreRefused) {
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {R"({"code": "600519", "volumeWindow": "Fresh"})",
       R"(invalid args `volumeWindow` for command `detect_track`: invalid value: string "Fresh", expected "day" or "fresh")"},
      {R"({"code": "600519", "volumeWindow": 1})",
       "invalid args `volumeWindow` for command `detect_track`: invalid type: integer `1`, expected a string"},
      {R"({"code": "600519", "sensitivity": "平衡"})",
       R"(invalid args `sensitivity` for command `detect_track`: invalid value: string "平衡", expected "loose", "balanced" or "strict")"},
      {R"({"code": "600519", "volumeRatio": 0})",
       "invalid args `volumeRatio` for command `detect_track`: invalid value: integer `0`, expected a number above 0"},
      {R"({"code": "600519", "dropFromHigh": -0.5})",
       "invalid args `dropFromHigh` for command `detect_track`: invalid value: floating point `-0.5`, expected a number above 0"},
      {R"({"code": "600519", "priceMoveHigh": "2"})",
       R"(invalid args `priceMoveHigh` for command `detect_track`: invalid type: string "2", expected f64)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    CommandContext ctx;
    CommandAnswer answer = run_command("detect_track", json::parse(c.args), ctx);
    EXPECT_EQ(answer.kind, CommandAnswer::Kind::error);
    EXPECT_EQ(answer.text, c.error);
  }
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

// 09:30 carries the opening auction (5000 lots), every later minute 100 but 09:43 with 600.
TEST_F(AnalysisCommands, DetectTrackVolumeWindowChoosesTheMinuteMeasured) {
  auto serve_until = [this](const std::string& key, int last) {
    std::vector<std::string> entries;
    double total = 0;
    for (int minute = 570; minute <= last; ++minute) {
      total += minute == 570 ? 5000 : minute == 583 ? 600 : 100;
      char buf[96];
      std::snprintf(buf, sizeof buf, "%02d%02d 10.00 %.0f %.2f", minute / 60, minute % 60, total, total * 1000);
      entries.push_back(buf);
    }
    std::lock_guard lock(mutex_);
    minutes_[key] = entries;
  };
  struct Case {
    const char* code;
    const char* args;
    const char* reason;
  };
  const Case cases[] = {
      {"600101", R"({"code": "600101", "volumeWindow": "fresh"})", "爆量：09:43 成交量是平时的 6 倍，可能有大资金进场"},
      {"600102", R"({"code": "600102"})", "爆量：09:30 成交量是平时的 11 倍，可能有大资金进场"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    serve_until(std::string("sh") + c.code, 580);
    ASSERT_TRUE(run("detect_track", c.args).ok());  // the first record, 09:40
    serve_until(std::string("sh") + c.code, 585);
    CommandAnswer answer = run("detect_track", c.args);
    ASSERT_TRUE(answer.ok()) << answer.text;
    const json latest = json::parse(answer.text)["latest"];
    EXPECT_EQ(latest["date"], "09:45");
    EXPECT_EQ(latest["reasons"], json::array({c.reason}));
  }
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
