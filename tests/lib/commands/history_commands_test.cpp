// The history commands through the router, against a history database in a temporary folder.
#include <gtest/gtest.h>

#include "history/history_store.h"
#include "lib/command_router.h"
#include "support/temp_dir.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;

// Drives the history commands against a real database file in a temporary folder and compares
// their JSON answers. Each test begins with an empty store that its commands share, so the
// expected counts build on the rows added earlier in the same test. Local alerts enter through
// history_add, files through history_import and another machine's rows through
// history_import_synced, and history_query shows what was kept. One test leaves the store out to
// see how a failed opening is reported.
class HistoryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = history::HistoryStore::open((dir_ / "history.db").string());
    // A fatal failure in SetUp keeps the test body from running without a store.
    ASSERT_TRUE(store) << store.error();
    ctx_.history = std::move(store).value();
  }

  json run(const std::string& command, const json& args) {
    CommandAnswer a = run_command(command, args, ctx_);
    EXPECT_TRUE(a.ok()) << command << ": " << a.text;
    // After a failed command the result is a null json, so the failure is recorded without an
    // exception from parsing an error text.
    return a.ok() ? json::parse(a.text) : json();
  }

  // Declared before ctx_ and so destroyed after it: the store goes before the folder that holds
  // its file.
  testing::TempDir dir_;
  CommandContext ctx_{};
};

TEST_F(HistoryCommands, AreAddedQueriedCountedExportedImportedAndCleared) {
  const std::int64_t jan5 = 1767580200000;  // 2026-01-05 10:30 China time
  // Just the code, level, time and key vary, which leaves the key to tell alerts of one stock
  // apart.
  auto add = [&](const char* code, const char* level, std::int64_t at, const char* key) {
    return run("history_add", {{"detectTime", "2026/1/5 10:30:00"}, {"name", "贵州茅台"}, {"code", code}, {"alertTime", "10:32"},
                               {"score", 67.5}, {"volRatio", 5.2}, {"level", level}, {"levelLabel", "爆量"}, {"direction", "UP"},
                               {"reasons", "放量 | 上攻"}, {"key", key}, {"detectAt", at}});
  };
  EXPECT_EQ(add("600519", "L3", jan5, "10:32-67.5-L3")["added"], true);
  // The same code and key five seconds later is the same alert; a different detectAt does not make
  // it a new row.
  EXPECT_EQ(add("600519", "L3", jan5 + 5000, "10:32-67.5-L3")["added"], false);
  // 86'400'000 ms is one day, so this row falls on 6 January. With the next one the store holds
  // three rows, two of them for 600519.
  add("600519", "L1", jan5 + 86'400'000, "10:40-50-L1");
  add("000001", "L2", jan5, "10:32-60-L2");

  // Both bounds name the same day and are inclusive, so one of the two 600519 rows matches.
  json page = run("history_query", {{"code", "600519"}, {"from", "2026-01-05"}, {"to", "2026-01-05"}, {"pageSize", 10}});
  EXPECT_EQ(page["total"], 1);
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["page_size"], 10);
  EXPECT_EQ(page["rows"][0]["detect_at"], jan5);
  EXPECT_EQ(page["rows"][0]["key"], "10:32-67.5-L3");
  EXPECT_EQ(run("history_query", {{"level", "L2"}})["total"], 1);
  // Three rows in pages of two leave one for the second page.
  EXPECT_EQ(run("history_query", {{"page", 2}, {"pageSize", 2}})["rows"].size(), 1u);

  // The stock has rows on two days but three entries come back, so days without an alert are
  // listed too.
  json days = run("history_stock_days", {{"code", "600519"}, {"days", 3}});
  EXPECT_EQ(days["code"], "600519");
  EXPECT_EQ(days["days"].size(), 3u);

  std::string chosen;
  // Takes the place of the save dialog. It reads chosen by reference, so the empty string means
  // cancelled now and the path set below is used for the second export.
  ctx_.choose_save_path = [&](const std::string& name, const std::string&) {
    EXPECT_EQ(name.rfind("预警历史-600519-", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".csv");
    return chosen;
  };
  EXPECT_EQ(run("history_export", {{"code", "600519"}}), json({{"path", nullptr}, {"rows", 0}})) << "cancelled";
  chosen = (dir_ / "out.csv").string();
  // The page argument does not cut the export: both rows of the stock are written.
  EXPECT_EQ(run("history_export", {{"code", "600519"}, {"page", 1}}), json({{"path", chosen}, {"rows", 2}}));
  // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of the Chinese
  // text.
  EXPECT_EQ(testing::read_file(chosen).substr(0, 3), "\xEF\xBB\xBF");

  json rows = json::array({{{"detectTime", "2026/1/4 09:45:00"}, {"name", "平安银行"}, {"code", "000001"}, {"alertTime", "09:45"},
                            {"score", 55}, {"volRatio", 2.5}, {"level", "L1"}, {"levelLabel", "温和放量"}, {"direction", "DOWN"},
                            {"reasons", "-"}},
                           {{"name", "没有代码"}}});
  // The second row has no code and is passed over, so one is imported.
  EXPECT_EQ(run("history_import", {{"rows", rows}}), json({{"imported", 1}}));
  // Repeating the import answers null rather than 0 and adds nothing: the total below is the three
  // added rows plus this one.
  EXPECT_EQ(run("history_import", {{"rows", rows}}), json({{"imported", nullptr}}));
  EXPECT_EQ(run("history_query", json::object())["total"], 4);
  EXPECT_EQ(run("history_clear", json::object()), json({{"removed", 4}}));
}

