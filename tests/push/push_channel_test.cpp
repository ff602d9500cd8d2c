#include "push/push_channel.h"

#include <gtest/gtest.h>

namespace ferrant::push {
namespace {

PushChannel channel(ChannelKind kind) {
  PushChannel c;
  c.id = "ch-1";
  c.kind = kind;
  c.name = "test";
  switch (kind) {
    case ChannelKind::wecom: c.url = "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=11112222-3333-4444"; break;
    case ChannelKind::dingtalk: c.url = "https://oapi.dingtalk.com/robot/send?access_token=abcdef0123456789"; break;
    case ChannelKind::feishu: c.url = "https://open.feishu.cn/open-apis/bot/v2/hook/0123456789abcdef"; break;
    case ChannelKind::serverchan: c.token = "SCT123456TabcdefXYZ"; break;
    case ChannelKind::bark: c.token = "barkdevicekey0001"; break;
    case ChannelKind::ntfy: c.topic = "tidewell-alerts"; break;
    case ChannelKind::telegram: c.token = "123456:ABCdefGhIJKlmnoPQRstuVWxyz"; c.topic = "-100200300"; break;
    case ChannelKind::email:
      c.url = "smtps://smtp.example.com:465";
      c.from = "me@example.com";
      c.to = {"you@example.com"};
      break;
  }
  return c;
}

TEST(PushChannel, ValidationNamesWhatIsWrong) {
  struct Case {
    const char* name;
    PushChannel channel;
    const char* want;  // "" : valid
  };
  auto with = [](ChannelKind kind, auto change) {
    PushChannel c = channel(kind);
    change(c);
    return c;
  };
  const Case cases[] = {
      {"EveryKindAsConfigured", channel(ChannelKind::wecom), ""},
      {"PlainHttpToLoopbackIsAllowed", with(ChannelKind::wecom, [](PushChannel& c) { c.url = "http://127.0.0.1:9/x?key=k"; }), ""},
      {"PlainHttpElsewhereIsNot", with(ChannelKind::dingtalk, [](PushChannel& c) { c.url = "http://oapi.dingtalk.com/robot/send"; }),
       "Webhook 地址必须使用 https（本机地址除外）"},
      {"WebhookMissing", with(ChannelKind::feishu, [](PushChannel& c) { c.url.clear(); }), "缺少 Webhook 地址"},
      {"NotAnAddress", with(ChannelKind::wecom, [](PushChannel& c) { c.url = "qyapi.weixin.qq.com"; }),
       "Webhook 地址必须以 https:// 开头"},
      {"SendKeyMissing", with(ChannelKind::serverchan, [](PushChannel& c) { c.token.clear(); }), "缺少 SendKey"},
      {"SendKeyWithAPath", with(ChannelKind::serverchan, [](PushChannel& c) { c.token = "../x"; }), "SendKey 格式不正确"},
      {"NtfyTopicMissing", with(ChannelKind::ntfy, [](PushChannel& c) { c.topic.clear(); }), "缺少 ntfy 主题"},
      {"TelegramChatMissing", with(ChannelKind::telegram, [](PushChannel& c) { c.topic.clear(); }), "缺少 Chat ID"},
      {"TelegramBadProxy", with(ChannelKind::telegram, [](PushChannel& c) { c.proxy = "ftp://p:1"; }),
       "代理地址应以 http://、https:// 或 socks5:// 开头"},
      {"MailHeaderInjection", with(ChannelKind::email, [](PushChannel& c) { c.to = {"a@b.c\r\nBcc: x@y.z"}; }),
       "收件地址不正确: a@b.c\r\nBcc: x@y.z"},
      {"ControlBytesInAName", with(ChannelKind::bark, [](PushChannel& c) { c.name = "a\nb"; }), "设置中含有控制字符"},
      {"MailNeedsSmtpScheme", with(ChannelKind::email, [](PushChannel& c) { c.url = "https://smtp.example.com"; }),
       "SMTP 地址应以 smtps:// 或 smtp:// 开头"},
      {"LevelOutOfRange", with(ChannelKind::bark, [](PushChannel& c) { c.min_level = "L4"; }), "最低级别必须是 L1、L2 或 L3"},
      {"QuietHoursHalfSet", with(ChannelKind::bark, [](PushChannel& c) { c.quiet_start = "22:00"; }), "静默时段需要开始和结束时间"},
      {"QuietHoursBadClock", with(ChannelKind::bark, [](PushChannel& c) { c.quiet_start = "24:00"; c.quiet_end = "07:00"; }),
       "静默时段的时间格式应为 HH:MM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto valid = validate(c.channel);
    EXPECT_EQ(valid ? std::string() : valid.error(), c.want);
  }
  for (auto kind : {ChannelKind::dingtalk, ChannelKind::feishu, ChannelKind::serverchan, ChannelKind::bark,
                    ChannelKind::ntfy, ChannelKind::telegram, ChannelKind::email})
  {
    auto valid = validate(channel(kind));
    EXPECT_TRUE(valid) << kind_name(kind) << ": " << valid.error();
  }
}

// What each kind cannot send without: the fields a channel from another machine arrives without.
TEST(PushChannel, AChannelWithoutWhatItsKindNeedsToSendNeedsItsKey) {
  for (ChannelKind kind : {ChannelKind::wecom, ChannelKind::dingtalk, ChannelKind::feishu, ChannelKind::serverchan,
                           ChannelKind::bark, ChannelKind::ntfy, ChannelKind::telegram, ChannelKind::email}) {
    PushChannel full = channel(kind);
    EXPECT_FALSE(needs_key(full)) << kind_name(kind);
    EXPECT_TRUE(validate(full)) << kind_name(kind);
    PushChannel bare;
    bare.kind = kind;
    bare.name = full.name;
    bare.min_level = "L2";
    EXPECT_TRUE(needs_key(bare)) << kind_name(kind);
    EXPECT_FALSE(validate(bare)) << kind_name(kind);
    EXPECT_TRUE(validate_routing(bare)) << kind_name(kind);
  }
  PushChannel half = channel(ChannelKind::telegram);
  half.topic.clear();
  EXPECT_TRUE(needs_key(half)) << "a bot token without its chat";
  EXPECT_EQ(masked_json(half)["needs_key"], true);
  for (const char* id : {"ch-0123456789ab", "A_b-9"}) EXPECT_TRUE(valid_channel_id(id)) << id;
  for (const char* id : {"", "../x", "ch 1", "ch-\n", "频道"}) EXPECT_FALSE(valid_channel_id(id)) << id;
  EXPECT_FALSE(valid_channel_id(std::string(65, 'a')));
}

TEST(PushChannel, MaskedRecordHoldsNoSecret) {
  PushChannel c = channel(ChannelKind::dingtalk);
  c.secret = "SECabcdefghijklmnop1234";
  nlohmann::ordered_json masked = masked_json(c);
  const std::string text = masked.dump();
  EXPECT_EQ(text.find("abcdef0123456789"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECabcdefghijklmnop"), std::string::npos) << text;
  EXPECT_EQ(masked["url"], "https://oapi.dingtalk.com/••••6789");
  EXPECT_EQ(masked["secret"], "••••1234");
  EXPECT_EQ(masked["label"], "钉钉");
  EXPECT_EQ(mask_secret("short"), "••••");  // too short to show any of it
  EXPECT_EQ(mask_secret(""), "");

  PushChannel t = channel(ChannelKind::telegram);
  t.proxy = "socks5h://user:pw@127.0.0.1:1080";
  const std::string tele = masked_json(t).dump();
  EXPECT_EQ(tele.find("ABCdefGhIJK"), std::string::npos);
  EXPECT_EQ(tele.find("user:pw"), std::string::npos);

  // Whoever knows an ntfy topic reads and posts to it: it is shown masked and taken out of texts.
  PushChannel n = channel(ChannelKind::ntfy);
  EXPECT_EQ(masked_json(n)["topic"], "••••erts");
  EXPECT_EQ(redact("posted to tidewell-alerts", n), "posted to ***");
  EXPECT_EQ(masked_json(t)["topic"], "-100200300") << "a Telegram chat id is no secret";
}

TEST(PushChannel, RedactRemovesEverySecretAlsoEscaped) {
  PushChannel c = channel(ChannelKind::feishu);
  c.secret = "s3cr+t/sign=";
  const std::string leaked = "POST https://open.feishu.cn/open-apis/bot/v2/hook/0123456789abcdef failed; token "
                             "0123456789abcdef, secret s3cr+t/sign= or s3cr%2Bt%2Fsign%3D";
  const std::string clean = redact(leaked, c);
  EXPECT_EQ(clean.find("0123456789abcdef"), std::string::npos) << clean;
  EXPECT_EQ(clean.find("s3cr"), std::string::npos) << clean;
  EXPECT_NE(clean.find("***"), std::string::npos);
}

TEST(PushChannel, EditKeepsSecretsTheEditLeavesOut) {
  PushChannel stored = channel(ChannelKind::dingtalk);
  stored.secret = "SECkeep";
  ChannelEdit edit;
  edit.name = "新名字";
  edit.codes = std::vector<std::string>{"600519"};
  PushChannel changed = apply_edit(stored, edit);
  EXPECT_EQ(changed.name, "新名字");
  EXPECT_EQ(changed.secret, "SECkeep");
  EXPECT_EQ(changed.url, stored.url);
  EXPECT_EQ(changed.codes, std::vector<std::string>{"600519"});

  edit.secret = "";
  edit.kind = "no-such-kind";
  PushChannel cleared = apply_edit(stored, edit);
  EXPECT_EQ(cleared.secret, "");
  EXPECT_EQ(cleared.kind, ChannelKind::dingtalk);
}

TEST(PushChannel, FileRecordRoundTrips) {
  PushChannel c = channel(ChannelKind::email);
  c.username = "me";
  c.password = "pw";
  c.quiet_start = "22:30";
  c.quiet_end = "08:00";
  c.codes = {"600519", "000001"};
  nlohmann::ordered_json j = c;
  auto back = channel_from_json(nlohmann::json::parse(j.dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(nlohmann::ordered_json(*back).dump(), j.dump());
  EXPECT_FALSE(channel_from_json(nlohmann::json{{"kind", "pager"}}));
  EXPECT_FALSE(channel_from_json(nlohmann::json::array()));
  // Wrong types count as missing.
  auto lenient = channel_from_json(nlohmann::json{{"kind", "bark"}, {"enabled", "yes"}, {"codes", {1, "600519"}}});
  ASSERT_TRUE(lenient);
  EXPECT_TRUE(lenient->enabled);
  EXPECT_EQ(lenient->codes, std::vector<std::string>{"600519"});
}

}  // namespace
}  // namespace ferrant::push
