#include "push/push_service.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "push/push_receiver.h"
#include "push/push_store.h"
#include "support/black_hole.h"
#include "support/temp_dir.h"

namespace ferrant::push {
namespace {

AlertInfo alert(const std::string& code, const std::string& level = "L3") {
  AlertInfo a;
  a.key = "10:32-67.5-" + level;
  a.code = code;
  a.name = "股票" + code;
  a.level = level;
  a.level_label = "爆量";
  a.alert_time = "10:32";
  a.score = 67.5;
  a.vol_ratio = 5.2;
  return a;
}

ChannelEdit dingtalk_at(const std::string& base, const std::string& token) {
  ChannelEdit e;
  e.kind = "dingtalk";
  e.name = "交易群";
  e.url = base + "/push/dingtalk/robot/send?access_token=" + token;
  e.secret = "SECtidewell-demo";
  return e;
}

PushService::Options options(const testing::TempDir& dir, std::vector<std::string>* warnings = nullptr) {
  PushService::Options o;
  o.config_path = push_config_path(dir.path().string());
  o.scheduler.digest_linger_ms = 100;
  o.scheduler.first_retry_ms = 50;
  o.local_minute = [](std::int64_t) { return 10 * 60 + 30; };
  if (warnings) o.warn = [warnings](const std::string& w) { warnings->push_back(w); };
  return o;
}

TEST(PushService, SavedChannelsLiveInAPrivateFileAndSurviveARestart) {
  testing::TempDir dir;
  std::string id;
  {
    PushService service(options(dir));
    auto saved = service.save(dingtalk_at("https://oapi.dingtalk.com", "tok0123456789"));
    ASSERT_TRUE(saved) << saved.error();
    id = saved.value().id;
    EXPECT_EQ(id.rfind("ch-", 0), 0u);
    EXPECT_FALSE(service.save(ChannelEdit{}));  // a new channel needs a kind
    ChannelEdit bad;
    bad.id = id;
    bad.url = "http://oapi.dingtalk.com/robot/send";
    EXPECT_EQ(service.save(bad).error(), "Webhook 地址必须使用 https（本机地址除外）");
  }
  const std::string path = push_config_path(dir.path().string());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  PushService again(options(dir));
  ASSERT_EQ(again.channels().size(), 1u);
  EXPECT_EQ(again.channels()[0].secret, "SECtidewell-demo");
  ChannelEdit rename;
  rename.id = id;
  rename.name = "改名";
  ASSERT_TRUE(again.save(rename));
  EXPECT_EQ(again.channels()[0].secret, "SECtidewell-demo") << "an edit without the secret keeps it";
  EXPECT_TRUE(again.remove(id).value());
  EXPECT_FALSE(again.remove(id).value());
  EXPECT_TRUE(again.channels().empty());
}

TEST(PushService, AnUnreadableFileIsSetAsideNotOverwritten) {
  testing::TempDir dir;
  const std::string path = push_config_path(dir.path().string());
  testing::write_file(path, "{not json");
  PushService service(options(dir));
  EXPECT_FALSE(service.load_error().empty());
  EXPECT_TRUE(service.channels().empty());
  EXPECT_EQ(testing::read_file(path + ".broken"), "{not json");
}

// The delivery threads start with the first alert: a process that pushes nothing makes none.
TEST(PushService, StartsItsThreadsWithTheFirstAlert) {
  auto threads = [] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
  };
  testing::PushReceiver receiver;
  testing::TempDir dir;
  // The receiver's server makes its worker threads after it starts listening: once it has answered
  // a request they are all there, and the count below holds still.
  receiver.received();
  const std::size_t before = threads();
  PushService service(options(dir));
  ASSERT_TRUE(service.save(dingtalk_at(receiver.base(), "lazy")));
  EXPECT_EQ(threads(), before);
  EXPECT_TRUE(service.wait_idle(std::chrono::milliseconds(10)));
  EXPECT_EQ(service.push_alert(alert("600519")), 1u);
  EXPECT_GT(threads(), before);
  EXPECT_EQ(receiver.wait_for(1).size(), 1u);
  service.stop(std::chrono::seconds(1));
  PushService idle(options(dir));
  idle.stop(std::chrono::milliseconds(0));  // nothing to join
}

TEST(PushService, AnAlertReachesTheReceiverAndTheBurstStaysWithinTheLimit) {
  testing::PushReceiver receiver;
  testing::TempDir dir;
  PushService service(options(dir));
  ASSERT_TRUE(service.save(dingtalk_at(receiver.base(), "burst")));

  EXPECT_EQ(service.push_alert(alert("600519")), 1u);
  nlohmann::json got = receiver.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["sign"], "ok");
  EXPECT_TRUE(got[0]["accepted"]);
  EXPECT_NE(got[0]["text"].get<std::string>().find("爆量: 股票600519(600519)"), std::string::npos);