TEST_F(HistoryCommands, OtherMachinesRowsAreStoredOncePerIdWithTheirOwnTime) {
  const std::int64_t jan5 = 1767580200000;  // 2026-01-05 10:30 China time
  // A row as the other machine posted it: its local detectTime (another time zone) and `at`.
  auto row = [&](const char* id, const char* code, json score, std::int64_t at) {
    return json{{"id", id}, {"at", at}, {"detectTime", "2026-01-04 21:30:00"}, {"name", "贵州茅台"}, {"code", code},
                {"alertTime", "10:32"}, {"score", score}, {"level", "L3"}, {"levelLabel", "爆量"}, {"direction", "UP"},
                {"reasons", "放量"}};
  };
  // Seen here too: the same stock, minute, score and level as an alert of this machine.
  run("history_add", {{"code", "600519"}, {"alertTime", "10:32"}, {"score", 67.5}, {"level", "L3"}, {"key", "10:32-67.5-L3"},
                      {"detectAt", jan5 + 2000}});
  // The first three rows are usable. The empty id, the id with a space, the row with nothing but
  // an id and the plain string are neither stored nor counted as duplicates.
  json rows = json::array({row("a|1", "600519", 67.5, jan5),
                           row("a|2", "000001", nullptr, jan5 + 1000),  // no score: no alert key to match it by
                           row("a|3", "300750", 80, jan5 + 2000),
                           row("", "002594", 80, jan5), row("a|bad id", "002594", 80, jan5), {{"id", "a|4"}}, "junk"});
  // a|1 is a duplicate of the local alert although their times differ by two seconds; a|2 and a|3
  // are new.
  EXPECT_EQ(run("history_import_synced", {{"rows", rows}}), json({{"stored", 2}, {"duplicates", 1}}));
  // Now all three ids are known, including a|1, which never became a row of its own.
  EXPECT_EQ(run("history_import_synced", {{"rows", rows}}), json({{"stored", 0}, {"duplicates", 3}}));

  json page = run("history_query", json::object());
  ASSERT_EQ(page["total"], 3);
  // Rows come newest first. 000001 at one second past is older than the other two at two seconds
  // past, so it is last.
  EXPECT_EQ(page["rows"][2]["code"], "000001");
  EXPECT_EQ(page["rows"][2]["detect_at"], jan5 + 1000);
  // The imported rows' detectTime text says 4 January, yet the range for the 5th finds them,
  // because `at` decides the day.
  EXPECT_EQ(run("history_query", {{"from", "2026-01-05"}, {"to", "2026-01-05"}})["total"], 3);

  // Cleared here, they do not come back with the next fetch.
  run("history_clear", json::object());
  // The ids outlive the rows. a|1 still counts as a duplicate even though the local alert it
  // matched was cleared as well.
  EXPECT_EQ(run("history_import_synced", {{"rows", rows}}), json({{"stored", 0}, {"duplicates", 3}}));
  EXPECT_EQ(run_command("history_import_synced", {{"rows", "x"}}, ctx_).text,
            "invalid args `rows` for command `history_import_synced`: invalid type: string \"x\", expected a sequence");
}

TEST(HistoryCommandsWithoutAStore, SayWhyItCouldNotBeOpened) {
  CommandContext ctx{};
  // With no store in the context, the command puts this text behind its own prefix.
  ctx.history_error = "unable to open database file";
  EXPECT_EQ(run_command("history_query", json::object(), ctx).text, "读取预警历史失败: unable to open database file");
}

}  // namespace
}  // namespace ferrant::lib
