#include "lib/command_router.h"

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "api/quote_test_server.h"
#include "engine/track.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;

struct MismatchCase {
  const char* name;
  const char* command;
  const char* args;
  const char* want;  // the whole error text
};

void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.name; }

class ArgumentMismatch : public ::testing::TestWithParam<MismatchCase> {};

// Every decoding failure answers the argument error, whatever the command body would do.
TEST_P(ArgumentMismatch, AnswersTheArgumentError) {
  const MismatchCase& c = GetParam();
  CommandContext ctx{};
  CommandAnswer answer = run_command(c.command, json::parse(c.args), ctx);
  EXPECT_EQ(answer.kind, CommandAnswer::Kind::error);
  EXPECT_EQ(answer.text, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    AllCommands, ArgumentMismatch,
    ::testing::Values(
        MismatchCase{"SearchEmpty", "search_stocks", "{}",
                     "invalid args `keyword` for command `search_stocks`: command search_stocks missing required key keyword"},
        MismatchCase{"SearchNullKeyword", "search_stocks", R"({"keyword": null})",
                     "invalid args `keyword` for command `search_stocks`: command search_stocks missing required key keyword"},
        MismatchCase{"SearchNumberKeyword", "search_stocks", R"({"keyword": 600519})",
                     "invalid args `keyword` for command `search_stocks`: invalid type: integer `600519`, expected a string"},
        MismatchCase{"SearchLimitText", "search_stocks", R"({"keyword": "a", "limit": "20"})",
                     "invalid args `limit` for command `search_stocks`: invalid type: string \"20\", expected usize"},
        MismatchCase{"SearchLimitNegative", "search_stocks", R"({"keyword": "a", "limit": -3})",
                     "invalid args `limit` for command `search_stocks`: invalid value: integer `-3`, expected usize"},
        MismatchCase{"AnalyzeMissingCode", "analyze_stock", R"({"name": "x"})",
                     "invalid args `code` for command `analyze_stock`: command analyze_stock missing required key code"},
        MismatchCase{"AnalyzeNameNumber", "analyze_stock", R"({"code": "600519", "name": 1})",
                     "invalid args `name` for command `analyze_stock`: invalid type: integer `1`, expected a string"},
        MismatchCase{"AnalyzeThresholdText", "analyze_stock", R"({"code": "1", "scoreThreshold": "60"})",
                     "invalid args `scoreThreshold` for command `analyze_stock`: invalid type: string \"60\", expected f64"},
        MismatchCase{"AnalyzeConfirmFraction", "analyze_stock", R"({"code": "1", "confirmWindow": 2.5})",
                     "invalid args `confirmWindow` for command `analyze_stock`: invalid type: floating point `2.5`, expected usize"},
        MismatchCase{"AnalyzeTopBoolean", "analyze_stock", R"({"code": "1", "top": true})",
                     "invalid args `top` for command `analyze_stock`: invalid type: boolean `true`, expected usize"},
        MismatchCase{"AnalyzeLevelArray", "analyze_stock", R"({"code": "1", "levelL2": [2]})",
                     "invalid args `levelL2` for command `analyze_stock`: invalid type: sequence, expected f64"},
        MismatchCase{"AnalyzePresetObject", "analyze_stock", R"({"code": "1", "preset": {}})",
                     "invalid args `preset` for command `analyze_stock`: invalid type: map, expected a string"},
        MismatchCase{"DetectIntervalText", "detect_track", R"({"code": "600519", "compareInterval": "5"})",
                     "invalid args `compareInterval` for command `detect_track`: invalid type: string \"5\", expected i64"},
        MismatchCase{"DetectIntervalFraction", "detect_track", R"({"code": "600519", "compareInterval": 5.5})",
                     "invalid args `compareInterval` for command `detect_track`: invalid type: floating point `5.5`, expected i64"},
        MismatchCase{"DetectIntervalTooLarge", "detect_track", R"({"code": "1", "compareInterval": 9223372036854775808})",
                     "invalid args `compareInterval` for command `detect_track`: invalid value: integer `9223372036854775808`, expected i64"},
        MismatchCase{"DetectCodeMissing", "detect_track", R"({"compareInterval": 5})",
                     "invalid args `code` for command `detect_track`: command detect_track missing required key code"},
        MismatchCase{"PickUniverseFraction", "auto_pick", R"({"universeLimit": 12.5})",
                     "invalid args `universeLimit` for command `auto_pick`: invalid type: floating point `12.5`, expected usize"},
        MismatchCase{"PickTopNegative", "auto_pick", R"({"pickTop": -1})",
                     "invalid args `pickTop` for command `auto_pick`: invalid value: integer `-1`, expected usize"},
        MismatchCase{"PickSpikeText", "auto_pick", R"({"majorSpikeRatio": "3"})",
                     "invalid args `majorSpikeRatio` for command `auto_pick`: invalid type: string \"3\", expected f64"},
        MismatchCase{"PickLevelL3Boolean", "auto_pick", R"({"levelL3": false})",
                     "invalid args `levelL3` for command `auto_pick`: invalid type: boolean `false`, expected f64"},
        MismatchCase{"SavePushEnabledText", "save_push_channel", R"({"enabled": "yes"})",
                     "invalid args `enabled` for command `save_push_channel`: invalid type: string \"yes\", expected a boolean"},
        MismatchCase{"SavePushCodesText", "save_push_channel", R"({"codes": "600519"})",
                     "invalid args `codes` for command `save_push_channel`: invalid type: string \"600519\", expected a sequence"},
        MismatchCase{"SavePushToNumber", "save_push_channel", R"({"to": ["a@b.cn", 1]})",
                     "invalid args `to` for command `save_push_channel`: invalid type: integer `1`, expected a string"},
        MismatchCase{"DeletePushMissingId", "delete_push_channel", "{}",
                     "invalid args `id` for command `delete_push_channel`: command delete_push_channel missing required key id"},
        MismatchCase{"PushAlertMissingKey", "push_alert", R"({"code": "600519"})",
                     "invalid args `key` for command `push_alert`: command push_alert missing required key key"},
        MismatchCase{"PushAlertReasonsText", "push_alert", R"({"key": "k", "code": "1", "reasons": "放量"})",
                     "invalid args `reasons` for command `push_alert`: invalid type: string \"放量\", expected a sequence"},
        MismatchCase{"HistoryAddTimeText", "history_add", R"({"code": "1", "detectAt": "now"})",
                     "invalid args `detectAt` for command `history_add`: invalid type: string \"now\", expected i64"},
        MismatchCase{"HistoryQueryNoSuchDay", "history_query", R"({"from": "2026-02-30"})",
                     "invalid args `from` for command `history_query`: invalid value: string \"2026-02-30\", expected a date YYYY-MM-DD"},
        MismatchCase{"HistoryExportDateNumber", "history_export", R"({"to": 20260105})",
                     "invalid args `to` for command `history_export`: invalid type: integer `20260105`, expected a string"},
        MismatchCase{"HistoryImportRowsMap", "history_import", R"({"rows": {}})",
                     "invalid args `rows` for command `history_import`: invalid type: map, expected a sequence"},
        MismatchCase{"HistoryDaysMissingCode", "history_stock_days", R"({"days": 30})",
                     "invalid args `code` for command `history_stock_days`: command history_stock_days missing required key code"}),
    [](const ::testing::TestParamInfo<MismatchCase>& info) { return std::string(info.param.name); });

// Every key of the decoding table with every JSON type it does not accept: each answers the
// argument error for that key and runs nothing (no request reaches any service, no event is sent).
struct ArgumentSlot {
  const char* command;
  const char* key;
  const char* type;       // the reader's word for what the key takes
  const char* required;   // the command's required key and a valid value, set beside the bad one
};

struct WrongValue {
  const char* json;
  const char* found;  // the reader's description of the value
};

// The reader's reason for `value` at a key of `type`: a negative integer is of the right type for
// an unsigned key but out of its range, anything else is of the wrong type.
std::string expected_reason(const WrongValue& value, const std::string& type) {
  const bool negative_for_unsigned = type == "usize" && value.json[0] == '-';
  return std::string(negative_for_unsigned ? "invalid value: " : "invalid type: ") + value.found + ", expected " + type;
}

bool accepts(const std::string& type, const std::string& json_value) {
  const json v = json::parse(json_value);
  if (type == "a string") return v.is_string();
  if (type == "f64") return v.is_number();
  if (type == "usize") return v.is_number_unsigned();
  if (type == "a sequence") return v.is_array();  // its elements are checked by get_quotes' own test
  return v.is_number_integer();  // i64; the values below stay in its range
}

TEST(CommandSurface, EveryTypeMismatchAnswersTheArgumentErrorAndRunsNothing) {
  testing::QuoteTestServer server;
  CommandContext ctx{};
  ctx.settings.quote = server.settings(2000);
  ctx.settings.update_endpoint = server.base() + "/updates/latest.json";
  int events = 0;
  ctx.emit = [&](const std::string&, const nlohmann::ordered_json&) { ++events; };

  const std::vector<ArgumentSlot> slots{
      {"search_stocks", "keyword", "a string", nullptr},
      {"search_stocks", "limit", "usize", "keyword"},
      {"analyze_stock", "code", "a string", nullptr},
      {"analyze_stock", "name", "a string", "code"},
      {"analyze_stock", "preset", "a string", "code"},
      {"analyze_stock", "scoreThreshold", "f64", "code"},
      {"analyze_stock", "majorSpikeRatio", "f64", "code"},
      {"analyze_stock", "confirmWindow", "usize", "code"},
      {"analyze_stock", "top", "usize", "code"},
      {"analyze_stock", "levelL1", "f64", "code"},
      {"analyze_stock", "levelL2", "f64", "code"},
      {"analyze_stock", "levelL3", "f64", "code"},
      {"detect_track", "code", "a string", nullptr},
      {"detect_track", "name", "a string", "code"},
      {"detect_track", "compareInterval", "i64", "code"},
      {"auto_pick", "preset", "a string", nullptr},
      {"auto_pick", "scoreThreshold", "f64", nullptr},
      {"auto_pick", "majorSpikeRatio", "f64", nullptr},
      {"auto_pick", "confirmWindow", "usize", nullptr},
      {"auto_pick", "universeLimit", "usize", nullptr},
      {"auto_pick", "pickTop", "usize", nullptr},
      {"auto_pick", "levelL1", "f64", nullptr},
      {"auto_pick", "levelL2", "f64", nullptr},
      {"auto_pick", "levelL3", "f64", nullptr},
      {"get_quotes", "codes", "a sequence", nullptr},
      {"market_status", "at", "a string", nullptr},
      {"market_status", "dataDate", "a string", nullptr},
  };
  const std::vector<WrongValue> values{
      {R"("5")", R"(string "5")"}, {"5", "integer `5`"},       {"-7", "integer `-7`"},
      {"2.5", "floating point `2.5`"}, {"true", "boolean `true`"}, {"[1]", "sequence"},
      {R"({"a":1})", "map"},
  };

  int mismatches = 0;
  for (const ArgumentSlot& slot : slots) {
    for (const WrongValue& value : values) {
      if (accepts(slot.type, value.json)) continue;
      SCOPED_TRACE(std::string(slot.command) + " " + slot.key + "=" + value.json);
      json args = json::object();
      if (slot.required) args[slot.required] = "600519";
      args[slot.key] = json::parse(value.json);
      CommandAnswer answer = run_command(slot.command, args, ctx);
      EXPECT_EQ(answer.kind, CommandAnswer::Kind::error);
      EXPECT_EQ(answer.text, "invalid args `" + std::string(slot.key) + "` for command `" + slot.command +
                                 "`: " + expected_reason(value, slot.type));
      ++mismatches;
    }
  }
  EXPECT_GT(mismatches, 100);  // the table was walked, not skipped by `accepts`
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(events, 0);

  // The same context does reach the server once the arguments decode, so silence above means
  // the bodies did not run.
  run_command("search_stocks", {{"keyword", "600519"}}, ctx);
  EXPECT_FALSE(server.requests().empty());
}

// The monitor's detect_track calls for one code may overlap (a slow answer, then the next
// cycle). Every answer carries a new last price, so every call stores a snapshot into the
// process's store: concurrent calls must all answer, and the history stays within its cap.
TEST(DetectTrackConcurrency, OneCodeFromManyThreadsStaysWithinTheCap) {
  const std::string code = "699417";  // used by no other test: the store lives as long as the process
  std::atomic<int> served{0};
  httplib::Server server;
  server.set_tcp_nodelay(true);  // answers on a reused connection would wait for delayed ACKs
  server.Get("/appstock/app/minute/query", [&](const httplib::Request&, httplib::Response& res) {
    const int n = ++served;
    json entries = json::array();
    for (int i = 0; i < 12; ++i) {
      char entry[64];
      const double price = i == 11 ? 10.0 + 0.01 * n : 10.0;
      std::snprintf(entry, sizeof entry, "09%02d %.2f %d %d.00", 30 + i, price, (i + 1) * 100, (i + 1) * 1000);
      entries.push_back(entry);
    }
    res.set_content(json{{"data", {{"sh" + code, {{"data", {{"data", entries}}}}}}}}.dump(), "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  for (int i = 0; i < 2000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  CommandContext ctx{};
  ctx.settings.quote.tx_minute_base = "http://127.0.0.1:" + std::to_string(port);
  ctx.settings.quote.timeout_ms = 5000;
  const json args = {{"code", code}, {"compareInterval", 5}};
  constexpr int kThreads = 8, kCallsEach = 25;
  std::atomic<int> answered{0};
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      CommandContext own = ctx;
      for (int i = 0; i < kCallsEach; ++i) {
        CommandAnswer a = run_command("detect_track", args, own);
        if (a.ok()) ++answered;
        else failures[t] = a.text;
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  EXPECT_EQ(answered, kThreads * kCallsEach);
  const std::size_t after_overlap = engine::process_track_store().history(code).size();
  EXPECT_GE(after_overlap, 1u);
  EXPECT_LE(after_overlap, engine::kTrackHistoryCap);

  // One after another, every call adds its snapshot: past the cap the oldest go.
  for (int i = 0; i < 130; ++i) ASSERT_TRUE(run_command("detect_track", args, ctx).ok());
  std::vector<engine::TrackSnapshot> history = engine::process_track_store().history(code);
  EXPECT_EQ(history.size(), engine::kTrackHistoryCap);
  EXPECT_NEAR(history.back().price, 10.0 + 0.01 * served, 1e-9);
  api::drop_idle_connections();  // the server would wait for the kept connections to time out
  server.stop();
  listener.join();
}

TEST(CommandRouter, UnknownCommandIsRejectedWithoutRunningAnything) {
  CommandContext ctx{};
  CommandAnswer answer = run_command("search", json::object(), ctx);
  EXPECT_EQ(answer.kind, CommandAnswer::Kind::unknown_command);
  EXPECT_NE(answer.text.find("search"), std::string::npos);
  EXPECT_EQ(run_command("Search_Stocks", json::object(), ctx).kind, CommandAnswer::Kind::unknown_command);
}

// New commands join the list after these six; every name is there once.
TEST(CommandRouter, ListsTheCommandsInTableOrder) {
  const std::vector<std::string_view> first{"search_stocks", "analyze_stock", "detect_track",
                                            "auto_pick",     "check_for_updates", "install_latest_update"};
  const std::vector<std::string_view> names = command_names();
  ASSERT_GE(names.size(), first.size());
  EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.begin() + first.size()), first);
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
}

}  // namespace
}  // namespace ferrant::lib
