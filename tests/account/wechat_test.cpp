// Signatures, the safe-mode envelope, the messages and the login codes a person types.
#include "account/wechat.h"

#include <gtest/gtest.h>

#include "account/account_service.h"
#include "account/qr_image.h"
#include "account/secrets.h"

namespace ferrant::account {
namespace {

// Calls the functions directly with fixed texts; no service or database is started. The constants
// here belong together: kEncrypted is kMessage sealed with kKey for kAppId, so changing one of the
// others means making kEncrypted again. The login code inside kMessage comes back in the tests of
// messages, of typed codes and of the QR image.
constexpr const char* kKey = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";
constexpr const char* kAppId = "wx1234567890abcdef";
// Made with `openssl enc -aes-256-cbc -nopad` from the prefix "0123456789abcdef", the length, the
// message below and the app id, padded to 32 bytes.
constexpr const char* kEncrypted =
    "Q3stYC6hdFzMh9T8HCvyDGcv+9KVhMafcxN5uxFChPnLKS/umdNtPWlk+ikp0fqd5wGeMEj5ZmTQprOd/Y/gy0qwcKkI6/Km/AUxVtmGrmCKUgD0zd"
    "OJ5V0g3jE+SeEpNbs0+fI7PHU1aYESMpXtMGWC6khBY4vRgzi4LEC2EH4PkXqry8YXFhqvMglAgXeKSh9wmPez09jzIXh5x1bWJtGQjwfCpvZhrmJs"
    "sfr8jcJOPp1u5kooobz9yyOnrwQAJC+fuA0mHpUTV8+LbAJ/oX6lVp1y0CbqJst73zf7o8nfB8vZflV0lu1ZvPTtb/rBYeGT7TLc0ZTr3ql/O/ZhQv"
    "id8VKWmRY3Eb7HgjBowX2WVoGZtFCL2T2CAJYj68Cb";
constexpr const char* kMessage =
    "<xml><ToUserName><![CDATA[gh_test]]></ToUserName><FromUserName><![CDATA[o_user_1]]></FromUserName>"
    "<CreateTime>1700000000</CreateTime><MsgType><![CDATA[text]]></MsgType>"
    "<Content><![CDATA[login brisvane 7K2M9QXD2P]]></Content><MsgId>42</MsgId></xml>";

TEST(Wechat, SignatureIsSha1OfTheSortedParts) {
  // sha1sum of "1409304348pamtestxxxxxx"
  EXPECT_EQ(wechat_signature({"pamtest", "1409304348", "xxxxxx"}), "76699bd41dae177a540c5a6ab66dc56579a6851e");
  // Upper and lower case hex count as the same, a digit missing at the end does not, and two empty
  // texts never match, so an absent signature cannot pass for an equal one.
  EXPECT_TRUE(same_signature("76480565CBE296026C53AAACD1AD523A1DDBA24F", "76699bd41dae177a540c5a6ab66dc56579a6851e"));
  EXPECT_FALSE(same_signature("76480565cbe296026c53aaacd1ad523a1ddba24", "76699bd41dae177a540c5a6ab66dc56579a6851e"));
  EXPECT_FALSE(same_signature("", ""));
}

TEST(Wechat, SafeModeDecryptsTheReferenceMessageAndRoundTrips) {
  auto cipher = WechatCipher::make(kKey, kAppId);
  ASSERT_TRUE(cipher);
  auto plain = cipher->decrypt(kEncrypted);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, kMessage);
  // With the prefix given the result is the same each time and can be compared with the reference.
  // Left out, the prefix is random, and only decrypting shows that the text survived.
  EXPECT_EQ(cipher->encrypt(kMessage, "0123456789abcdef"), kEncrypted);
  std::string mine = cipher->encrypt("你好");
  EXPECT_NE(mine, cipher->encrypt("你好")) << "a random prefix each time";
  EXPECT_EQ(cipher->decrypt(mine), "你好");