  for (int i = 0; i < 50; ++i) service.push_alert(alert(std::to_string(300000 + i)));
  got = receiver.wait_for(20);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // anything beyond would show now
  got = receiver.received();
  EXPECT_EQ(got.size(), 20u);
  std::size_t throttled = 0;
  for (const auto& r : got) throttled += r["throttled"].get<bool>();
  EXPECT_EQ(throttled, 0u);
  const std::string digest = got.back()["text"];
  EXPECT_EQ(digest.rfind("Tidewell 预警汇总（32 只）", 0), 0u) << digest;

  std::vector<DeliveryRecord> log = service.delivery_log();
  ASSERT_EQ(log.size(), 20u);
  EXPECT_TRUE(log.front().digest);
  EXPECT_EQ(log.front().outcome, "sent");
  EXPECT_EQ(log.front().code, "0");
}

TEST(PushService, FailuresAreRetriedThenLoggedWithoutTheSecrets) {
  // A service that quotes the request's address (token and signature) back in its error.
  testing::LoopbackServer echo;
  echo.server.Post(".*", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 503;
    res.set_content("upstream down for " + req.target + " " + req.body, "text/plain");
  });
  const std::string base = echo.start();
  ASSERT_FALSE(base.empty());
  testing::TempDir dir;
  std::vector<std::string> warnings;
  PushService service(options(dir, &warnings));
  const std::string token = "0123456789abcdeftoken";
  auto saved = service.save(dingtalk_at(base, token));
  ASSERT_TRUE(saved);

  auto tested = service.test(saved.value().id);
  ASSERT_TRUE(tested);
  EXPECT_FALSE(tested.value().delivered);
  EXPECT_EQ(tested.value().http_status, 503);
  EXPECT_EQ(tested.value().answer.find(token), std::string::npos) << tested.value().answer;
  EXPECT_NE(tested.value().answer.find("upstream down"), std::string::npos);

  service.push_alert(alert("600519"));
  for (int i = 0; i < 250 && service.delivery_log().size() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<DeliveryRecord> log = service.delivery_log();
  ASSERT_EQ(log.size(), 4u);  // the test, then three tries of the alert
  EXPECT_EQ(log[0].outcome, "failed");
  EXPECT_EQ(log[0].attempt, 3);
  EXPECT_EQ(log[1].outcome, "retrying");
  EXPECT_EQ(log[3].keys, std::vector<std::string>{"测试消息"});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("推送失败: 交易群 (dingtalk) 第 3 次"), std::string::npos) << warnings[0];

  std::string everything = warnings[0];
  for (const auto& r : log) everything += nlohmann::ordered_json(r).dump();
  for (const auto& c : service.channels()) everything += masked_json(c).dump();
  EXPECT_EQ(everything.find(token), std::string::npos) << everything;
  EXPECT_EQ(everything.find("SECtidewell-demo"), std::string::npos) << everything;
  for (auto at = everything.find("sign="); at != std::string::npos; at = everything.find("sign=", at + 1))
    EXPECT_EQ(everything.substr(at, 8), "sign=***") << "the request's signature is a credential for an hour";
}

// The log keeps 300 bytes of an answer; a secret the cut would split is removed before the cut.
TEST(PushService, ASecretAcrossTheCutOfAnAnswerIsRemovedWhole) {
  const std::string token = "0123456789abcdeftoken";
  std::atomic<std::size_t> pad{0};
  testing::LoopbackServer echo;
  echo.server.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content(std::string(pad, 'x') + token + " is not served", "text/plain");
  });
  const std::string base = echo.start();
  ASSERT_FALSE(base.empty());
  testing::TempDir dir;
  PushService::Options o = options(dir);
  o.scheduler.max_attempts = 1;
  PushService service(std::move(o));
  auto saved = service.save(dingtalk_at(base, token));
  ASSERT_TRUE(saved);
  for (std::size_t at : {280u, 288u, 293u, 296u, 299u}) {
    pad = at;
    auto answer = service.test(saved.value().id);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_LE(answer.value().answer.size(), 300u);
    for (std::size_t from = 0; from + 6 <= token.size(); ++from)
      EXPECT_EQ(answer.value().answer.find(token.substr(from, 6)), std::string::npos) << at << ": " << answer.value().answer;
  }
}

