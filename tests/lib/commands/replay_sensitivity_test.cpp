// replay_sensitivity: its arguments, and the day of two stocks played again per sensitivity
// against the in-process quote server.
#include "lib/commands/replay_sensitivity.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "lib/command_router.h"
#include "lib/commands/analysis_fixture.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;
using testing::AnalysisCommands;

// Checks how replay_sensitivity chooses the sensitivities to compare, and what it answers when a
// day's minutes are played again under each. The replay tests build the morning from 09:30 to
// 11:30 with running totals of volume, hand it to the in-process server and read the answer as
// presets, then stocks, then alerts. One morning has a single heavy minute whose price moves
// afterwards are known; the other has a stock held at its limit. Arguments that cannot be used end
// the command, while a stock whose data cannot be read is reported inside the answer.
TEST(ReplaySensitivityDecoding, ThreePresetsByDefaultAndACustomOneWhenANumberIsGiven) {
  // With no presets named the order is loose, balanced, strict, so index 2 is the strict one with
  // volume_high 6. The window defaults to fresh here, whereas detect_track defaults to day.
  ReplayArgs a = decode_replay_sensitivity_args(json::parse(R"({"codes": ["600519"]})"));
  ASSERT_EQ(a.sensitivities.size(), 3u);
  EXPECT_EQ(a.sensitivities[0].preset, "loose");
  EXPECT_EQ(a.sensitivities[2].thresholds.volume_high, 6);
  EXPECT_EQ(a.volume_window, engine::VolumeWindow::fresh);
  EXPECT_EQ(a.monitor_sec, 60);
  EXPECT_TRUE(a.rule.episodes);
  EXPECT_EQ(a.rule.repeat_minutes, 30);

  // A threshold number adds a sensitivity called custom after the named presets. Its base is the
  // one under sensitivity, so volume stays at the loose 2.5 while volume_high becomes 7. An empty
  // code list passes decoding.
  a = decode_replay_sensitivity_args(json::parse(
      R"({"codes": [], "presets": ["strict"], "sensitivity": "loose", "volumeRatioHigh": 7, "episodes": false,
          "repeatMinutes": 0, "volumeWindow": "day"})"));
  ASSERT_EQ(a.sensitivities.size(), 2u);
  EXPECT_EQ(a.sensitivities[1].preset, "custom");
  EXPECT_EQ(a.sensitivities[1].thresholds.volume_high, 7);
  EXPECT_EQ(a.sensitivities[1].thresholds.volume, 2.5);  // the loose base
  EXPECT_FALSE(a.rule.episodes);
  // Zero is a value of its own here and is not replaced by the default 30.
  EXPECT_EQ(a.rule.repeat_minutes, 0);
  EXPECT_EQ(a.volume_window, engine::VolumeWindow::day);
}

TEST(ReplaySensitivityDecoding, RefusedArguments) {
  struct Case {
    const char* args;
    const char* error;
  };
  // One unknown preset refuses the call even beside a valid one. repeatMinutes may be 0 but not
  // negative, while a threshold such as changeShift has to be above 0.
  const Case cases[] = {
      {R"({})", "invalid args `codes` for command `replay_sensitivity`: command replay_sensitivity missing required key codes"},
      {R"({"codes": ["1"], "presets": ["balanced", "tight"]})",
       R"(invalid args `presets` for command `replay_sensitivity`: invalid value: string "tight", expected "loose", "balanced" or "strict")"},
      {R"({"codes": ["1"], "repeatMinutes": -1})",
       "invalid args `repeatMinutes` for command `replay_sensitivity`: invalid value: integer `-1`, expected usize"},
      {R"({"codes": ["1"], "changeShift": 0})",
       "invalid args `changeShift` for command `replay_sensitivity`: invalid value: integer `0`, expected a number above 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    CommandContext ctx;
    CommandAnswer answer = run_command("replay_sensitivity", json::parse(c.args), ctx);
    EXPECT_EQ(answer.kind, CommandAnswer::Kind::error);
    EXPECT_EQ(answer.text, c.error);
  }
}

// 600101 has one heavy minute at 10:20 (6 times its usual 100 lots) and ends the morning 0.5 % up
// from 10:22; 600102 is quiet.
TEST_F(AnalysisCommands, ReplaySensitivityAnswersEachPresetsAlertsPerStock) {
  // Index 7 is the last digit of the code, which is how the loop below tells the two stocks apart.
  for (const char* code : {"sh600101", "sh600102"}) {
    std::vector<std::string> entries;
    double total = 0;
    // Minutes of the day: 570 is 09:30 and 690 is 11:30, both included, which makes 121 entries.
    for (int minute = 570; minute <= 690; ++minute) {
      // Entries carry the running total, so the 600 at minute 620 (10:20) appears as a jump
      // between two neighbours. 3000 stands for the opening auction.
      total += minute == 570 ? 3000 : minute == 620 && code[7] == '1' ? 600 : 100;
      char buf[96];
      // From minute 622 (10:22) the price is 10.05, which is 0.5 % above 10.00 and comes after the
      // heavy minute, so it counts as a later move and not as part of the alert.
      const double price = code[7] == '1' && minute >= 622 ? 10.05 : 10.0;
      std::snprintf(buf, sizeof buf, "%02d%02d %.2f %.0f %.2f", minute / 60, minute % 60, price, total, total * 1000);
      entries.push_back(buf);
    }
    // The server reads this map too, so it is changed under the mutex.
    std::lock_guard lock(mutex_);
    minutes_[code] = entries;
  }
  CommandAnswer answer = run("replay_sensitivity", R"({"codes": ["600101", "600102"], "compareInterval": 30})");
  ASSERT_TRUE(answer.ok()) << answer.text;
  const json presets = json::parse(answer.text);
  ASSERT_EQ(presets.size(), 3u);
  const char* const labels[] = {"宽松", "平衡", "严格"};
  const int counts[] = {1, 1, 1};  // 6 times is 爆量 for every preset, announced once
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(labels[k]);
    EXPECT_EQ(presets[k]["label"], labels[k]);
    EXPECT_EQ(presets[k]["total"], counts[k]);
    ASSERT_EQ(presets[k]["stocks"].size(), 2u);
    // A stock without alerts is still listed, in the order asked. Its 3000 lots at the opening
    // raise no alert either.
    EXPECT_EQ(presets[k]["stocks"][1], json::parse(R"({"code":"600102","count":0,"alerts":[]})"));
  }
  // Index 1 is balanced. The alert is priced at 10.0, and 5, 15 and 30 minutes later the price is
  // 10.05, hence 0.5 each time. The entries stop at 11:30, so there is no move to the close.
  EXPECT_EQ(presets[1]["stocks"][0]["alerts"],
            json::parse(R"([{"time":"10:20","level":"L3","level_label":"爆量","score":30.0,
                           "reasons":["爆量：10:20 成交量是平时的 6 倍，可能有大资金进场"],
                           "outcomes":{"alert_price":10.0,"move_5":0.5,"move_15":0.5,"move_30":0.5,"move_close":null}}])"));
  // How each preset's alerts fared: counted, but one move gives no rate and no mean.
  EXPECT_EQ(presets[1]["outcomes"]["count"], 1);
  EXPECT_EQ(presets[1]["outcomes"]["horizons"]["move_15"],
            json::parse(R"({"samples":1,"hits":1,"hit_rate":null,"mean_move":null})"));
  // A null move is not a sample, so it cannot drag a rate or a mean down.
  EXPECT_EQ(presets[1]["outcomes"]["horizons"]["move_close"]["samples"], 0);
  // The thresholds come back under the same names the arguments use; index 2 is strict.
  EXPECT_EQ(presets[2]["thresholds"]["volumeRatioHigh"], 6.0);

  minute_raw_ = "<html>busy</html>";
  answer = run("replay_sensitivity", R"({"codes": ["600101"], "presets": ["balanced"]})");
  ASSERT_TRUE(answer.ok()) << answer.text;
  // The command as a whole succeeds and the failure sits with the stock, so one unreadable stock
  // does not cost the others their results.
  const json failed = json::parse(answer.text)[0]["stocks"][0];
  EXPECT_EQ(failed["code"], "600101");
  EXPECT_EQ(failed["error"].get<std::string>().rfind("解析腾讯分时失败: ", 0), 0u) << failed.dump();
}