  // The key is the right one here: the app id sealed in with the message decides.
  EXPECT_FALSE(WechatCipher::make(kKey, "wx_other")->decrypt(kEncrypted)) << "another app id";
  std::string flipped = kEncrypted;
  flipped[flipped.size() - 6] = flipped[flipped.size() - 6] == 'A' ? 'B' : 'A';  // last block: padding breaks
  // The first 44 characters decode to 33 bytes, which is not a whole number of AES blocks.
  for (const std::string& bad : {flipped, std::string("not base64!"), std::string(""), std::string(kEncrypted).substr(0, 44)}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(cipher->decrypt(bad));
  }
  EXPECT_FALSE(WechatCipher::make("short", kAppId));
  EXPECT_FALSE(WechatCipher::make(kKey, ""));
}

TEST(Wechat, MessagesAndReplies) {
  auto m = parse_wechat_message(kMessage);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->from, "o_user_1");
  EXPECT_EQ(m->to, "gh_test");
  EXPECT_EQ(m->type, "text");
  EXPECT_EQ(m->content, "login brisvane 7K2M9QXD2P");
  EXPECT_EQ(m->msg_id, "42");
  EXPECT_EQ(m->create_time, 1700000000);
  // The last one is well-formed but names no sender, and that alone refuses it.
  for (const char* bad : {"", "<xml>", "<other><FromUserName>a</FromUserName></other>", "<xml><MsgType>text</MsgType></xml>"})
    EXPECT_FALSE(parse_wechat_message(bad)) << bad;
  auto entity = parse_wechat_message(
      "<!DOCTYPE xml [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><xml><FromUserName>&x;</FromUserName>"
      "<MsgType>text</MsgType></xml>");
  // The message itself is still accepted; only the entity must not bring in a file's contents.
  ASSERT_TRUE(entity);
  EXPECT_EQ(entity->from.find("root:"), std::string::npos) << "no outside entity is read";
  // The "]]>" in the text would end a CDATA section early, so the reply is read back to show that
  // it arrives whole.
  std::string reply = wechat_text_reply("o_user_1", "gh_test", "登录成功 ]]> <b>", 1700000001);
  auto back = parse_wechat_message(reply);
  ASSERT_TRUE(back) << reply;
  EXPECT_EQ(back->content, "登录成功 ]]> <b>") << reply;
  EXPECT_EQ(back->to, "o_user_1");
  EXPECT_EQ(back->create_time, 1700000001);
}

TEST(LoginCodes, AreShortRandomAndForgivingWhenTyped) {
  std::string code = new_login_code();
  EXPECT_EQ(code.size(), kCodeLength);
  EXPECT_EQ(code.find_first_not_of(kCodeAlphabet), std::string::npos) << code;
  struct Case {
    const char* typed;
    const char* want;
  };
  const Case cases[] = {
      {"7K2M9QXD2P", "7K2M9QXD2P"},
      {"7k2m9-qxd2p", "7K2M9QXD2P"},
      {"7K2M9 QXD2P", "7K2M9QXD2P"},
      {"O1ILoilx0z", "0111011X0Z"},
      {"7K2M9QXD2", ""},
      {"7K2M9QXD2PP", ""},
      {"7K2M9QXD2U", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_login_code(c.typed), c.want) << c.typed;
  // The code may come alone or after the two words, but words other than these give no code.
  const Case messages[] = {
      {"login brisvane 7K2M9QXD2P", "7K2M9QXD2P"},
      {"  LOGIN Brisvane 7k2m9qxd2p\n", "7K2M9QXD2P"},
      {"7K2M9 QXD2P", "7K2M9QXD2P"},
      {"login other 7K2M9QXD2P", ""},
      {"你好", ""},
      {"login brisvane", ""},
  };
  for (const Case& c : messages) EXPECT_EQ(code_in_message(c.typed), c.want) << c.typed;
}

TEST(Nicknames, TrimmedCountedInCharactersAndFreeOfControls) {
  struct Case {
    std::string typed;
    std::optional<std::string> want;
  };
  std::string thirty_two;
  // Each of these characters takes 3 bytes, so the name is 96 bytes long and still allowed. The
  // limit counts characters, and one more letter breaks it.
  for (int i = 0; i < 32; ++i) thirty_two += "盘";
  // Blanks are cut at both ends, the wide U+3000 included, and a name of nothing else is refused.
  // Some literals are split because a "b" right after a hex escape would be read as part of it.
  const Case cases[] = {
      {" 小王 ", "小王"},
      {"\xE3\x80\x80小王\xE3\x80\x80", "小王"},
      {thirty_two, thirty_two},
      {thirty_two + "a", std::nullopt},
      {"   ", std::nullopt},
      {"a\x01" "b", std::nullopt},
      {"a\x7f", std::nullopt},
      {"a\xC2\x85" "b", std::nullopt},       // NEL
      {"a\xE2\x80\xAE" "b", std::nullopt},   // right-to-left override
      {"a\xE2\x81\xA6" "b", std::nullopt},   // left-to-right isolate
      {"é — ok", "é — ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_nickname(c.typed), c.want) << c.typed;
}

TEST(QrImage, SquareWithTheCodeWrittenBeneath) {
  std::string png = login_qr_png("login brisvane 7K2M9QXD2P", "7K2M9 QXD2P");
  // Makes sure that the width and height, bytes 16 to 23 of a PNG, are there before they are read.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  auto be32 = [&](std::size_t at) {
    unsigned v = 0;
    // Without the cast, a byte above 127 could turn negative and spoil the upper bits.
    for (std::size_t i = at; i < at + 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[i]);
    return v;
  };
  EXPECT_EQ(be32(16), be32(20)) << "square";
  EXPECT_TRUE(readable_png(png));
  std::string framed = login_qr_png("", "7K2M9 QXD2P", png);
  EXPECT_TRUE(readable_png(framed)) << "an official account's own QR image as the picture";
  // A picture that cannot be read gives an empty string, not an image without it.
  EXPECT_EQ(login_qr_png("", "x", "not a png"), "");
  EXPECT_FALSE(readable_png("not a png"));
}

}  // namespace
}  // namespace ferrant::account
