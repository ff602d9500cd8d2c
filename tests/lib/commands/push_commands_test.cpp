// The push and history commands through the router, against the simulator's push receiver and a
// history database in a temporary folder.
#include <gtest/gtest.h>

#include <future>

#include "lib/command_router.h"
#include "lib/task_pool.h"
#include "push/push_receiver.h"
#include "push/push_store.h"
#include "support/black_hole.h"
#include "support/temp_dir.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;

class PushCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(receiver_.base().empty());
    push::PushService::Options o;
    o.config_path = push::push_config_path(dir_.path().string());
    o.scheduler.digest_linger_ms = 100;
    ctx_.push = std::make_shared<push::PushService>(std::move(o));
    auto store = history::HistoryStore::open((dir_ / "history.db").string());
    ASSERT_TRUE(store) << store.error();
    ctx_.history = std::move(store).value();
  }

  json run(const std::string& command, const json& args) {
    CommandAnswer a = run_command(command, args, ctx_);
    EXPECT_TRUE(a.ok()) << command << ": " << a.text;
    return a.ok() ? json::parse(a.text) : json();
  }
  std::string fail(const std::string& command, const json& args) {
    CommandAnswer a = run_command(command, args, ctx_);
    EXPECT_EQ(a.kind, CommandAnswer::Kind::error) << a.text;
    return a.text;
  }

  testing::TempDir dir_;
  testing::PushReceiver receiver_;
  CommandContext ctx_{};
};

TEST_F(PushCommands, ChannelsAreSavedMaskedTestedPushedAndDeleted) {
  const std::string token = "tokenabcdef0123456789";
  json saved = run("save_push_channel", {{"kind", "dingtalk"}, {"name", "交易群"}, {"minLevel", "L2"},
                                         {"url", receiver_.base() + "/push/dingtalk/robot/send?access_token=" + token},
                                         {"secret", "SECtidewell-demo"}, {"codes", {"600519"}}});
  const std::string id = saved["id"];
  EXPECT_EQ(saved["secret"], "••••demo");
  EXPECT_EQ(saved["label"], "钉钉");
  EXPECT_EQ(saved["codes"], json({"600519"}));

  const std::string listed = run_command("push_channels", json::object(), ctx_).text;
  EXPECT_EQ(listed.find(token), std::string::npos) << listed;
  EXPECT_EQ(listed.find("SECtidewell"), std::string::npos) << listed;

  json tested = run("test_push_channel", {{"id", id}});
  EXPECT_EQ(tested, json({{"delivered", true}, {"http_status", 200}, {"code", "0"}, {"answer", "ok"}}));
  EXPECT_EQ(receiver_.wait_for(1)[0]["text"], "Tidewell 测试消息");

  EXPECT_EQ(run("push_alert", {{"key", "10:32-67.5-L3"}, {"code", "600519"}, {"name", "贵州茅台"}, {"level", "L3"},
                               {"levelLabel", "爆量"}, {"alertTime", "10:32"}, {"score", 67.5}, {"volRatio", 5.2}}),
            json({{"channels", 1}}));
  EXPECT_EQ(run("push_alert", {{"key", "10:33-40-L1"}, {"code", "600519"}, {"level", "L1"}}), json({{"channels", 0}}))
      << "below the channel's lowest level";
  json got = receiver_.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]["sign"], "ok");
  for (int i = 0; i < 100 && run("push_log", json::object()).size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  json log = run("push_log", json::object());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["keys"], json({"10:32-67.5-L3"}));
  EXPECT_EQ(log[0]["outcome"], "sent");

  // A bot whose secret is not the one the service expects answers with its own code.
  run("save_push_channel", {{"id", id}, {"secret", "SECwrong"}});
  EXPECT_EQ(fail("test_push_channel", {{"id", id}}), "推送测试失败: 310000 sign not match");

  EXPECT_EQ(fail("save_push_channel", {{"kind", "bark"}}), "保存推送通道失败: 缺少设备 Key");
  EXPECT_EQ(fail("test_push_channel", {{"id", "ch-nope"}}), "推送测试失败: 没有这个推送通道");
  EXPECT_EQ(run("delete_push_channel", {{"id", id}}), json({{"deleted", true}}));
  EXPECT_EQ(run("delete_push_channel", {{"id", id}}), json({{"deleted", false}}));
}

