#include "push/push_sender.h"

#include <gtest/gtest.h>

#include "push/push_receiver.h"
#include "smtp_sink.h"

namespace ferrant::push {
namespace {

constexpr const char* kSecret = "SECtidewell-test";

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A channel of `kind` pointed at the receiver.
PushChannel at_receiver(ChannelKind kind, const std::string& base) {
  PushChannel c;
  c.id = "ch";
  c.kind = kind;
  c.name = "receiver";
  switch (kind) {
    case ChannelKind::wecom: c.url = base + "/push/wecom/cgi-bin/webhook/send?key=wk"; break;
    case ChannelKind::dingtalk: c.url = base + "/push/dingtalk/robot/send?access_token=dt"; c.secret = kSecret; break;
    case ChannelKind::feishu: c.url = base + "/push/feishu/open-apis/bot/v2/hook/fh"; c.secret = kSecret; break;
    case ChannelKind::serverchan: c.url = base + "/push/serverchan"; c.token = "SCTkey"; break;
    case ChannelKind::bark: c.url = base + "/push/bark"; c.token = "barkkey"; break;
    case ChannelKind::ntfy: c.url = base + "/push/ntfy"; c.topic = "alerts"; c.token = "tk_ntfy"; break;
    case ChannelKind::telegram: c.url = base + "/push/telegram"; c.token = "1:tg"; c.topic = "42"; break;
    case ChannelKind::email: break;
  }
  return c;
}

AlertInfo alert() {
  AlertInfo a;
  a.key = "10:32-67.5-L3";
  a.code = "600519";
  a.name = "贵州茅台";
  a.level = "L3";
  a.level_label = "爆量";
  a.alert_time = "10:32";
  a.score = 67.5;
  a.vol_ratio = 5.2;
  return a;
}

TEST(PushSender, EveryServiceAcceptsItsRequestAndSignaturesCheckOut) {
  testing::PushReceiver receiver(testing::PushReceiver::Options{{"push-secret", kSecret}, {"push-ntfy-token", "tk_ntfy"}});
  ASSERT_FALSE(receiver.base().empty());
  const ChannelKind kinds[] = {ChannelKind::wecom, ChannelKind::dingtalk, ChannelKind::feishu, ChannelKind::serverchan,
                               ChannelKind::bark,  ChannelKind::ntfy,     ChannelKind::telegram};
  for (ChannelKind kind : kinds) {
    SCOPED_TRACE(kind_name(kind));
    auto request = build_request(at_receiver(kind, receiver.base()), alert_message(alert()), now_ms());
    ASSERT_TRUE(request) << request.error();
    SendOutcome out = send_request(request.value(), 5000);
    EXPECT_TRUE(out.delivered) << out.http_status << " " << out.code << " " << out.answer;
    EXPECT_EQ(out.http_status, 200);
  }
  nlohmann::json got = receiver.received();
  ASSERT_EQ(got.size(), std::size(kinds));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(got[i]["channel"].get<std::string>());
    EXPECT_EQ(got[i]["channel"], kind_name(kinds[i]));
    EXPECT_TRUE(got[i]["accepted"]);
    EXPECT_NE(got[i]["text"].get<std::string>().find("贵州茅台(600519)"), std::string::npos) << got[i]["text"];
  }
  EXPECT_EQ(got[1]["sign"], "ok");
  EXPECT_EQ(got[2]["sign"], "ok");
}

TEST(PushSender, AWrongSecretIsRefusedForGood) {
  testing::PushReceiver receiver(testing::PushReceiver::Options{{"push-secret", kSecret}});
  for (ChannelKind kind : {ChannelKind::dingtalk, ChannelKind::feishu}) {
    SCOPED_TRACE(kind_name(kind));
    PushChannel c = at_receiver(kind, receiver.base());
    c.secret = "SECsomething-else";
    SendOutcome out = send_request(build_request(c, test_message(), now_ms()).value(), 5000);
    EXPECT_FALSE(out.delivered);
    EXPECT_FALSE(out.retry);
    EXPECT_EQ(out.code, kind == ChannelKind::dingtalk ? "310000" : "19021");
    EXPECT_FALSE(out.answer.empty());
  }
  // A stale timestamp fails the same way, though the signature itself is right.
  PushChannel ding = at_receiver(ChannelKind::dingtalk, receiver.base());
  SendOutcome stale = send_request(build_request(ding, test_message(), now_ms() - 2 * 3'600'000).value(), 5000);
  EXPECT_EQ(stale.code, "310000");
  EXPECT_EQ(receiver.received().back()["sign"], "bad");
}

TEST(PushSender, AnswersMeanWhatEachServiceSays) {
  struct Case {
    const char* name;
    ChannelKind kind;
    long status;
    const char* body;
    long retry_after;
    bool delivered, throttled, retry;
    const char* code;
    std::int64_t wait_ms;
  };
  const Case cases[] = {
      {"WecomOk", ChannelKind::wecom, 200, R"({"errcode":0,"errmsg":"ok"})", -1, true, false, false, "0", 0},
      {"WecomFrequency", ChannelKind::wecom, 200, R"({"errcode":45009,"errmsg":"api freq out of limit"})", -1, false, true, true, "45009", 0},
      {"DingTooFast", ChannelKind::dingtalk, 200, R"({"errcode":130101,"errmsg":"send too fast"})", -1, false, true, true, "130101", 0},
      {"DingKeyword", ChannelKind::dingtalk, 200, R"({"errcode":310000,"errmsg":"keywords not in content"})", -1, false, false, false, "310000", 0},
      {"FeishuOk", ChannelKind::feishu, 200, R"({"code":0,"msg":"success","data":{}})", -1, true, false, false, "0", 0},
      {"FeishuOldAnswer", ChannelKind::feishu, 200, R"({"StatusCode":0,"StatusMessage":"success"})", -1, true, false, false, "0", 0},
      {"ServerchanQuota", ChannelKind::serverchan, 200, R"({"code":40001,"message":"超过当日发送上限"})", -1, false, false, false, "40001", 0},
      {"BarkOk", ChannelKind::bark, 200, R"({"code":200,"message":"success"})", -1, true, false, false, "200", 0},
      {"NtfyLimit", ChannelKind::ntfy, 429, R"({"code":42901,"http":429,"error":"limit reached"})", 30, false, true, true, "42901", 30'000},
      {"TelegramRetryAfter", ChannelKind::telegram, 429, R"({"ok":false,"error_code":429,"parameters":{"retry_after":5}})", -1, false, true, true, "429", 5'000},
      {"TelegramOk", ChannelKind::telegram, 200, R"({"ok":true,"result":{}})", -1, true, false, false, "true", 0},
      {"GatewayDown", ChannelKind::wecom, 502, "<html>bad gateway</html>", -1, false, false, true, "", 0},
      {"NotJsonButOk", ChannelKind::ntfy, 200, "not json", -1, true, false, false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SendOutcome o = interpret_reply(c.kind, c.status, c.body, c.retry_after);
    EXPECT_EQ(o.delivered, c.delivered);
    EXPECT_EQ(o.throttled, c.throttled);
    EXPECT_EQ(o.retry, c.retry);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.retry_after_ms, c.wait_ms);
  }
}

TEST(PushSender, TransportFailuresMayBeRetried) {
  PushRequest r;
  r.kind = ChannelKind::wecom;
  r.url = "http://127.0.0.1:1/nothing-listens";
  r.body = "{}";
  SendOutcome out = send_request(r, 2000);
  EXPECT_FALSE(out.delivered);
  EXPECT_TRUE(out.retry);
  EXPECT_EQ(out.http_status, 0);
  EXPECT_FALSE(out.answer.empty());
}

TEST(PushSender, MailGoesThroughSmtpWithItsLogin) {
  std::vector<sim::ReceivedMail> mails;
  std::mutex mutex;
  sim::SmtpSink sink([&](sim::ReceivedMail m) {
    std::lock_guard lock(mutex);
    mails.push_back(std::move(m));
  });
  int port = sink.start();
  ASSERT_GT(port, 0);
  PushChannel c;
  c.kind = ChannelKind::email;
  c.url = "smtp://127.0.0.1:" + std::to_string(port);
  c.username = "trader";
  c.password = "pa55word";
  c.from = "alerts@example.com";
  c.to = {"me@example.com", "desk@example.com"};
  SendOutcome out = send_request(build_request(c, alert_message(alert()), now_ms(), "m1").value(), 5000);
  EXPECT_TRUE(out.delivered) << out.answer;
  EXPECT_EQ(out.code, "250");
  sink.stop();
  std::lock_guard lock(mutex);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].user, "trader");
  EXPECT_EQ(mails[0].password, "pa55word");
  EXPECT_EQ(mails[0].from, "<alerts@example.com>");
  EXPECT_EQ(mails[0].to, (std::vector<std::string>{"<me@example.com>", "<desk@example.com>"}));
  EXPECT_NE(mails[0].data.find("Subject: =?UTF-8?B?"), std::string::npos);
  EXPECT_NE(mails[0].data.find("Content-Transfer-Encoding: base64\r\n"), std::string::npos);
}

}  // namespace
}  // namespace ferrant::push
