#include "push/push_request.h"

#include <gtest/gtest.h>

#include "push/signing.h"

namespace ferrant::push {
namespace {

constexpr std::int64_t kNow = 1767580200123;  // 2026-01-05 02:30:00.123 UTC

AlertInfo alert(std::string code = "600519", std::string level = "L3") {
  AlertInfo a;
  a.key = "10:32-67.5-" + level;
  a.code = code;
  a.name = "贵州茅台";
  a.level = level;
  a.level_label = "爆量";
  a.alert_time = "10:32";
  a.direction = "UP";
  a.score = 67.5;
  a.vol_ratio = 5.234;
  a.reasons = {"量比 5.2 倍", "放量上攻"};
  return a;
}

nlohmann::json body_of(const PushRequest& r) { return nlohmann::json::parse(r.body); }

TEST(PushMessage, AlertDigestAndTestTexts) {
  Message m = alert_message(alert());
  EXPECT_EQ(m.title, "爆量: 贵州茅台(600519)");
  EXPECT_EQ(m.body, "评分 67.5 | 量比 5.23\n时间 10:32 ↑涨\n量比 5.2 倍，放量上攻\n— Tidewell");

  Message d = digest_message({alert("000001", "L1"), alert("600519", "L3")});
  EXPECT_EQ(d.title, "Tidewell 预警汇总（2 只）");
  EXPECT_EQ(d.level, "L3");
  EXPECT_EQ(d.body.find("爆量 贵州茅台(600519)"), 0u) << "highest level first";
  EXPECT_NE(d.body.find("(000001)"), std::string::npos);

  EXPECT_EQ(message_text(test_message()), "Tidewell 测试消息");
  EXPECT_EQ(digest_text_bytes(2, digest_line_bytes(alert("000001", "L1")) + digest_line_bytes(alert())),
            message_text(d).size());
  EXPECT_EQ(plain_number(3.0), "3");
  EXPECT_EQ(plain_number(-0.001), "0");
}

// The stock and the minute of its surge, which the detector names in its volume reason and which
// comes before the minute the scan saw it.
TEST(PushMessage, TextsNameTheStockAndTheMinuteOfTheSurge) {
  AlertInfo a = alert();
  a.reasons = {"爆量：10:08 成交量是平时的 8 倍，可能有大资金进场"};
  a.surge_time = minute_in_reasons(a.reasons);
  EXPECT_EQ(a.surge_time, "10:08");
  Message m = alert_message(a);
  EXPECT_EQ(m.title, "爆量: 贵州茅台(600519)");
  EXPECT_NE(m.body.find("时间 10:08 ↑涨（10:32 发现）"), std::string::npos) << m.body;
  EXPECT_NE(digest_message({a, alert("000001")}).body.find("爆量 贵州茅台(600519) 10:08 ↑涨（10:32 发现）"), std::string::npos);

  struct Case {
    std::vector<std::string> reasons;
    std::string want;
  };
  const Case cases[] = {
      {{"明显放量：09:45 成交量是平时的 3 倍"}, "09:45"},
      {{"10:01→10:32 急拉 2.0%，可能有资金抢筹", "爆量：10:20 成交量是平时的 6 倍"}, "10:20"},
      {{"10:01→10:32 急拉 2.0%"}, ""},  // no volume reason: the signal's minute stands
      {{"爆量：1:08 成交量"}, ""},
      {{"爆量："}, ""},
  };
  for (const auto& k : cases) EXPECT_EQ(minute_in_reasons(k.reasons), k.want) << k.reasons.back();
  a.surge_time = "";
  EXPECT_EQ(surge_minute(a), "10:32");
}

TEST(PushMessage, FitCutsAtLinesAndNeverSplitsACharacter) {
  EXPECT_EQ(fit_utf8("短", 10), "短");
  const std::string lines = "第一行\n第二行\n第三行";
  EXPECT_EQ(fit_utf8(lines, 24), "第一行\n第二行\n…");
  const std::string one = "一二三四五六七八九十";  // 30 bytes, no line break
  std::string cut = fit_utf8(one, 11);
  EXPECT_LE(cut.size(), 11u);
  EXPECT_EQ(cut, "一二\n…");
}

TEST(PushRequest, GroupBotsSignAsDocumented) {
  PushChannel ding;
  ding.kind = ChannelKind::dingtalk;
  ding.url = "https://oapi.dingtalk.com/robot/send?access_token=tok";
  ding.secret = "SEC0123456789abcdef";
  auto r = build_request(ding, alert_message(alert()), kNow);
  ASSERT_TRUE(r) << r.error();
  const std::string sign = url_escape(dingtalk_sign(ding.secret, kNow));
  EXPECT_EQ(r.value().url, ding.url + "&timestamp=1767580200123&sign=" + sign);
  EXPECT_EQ(body_of(r.value())["msgtype"], "text");
  EXPECT_NE(body_of(r.value())["text"]["content"].get<std::string>().find("Tidewell"), std::string::npos);

  PushChannel feishu;
  feishu.kind = ChannelKind::feishu;
  feishu.url = "https://open.feishu.cn/open-apis/bot/v2/hook/abc";
  feishu.secret = "feishu-secret";
  auto f = build_request(feishu, alert_message(alert()), kNow);
  ASSERT_TRUE(f);
  nlohmann::json fb = body_of(f.value());
  EXPECT_EQ(fb["timestamp"], "1767580200");  // seconds, as a text
  EXPECT_EQ(fb["sign"], feishu_sign("feishu-secret", 1767580200));
  EXPECT_EQ(fb["msg_type"], "text");
  EXPECT_EQ(fb["content"]["text"].get<std::string>().rfind("爆量: 贵州茅台(600519)\n", 0), 0u);

  feishu.secret.clear();  // keyword security: no signature members at all
  nlohmann::json unsigned_body = body_of(build_request(feishu, test_message(), kNow).value());
  EXPECT_FALSE(unsigned_body.contains("sign"));
  EXPECT_EQ(unsigned_body["content"]["text"], "Tidewell 测试消息");
}

TEST(PushRequest, EachServiceGetsItsShape) {
  const Message m = alert_message(alert());
  PushChannel wecom;
  wecom.url = "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k";
  auto w = build_request(wecom, m, kNow).value();
  EXPECT_EQ(w.url, wecom.url);
  EXPECT_EQ(body_of(w)["msgtype"], "text");
  EXPECT_EQ(w.headers.front(), "Content-Type: application/json; charset=utf-8");

  PushChannel bark;
  bark.kind = ChannelKind::bark;
  bark.token = "devkey";
  auto b = build_request(bark, m, kNow).value();
  EXPECT_EQ(b.url, "https://api.day.app/push");  // the key goes in the body, not the address
  EXPECT_EQ(body_of(b)["device_key"], "devkey");
  EXPECT_EQ(body_of(b)["level"], "timeSensitive");

  PushChannel ntfy;
  ntfy.kind = ChannelKind::ntfy;
  ntfy.topic = "alerts";
  ntfy.token = "tk_secret";
  ntfy.url = "https://ntfy.example.com/";
  auto n = build_request(ntfy, m, kNow).value();
  EXPECT_EQ(n.url, "https://ntfy.example.com/");
  EXPECT_EQ(n.headers.back(), "Authorization: Bearer tk_secret");
  EXPECT_EQ(body_of(n)["topic"], "alerts");
  EXPECT_EQ(body_of(n)["priority"], 5);

  PushChannel tg;
  tg.kind = ChannelKind::telegram;
  tg.token = "123:abc";
  tg.topic = "42";
  tg.proxy = "socks5h://127.0.0.1:1080";
  auto t = build_request(tg, m, kNow).value();
  EXPECT_EQ(t.url, "https://api.telegram.org/bot123:abc/sendMessage");
  EXPECT_EQ(t.proxy, "socks5h://127.0.0.1:1080");
  EXPECT_EQ(body_of(t)["chat_id"], "42");
  EXPECT_FALSE(body_of(t).contains("parse_mode"));

  PushChannel sc;
  sc.kind = ChannelKind::serverchan;
  sc.token = "SCTkey";
  nlohmann::json scb = body_of(build_request(sc, digest_message(std::vector<AlertInfo>(40, alert())), kNow).value());
  EXPECT_EQ(scb["title"], "Tidewell 预警汇总（40 只）");
  EXPECT_NE(scb["desp"].get<std::string>().find("\n\n"), std::string::npos);

  PushChannel bad;  // invalid channels never become requests
  EXPECT_EQ(build_request(bad, m, kNow).error(), "缺少 Webhook 地址");
}

TEST(PushRequest, ServerchanAddressFollowsTheKey) {
  EXPECT_EQ(serverchan_url("", "SCT1abc"), "https://sctapi.ftqq.com/SCT1abc.send");
  EXPECT_EQ(serverchan_url("", "sctp1234tABCD"), "https://1234.push.ft07.com/send/sctp1234tABCD.send");
  EXPECT_EQ(serverchan_url("", "sctpXtABCD"), "https://sctapi.ftqq.com/sctpXtABCD.send");
  EXPECT_EQ(serverchan_url("http://127.0.0.1:5/push/serverchan/", "k"), "http://127.0.0.1:5/push/serverchan/k.send");
}

TEST(PushRequest, MailIsAWellFormedMessage) {
  PushChannel mail;
  mail.kind = ChannelKind::email;
  mail.url = "smtp://smtp.example.com:587";
  mail.from = "me@example.com";
  mail.to = {"a@example.com", "b@example.com"};
  mail.username = "me";
  mail.password = "pw";
  auto r = build_request(mail, alert_message(alert()), kNow, "id1").value();
  EXPECT_TRUE(r.require_tls);  // STARTTLS or nothing, off this machine
  EXPECT_EQ(r.mail_from, "<me@example.com>");
  EXPECT_EQ(r.rcpt, (std::vector<std::string>{"<a@example.com>", "<b@example.com>"}));
  EXPECT_NE(r.body.find("Date: Mon, 05 Jan 2026 02:30:00 +0000\r\n"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("To: a@example.com, b@example.com\r\n"), std::string::npos);
  EXPECT_NE(r.body.find("Subject: =?UTF-8?B?" + base64("爆量: 贵州茅台(600519)") + "?=\r\n"), std::string::npos);
  EXPECT_NE(r.body.find("Message-ID: <id1@tidewell.invalid>\r\n"), std::string::npos);
  auto split = r.body.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos);
  std::string encoded = r.body.substr(split + 4);
  std::erase(encoded, '\r');
  std::erase(encoded, '\n');
  EXPECT_EQ(base64_decode(encoded), "爆量: 贵州茅台(600519)\r\n评分 67.5 | 量比 5.23\r\n时间 10:32 ↑涨\r\n量比 5.2 倍，放量上攻\r\n— Tidewell");

  mail.url = "smtp://127.0.0.1:2525";
  EXPECT_FALSE(build_request(mail, test_message(), kNow).value().require_tls);
}

// Names, codes and labels come from the page and the quote services: whatever they hold, an
// e-mail gets no header line of theirs and no service gets a title of unbounded size.
TEST(PushRequest, NamesNeitherAddHeaderLinesNorGrowTheRequest) {
  PushChannel mail;
  mail.kind = ChannelKind::email;
  mail.url = "smtps://smtp.example.com:465";
  mail.from = "me@example.com";
  mail.to = {"a@example.com"};
  AlertInfo a = alert("600519\r\nBcc: spy@example.net");
  a.name = "ABC\nX-Evil: 1";
  a.level_label = "L\r\n\r\nbody";
  const std::string head = build_request(mail, alert_message(a), kNow, "id1").value().body;
  const std::string headers = head.substr(0, head.find("\r\n\r\n") + 2);
  for (const char* injected : {"\r\nBcc:", "\r\nX-Evil:", "\r\nbody"})
    EXPECT_EQ(headers.find(injected), std::string::npos) << headers;
  EXPECT_NE(headers.find("Subject: L    body: ABC X-Evil: 1(600519  Bcc: spy@example.net)\r\n"), std::string::npos) << headers;

  AlertInfo huge = alert();
  huge.name = std::string(300 * 1024, 'N') + "尾";
  const Message m = alert_message(huge);
  PushChannel bark;
  bark.kind = ChannelKind::bark;
  bark.token = "devkey";
  PushChannel ntfy;
  ntfy.kind = ChannelKind::ntfy;
  ntfy.topic = "alerts";
  mail.to = {"a@example.com"};
  for (const PushChannel* c : {&bark, &ntfy, &mail}) {
    SCOPED_TRACE(kind_name(c->kind));
    EXPECT_LT(build_request(*c, m, kNow).value().body.size(), 24u * 1024);
  }
  EXPECT_EQ(body_of(build_request(bark, m, kNow).value())["title"].get<std::string>().size(), 256u);
}

TEST(PushRequest, LongSubjectsFoldIntoEncodedWords) {
  std::string title(40, 'x');
  EXPECT_EQ(encode_header_text(title), title);
  std::string chinese;
  for (int i = 0; i < 30; ++i) chinese += "涨";
  std::string folded = encode_header_text(chinese);
  std::string joined;
  std::size_t pos = 0;
  while (pos < folded.size()) {
    std::size_t end = folded.find("\r\n ", pos);
    std::string word = folded.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    EXPECT_LE(word.size(), 75u);
    ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u);
    joined += base64_decode(word.substr(10, word.size() - 12));
    pos = end == std::string::npos ? folded.size() : end + 3;
  }
  EXPECT_EQ(joined, chinese);
}

TEST(PushRequest, ASubjectOfStrayContinuationBytesStillFolds) {
  // No character starts within the first 45 bytes: the words are cut where they fall, and the
  // encoder ends instead of stepping back to where it began.
  const std::string stray = "\xE6" + std::string(100, '\x80');
  const std::string folded = encode_header_text(stray);
  std::string joined;
  for (std::size_t pos = 0; pos < folded.size();) {
    const std::size_t end = folded.find("\r\n ", pos);
    const std::string word = folded.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u) << word;
    joined += base64_decode(word.substr(10, word.size() - 12));
    pos = end == std::string::npos ? folded.size() : end + 3;
  }
  EXPECT_EQ(joined, stray);
}

}  // namespace
}  // namespace ferrant::push