TEST_F(PushCommands, HistoryIsAddedQueriedCountedExportedImportedAndCleared) {
  const std::int64_t jan5 = 1767580200000;  // 2026-01-05 10:30 China time
  auto add = [&](const char* code, const char* level, std::int64_t at, const char* key) {
    return run("history_add", {{"detectTime", "2026/1/5 10:30:00"}, {"name", "贵州茅台"}, {"code", code}, {"alertTime", "10:32"},
                               {"score", 67.5}, {"volRatio", 5.2}, {"level", level}, {"levelLabel", "爆量"}, {"direction", "UP"},
                               {"reasons", "放量 | 上攻"}, {"key", key}, {"detectAt", at}});
  };
  EXPECT_EQ(add("600519", "L3", jan5, "10:32-67.5-L3")["added"], true);
  EXPECT_EQ(add("600519", "L3", jan5 + 5000, "10:32-67.5-L3")["added"], false);
  add("600519", "L1", jan5 + 86'400'000, "10:40-50-L1");
  add("000001", "L2", jan5, "10:32-60-L2");

  json page = run("history_query", {{"code", "600519"}, {"from", "2026-01-05"}, {"to", "2026-01-05"}, {"pageSize", 10}});
  EXPECT_EQ(page["total"], 1);
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["page_size"], 10);
  EXPECT_EQ(page["rows"][0]["detect_at"], jan5);
  EXPECT_EQ(page["rows"][0]["key"], "10:32-67.5-L3");
  EXPECT_EQ(run("history_query", {{"level", "L2"}})["total"], 1);
  EXPECT_EQ(run("history_query", {{"page", 2}, {"pageSize", 2}})["rows"].size(), 1u);

  json days = run("history_stock_days", {{"code", "600519"}, {"days", 3}});
  EXPECT_EQ(days["code"], "600519");
  EXPECT_EQ(days["days"].size(), 3u);

  std::string chosen;
  ctx_.choose_save_path = [&](const std::string& name, const std::string&) {
    EXPECT_EQ(name.rfind("预警历史-600519-", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".csv");
    return chosen;
  };
  EXPECT_EQ(run("history_export", {{"code", "600519"}}), json({{"path", nullptr}, {"rows", 0}})) << "cancelled";
  chosen = (dir_ / "out.csv").string();
  EXPECT_EQ(run("history_export", {{"code", "600519"}, {"page", 1}}), json({{"path", chosen}, {"rows", 2}}));
  EXPECT_EQ(testing::read_file(chosen).substr(0, 3), "\xEF\xBB\xBF");

  json rows = json::array({{{"detectTime", "2026/1/4 09:45:00"}, {"name", "平安银行"}, {"code", "000001"}, {"alertTime", "09:45"},
                            {"score", 55}, {"volRatio", 2.5}, {"level", "L1"}, {"levelLabel", "温和放量"}, {"direction", "DOWN"},
                            {"reasons", "-"}},
                           {{"name", "没有代码"}}});
  EXPECT_EQ(run("history_import", {{"rows", rows}}), json({{"imported", 1}}));
  EXPECT_EQ(run("history_import", {{"rows", rows}}), json({{"imported", nullptr}}));
  EXPECT_EQ(run("history_query", json::object())["total"], 4);
  EXPECT_EQ(run("history_clear", json::object()), json({{"removed", 4}}));
}

TEST(PushCommandsWithoutServices, SayWhatIsMissing) {
  CommandContext ctx{};
  ctx.history_error = "unable to open database file";
  EXPECT_EQ(run_command("push_channels", json::object(), ctx).text, "读取推送通道失败: 推送服务未启动");
  EXPECT_EQ(run_command("push_alert", {{"key", "k"}, {"code", "1"}}, ctx).text, "推送预警失败: 推送服务未启动");
  EXPECT_EQ(run_command("history_query", json::object(), ctx).text, "读取预警历史失败: unable to open database file");
}

// The app runs every command on a small pool; a bot that takes requests and never answers must
// not take any of its threads.
TEST(PushCommandsConcurrency, CommandsAnswerWhileAChannelNeverDoes) {
  testing::BlackHole hole;
  ASSERT_FALSE(hole.base().empty());
  testing::TempDir dir;
  CommandContext ctx{};
  push::PushService::Options o;
  o.config_path = push::push_config_path(dir.path().string());
  o.send_timeout_ms = 10 * 60 * 1000;
  ctx.push = std::make_shared<push::PushService>(std::move(o));
  ASSERT_TRUE(run_command("save_push_channel", {{"kind", "wecom"}, {"url", hole.base() + "/send?key=k0123456789"}}, ctx).ok());

  TaskPool pool(2);
  auto submit = [&pool, &ctx](const std::string& command, json args) {
    auto done = std::make_shared<std::promise<CommandAnswer>>();
    pool.submit([&ctx, done, command, args] { done->set_value(run_command(command, args, ctx)); });
    return done->get_future();
  };
  std::vector<std::future<CommandAnswer>> answers;
  for (int i = 0; i < 10; ++i)
    answers.push_back(submit("push_alert", {{"key", "10:3" + std::to_string(i) + "-60-L3"}, {"code", "60000" + std::to_string(i)},
                                            {"level", "L3"}, {"alertTime", "10:3" + std::to_string(i)}}));
  for (int i = 0; i < 500 && hole.connections() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(hole.connections(), 1) << "the push is out and hanging";
  for (int i = 0; i < 10; ++i) answers.push_back(submit(i % 2 ? "push_log" : "push_channels", json::object()));
  for (auto& a : answers) {
    ASSERT_EQ(a.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a command waited for the push";
    EXPECT_TRUE(a.get().ok());
  }
  ctx.push->stop(std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace ferrant::lib