TEST(PushService, ConcurrentAlertsAndEditsLoseNothing) {
  testing::PushReceiver receiver;
  testing::TempDir dir;
  PushService service(options(dir));
  ChannelEdit ntfy;
  ntfy.kind = "ntfy";
  ntfy.url = receiver.base() + "/push/ntfy";
  ntfy.topic = "t";
  auto saved = service.save(ntfy);
  ASSERT_TRUE(saved);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&service, t] {
      for (int i = 0; i < 25; ++i) service.push_alert(alert(std::to_string(100000 + t * 100 + i)));
    });
  threads.emplace_back([&] {
    for (int i = 0; i < 20; ++i) {
      ChannelEdit rename;
      rename.id = saved.value().id;
      rename.name = "通道" + std::to_string(i);
      EXPECT_TRUE(service.save(rename));
      service.delivery_log();
    }
  });
  for (auto& t : threads) t.join();
  // ntfy's bucket holds 60: 59 alerts alone, the other 41 in one digest.
  nlohmann::json got = receiver.wait_for(60);
  std::string all;
  for (const auto& r : got) {
    EXPECT_TRUE(r["accepted"]);
    all += r["text"].get<std::string>();
  }
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i) EXPECT_NE(all.find(std::to_string(100000 + t * 100 + i)), std::string::npos);
  EXPECT_EQ(got.size(), 60u);
}

TEST(PushService, TestMessagesCountAgainstTheLimit) {
  testing::PushReceiver receiver;
  testing::TempDir dir;
  PushService service(options(dir));
  ChannelEdit tg;
  tg.kind = "telegram";
  tg.url = receiver.base() + "/push/telegram";
  tg.token = "1:abc";
  tg.topic = "42";
  auto saved = service.save(tg);
  ASSERT_TRUE(saved) << saved.error();
  auto first = service.test(saved.value().id);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first.value().delivered);
  EXPECT_EQ(receiver.received()[0]["text"], "Tidewell 测试消息");
  // One a second in a chat: a second test at once is refused before any request.
  EXPECT_EQ(service.test(saved.value().id).error(), "发送太频繁，已达到该服务的频率限制，请稍后再试");
  EXPECT_EQ(receiver.received().size(), 1u);
  EXPECT_EQ(service.test("ch-none").error(), "没有这个推送通道");
}

ChannelEdit wecom_at(const std::string& base) {
  ChannelEdit e;
  e.kind = "wecom";
  e.name = "挂起的群";
  e.url = base + "/cgi-bin/webhook/send?key=hang0123456789";
  return e;
}

TEST(PushServiceConcurrency, AChannelThatNeverAnswersHoldsUpNoOtherAndStopNamesWhatItKept) {
  testing::BlackHole hole;
  testing::PushReceiver receiver;
  ASSERT_FALSE(hole.base().empty());
  testing::TempDir dir;
  std::vector<std::string> warnings;
  std::mutex warned;
  PushService::Options o = options(dir);
  o.send_timeout_ms = 10 * 60 * 1000;  // the hole never lets go within the test: only stop() ends it
  o.warn = [&](const std::string& w) {
    std::lock_guard lock(warned);
    warnings.push_back(w);
  };
  auto service = std::make_unique<PushService>(std::move(o));
  auto hanging = service->save(wecom_at(hole.base()));
  ASSERT_TRUE(hanging);
  ASSERT_TRUE(service->save(dingtalk_at(receiver.base(), "good")));

  for (int i = 0; i < 5; ++i) EXPECT_EQ(service->push_alert(alert(std::to_string(600000 + i))), 2u);
  nlohmann::json got = receiver.wait_for(5);
  EXPECT_EQ(got.size(), 5u) << "the answering channel sends everything while the other hangs";
  EXPECT_FALSE(service->wait_idle(std::chrono::milliseconds(200)));
  EXPECT_EQ(hole.connections(), 1) << "one request out per channel";
  EXPECT_EQ(service->test(hanging.value().id).error(), "该通道正有推送在发送，请稍后再试");

  service->stop(std::chrono::milliseconds(0));
  std::lock_guard lock(warned);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("5 条推送未发送: 挂起的群: ", 0), 0u) << warnings[0];
  for (int i = 0; i < 5; ++i) EXPECT_NE(warnings[0].find(std::to_string(600000 + i) + " 10:32-67.5-L3"), std::string::npos);
  EXPECT_EQ(warnings[0].find("hang0123456789"), std::string::npos);
  for (const auto& r : service->delivery_log()) EXPECT_EQ(r.channel_name, "交易群") << "nothing logged as sent or failed";
  EXPECT_EQ(service->push_alert(alert("000001")), 0u) << "a stopped service takes no more";
}

}  // namespace
}  // namespace ferrant::push