// 600103 closed at 10.00 yesterday and runs to its limit 11.00 at 10:00, held to 11:30, with
// heavy minutes while sealed. A new listing of the same minutes (named "N…") has no limit.
TEST_F(AnalysisCommands, ReplaySensitivityKeepsASealedStockQuietUnlessItHasNoLimit) {
  json entries = json::array();
  double total = 0;
  for (int minute = 570; minute <= 690; ++minute) {
    // Minutes 610 and 650 are 10:10 and 10:50. Their 800 lots are 8 times the usual 100, plenty
    // for an alert if the stock were not sealed.
    total += minute == 570 ? 3000 : minute == 610 || minute == 650 ? 800 : 100;
    char buf[96];
    // Minute 600 is 10:00, and 11.00 is 10 % above yesterday's 10.00.
    std::snprintf(buf, sizeof buf, "%02d%02d %.2f %.0f %.2f", minute / 60, minute % 60, minute >= 600 ? 11.0 : 10.0,
                  total, total * 1000);
    entries.push_back(buf);
  }
  // Served raw because the qt row has to carry the last price 11.00 and yesterday's close 10.00,
  // from which the limit follows.
  minute_raw_ = json{{"data", {{"sh600103", {{"data", {{"data", entries}}}, {"qt", {{"sh600103", {"1", "x", "600103", "11.00", "10.00"}}}}}}}}}.dump();
  // Returns the alert times of the first stock under the first preset, so the calls below ask for
  // one of each.
  const auto alerts = [&](const char* args) {
    CommandAnswer answer = run("replay_sensitivity", args);
    EXPECT_TRUE(answer.ok()) << answer.text;
    const json presets = json::parse(answer.text);
    std::vector<std::string> out;
    for (const json& a : presets[0]["stocks"][0]["alerts"]) out.push_back(a["time"].get<std::string>());
    return out;
  };
  // Repeats are allowed after 5 minutes instead of 30, so an alert that went on while sealed would
  // show up several times.
  const std::vector<std::string> sealed =
      alerts(R"({"codes": ["600103"], "presets": ["balanced"], "compareInterval": 30, "repeatMinutes": 5})");
  // The same minutes and arguments, with a name added for the code; the name alone must make the
  // difference.
  const std::vector<std::string> unlimited =
      alerts(R"({"codes": ["600103"], "presets": ["balanced"], "compareInterval": 30, "repeatMinutes": 5, "names": ["N新股"]})");
  EXPECT_EQ(sealed, (std::vector<std::string>{"10:00"})) << "announced at the touch, then sealed";
  // The exact number is left open; a failure prints the times.
  EXPECT_GT(unlimited.size(), 3u) << ::testing::PrintToString(unlimited);
  EXPECT_EQ(unlimited.front(), "10:00");
}

}  // namespace
}  // namespace ferrant::lib
