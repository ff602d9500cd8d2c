// The push commands through the router, against the simulator's push receiver.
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

// Routing from another machine: a channel here keeps its address and keys; one this machine does
// not have arrives without them and sends nothing until they are entered here.
TEST_F(PushCommands, RoutingFromAnotherMachineNeverCarriesKeysAndAKeylessChannelSendsNothing) {
  const std::string hook = receiver_.base() + "/push/dingtalk/robot/send?access_token=tokenabcdef0123456789";
  const std::string here = run("save_push_channel", {{"kind", "dingtalk"}, {"name", "交易群"}, {"url", hook}})["id"];
  const std::string away = "ch-0123456789ab";
  const json routes = json::array({
      {{"id", here}, {"kind", "wecom"}, {"name", "交易群（夜）"}, {"minLevel", "L3"}, {"enabled", true},
       {"codes", {"600519"}}, {"url", "https://example.com/x"}, {"secret", "SECx"}},
      {{"id", away}, {"kind", "wecom"}, {"name", "家里"}, {"minLevel", "L2"}, {"quietStart", "22:00"}, {"quietEnd", "07:00"},
       {"url", "https://example.com/y"}},
      {{"id", "ch-unknownkind"}, {"kind", "pager"}},
      {{"id", "ch-badquiet"}, {"kind", "bark"}, {"quietStart", "25:00"}, {"quietEnd", "01:00"}},
      {{"id", "../../etc"}, {"kind", "bark"}},
      "junk"});
  json answer = run("sync_push_channels", {{"channels", routes}});
  EXPECT_EQ(answer["skipped"], json({"ch-unknownkind", "ch-badquiet"}));
  ASSERT_EQ(answer["channels"].size(), 2u);
  json mine = answer["channels"][0], theirs = answer["channels"][1];
  EXPECT_EQ(mine["kind"], "dingtalk") << "a stored channel keeps its kind";
  EXPECT_EQ(mine["name"], "交易群（夜）");
  EXPECT_EQ(mine["min_level"], "L3");
  EXPECT_EQ(mine["codes"], json({"600519"}));
  EXPECT_EQ(mine["needs_key"], false);
  EXPECT_EQ(mine["secret"], "") << "no secret from elsewhere";
  EXPECT_EQ(theirs["id"], away);
  EXPECT_EQ(theirs["min_level"], "L2");
  EXPECT_EQ(theirs["quiet_end"], "07:00");
  EXPECT_EQ(theirs["url"], "");
  EXPECT_EQ(theirs["needs_key"], true);
  // The stored address was kept: the channel still reaches its bot.
  EXPECT_EQ(run("test_push_channel", {{"id", here}})["delivered"], true);
  receiver_.wait_for(1);

  const json alert = {{"key", "10:32-67.5-L3"}, {"code", "600519"}, {"name", "贵州茅台"}, {"level", "L3"}, {"alertTime", "10:32"}};
  EXPECT_EQ(run("push_alert", alert), json({{"channels", 1}})) << "the keyless channel takes no alert";
  EXPECT_EQ(fail("test_push_channel", {{"id", away}}), "推送测试失败: 此电脑未填写密钥");
  // Its key entered here: it sends (outside its quiet hours).
  EXPECT_EQ(run("save_push_channel", {{"id", away}, {"url", receiver_.base() + "/push/wecom/cgi-bin/webhook/send?key=K1234567"},
                                      {"quietStart", ""}, {"quietEnd", ""}})["needs_key"],
            false);
  EXPECT_EQ(run("push_alert", {{"key", "10:40-70-L3"}, {"code", "600519"}, {"level", "L3"}, {"alertTime", "10:40"}}),
            json({{"channels", 2}}));

  answer = run("sync_push_channels", {{"channels", json::array()}, {"removed", {here}}});
  ASSERT_EQ(answer["channels"].size(), 1u);
  EXPECT_EQ(answer["channels"][0]["id"], away);
  EXPECT_EQ(fail("sync_push_channels", {{"removed", "x"}}),
            "invalid args `removed` for command `sync_push_channels`: invalid type: string \"x\", expected a sequence");
}

TEST(PushCommandsWithoutServices, SayWhatIsMissing) {
  CommandContext ctx{};
  EXPECT_EQ(run_command("push_channels", json::object(), ctx).text, "读取推送通道失败: 推送服务未启动");
  EXPECT_EQ(run_command("push_alert", {{"key", "k"}, {"code", "1"}}, ctx).text, "推送预警失败: 推送服务未启动");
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
  const char* const others[] = {"market_status", "push_log", "push_channels"};
  for (int i = 0; i < 12; ++i) answers.push_back(submit(others[i % 3], json::object()));
  for (auto& a : answers) {
    ASSERT_EQ(a.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a command waited for the push";
    EXPECT_TRUE(a.get().ok());
  }
  ctx.push->stop(std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace ferrant::lib
