// The account service through HTTP, as the page and the official-account platform reach it, on
// SQLite and on PostgreSQL.
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "account/account_fixture.h"
#include "account/options.h"
#include "account/secrets.h"

namespace ferrant::account::testing {
namespace {

class AccountHttp : public ::testing::TestWithParam<std::string>, public AccountFixture {
 protected:
  void SetUp() override {
    database_ = std::make_unique<TestDatabase>(GetParam());
    if (database_->url().empty()) GTEST_SKIP() << "FERRANT_TEST_POSTGRES_URL is not set (scripts/with-postgres sets it)";
  }

  Instance& instance() {
    if (!main_) main_ = start(*database_);
    return *main_;
  }

  int admin(const std::vector<std::string>& words) {
    std::vector<std::string> args{"admin", "--database", database_->url()};
    args.insert(args.end(), words.begin(), words.end());
    std::ostringstream out, err;
    int code = account_main(args, out, err, {});
    admin_output_ = out.str() + err.str();
    return code;
  }

  std::unique_ptr<TestDatabase> database_;
  std::unique_ptr<Instance> main_;
  std::string admin_output_;
};

TEST_P(AccountHttp, QrLoginConfirmedThroughTheOfficialAccountThenProfileAndNickname) {
  Instance& in = instance();
  auto qr = in.client->Get("/api/auth/qr-login?app_id=brisvane");
  ASSERT_TRUE(qr);
  ASSERT_EQ(qr->status, 200);
  EXPECT_EQ(qr->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(qr->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
  const std::string code = qr->get_header_value("X-QR-UUID");
  EXPECT_TRUE(std::regex_match(code, std::regex("[0-9A-HJKMNP-TV-Z]{10}"))) << code;
  EXPECT_EQ(qr->get_header_value("X-QR-Login-Code-Raw"), "login brisvane " + code);

  EXPECT_EQ(poll(in, code), nlohmann::json({{"status", "waiting"}}));
  EXPECT_EQ(confirm(in, code), "登录成功");
  int status = 0;
  nlohmann::json confirmed = poll(in, code, &status);
  EXPECT_EQ(status, 200);
  ASSERT_EQ(confirmed.value("status", ""), "confirmed") << confirmed.dump();
  const std::string token = confirmed.value("token", "");
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
  EXPECT_EQ(confirmed["user"]["nickname"], "微信用户");
  EXPECT_EQ(confirmed["user"]["status"], "active");
  EXPECT_TRUE(confirmed["user"].contains("avatarUrl"));
  auto stored = database_->open(1)->run("SELECT hash FROM tokens");
  ASSERT_EQ(stored.rows.size(), 1u);
  EXPECT_EQ(stored.text(), token_hash(token)) << "the database keeps the token's hash only";

  nlohmann::json again = poll(in, code, &status);
  EXPECT_EQ(status, 410) << "one token per QR login";
  EXPECT_TRUE(again.contains("error"));

  auto read = profile(in, token);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
  EXPECT_EQ(nlohmann::json::parse(read->body), confirmed["user"]);

  auto changed = put_nickname(in, token, R"({"nickname":"  盯盘小王　"})");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(nlohmann::json::parse(changed->body)["nickname"], "盯盘小王");
  EXPECT_EQ(nlohmann::json::parse(profile(in, token)->body)["nickname"], "盯盘小王");

  // The same WeChat user logging in again is the same account, with a token of its own.
  std::string second = log_in(in);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, token);
  EXPECT_EQ(nlohmann::json::parse(profile(in, second)->body)["nickname"], "盯盘小王");
  EXPECT_NE(new_qr(in), new_qr(in));
}

TEST_P(AccountHttp, TokensExpireUnusedAndAreRevokedByTheAdmin) {
  Instance& in = instance();
  std::string token = log_in(in);
  ASSERT_FALSE(token.empty());
  constexpr std::int64_t kDay = 86'400'000;
  advance_ms(20 * kDay);
  EXPECT_EQ(profile(in, token)->status, 200) << "used on day 20: good for 30 days more";
  advance_ms(29 * kDay);
  EXPECT_EQ(profile(in, token)->status, 200);
  advance_ms(30 * kDay + 1);
  EXPECT_EQ(profile(in, token)->status, 401) << "unused for 30 days";

  std::string fresh = log_in(in);
  std::string other = log_in(in, "o_user_2");
  ASSERT_EQ(admin({"revoke", "o_user_1"}), 0) << admin_output_;
  EXPECT_EQ(profile(in, fresh)->status, 401);
  EXPECT_EQ(put_nickname(in, fresh, R"({"nickname":"x"})")->status, 401);
  EXPECT_EQ(profile(in, other)->status, 200) << "another user keeps their login";
  for (const std::string& wrong : {std::string(""), std::string("0"), fresh + "0", std::string(64, 'g')}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(profile(in, wrong)->status, 401);
  }
  EXPECT_EQ(in.client->Get("/api/user/profile")->status, 401);
  EXPECT_EQ(in.client->Get("/api/user/profile", {{"Authorization", other}})->status, 401) << "Bearer is required";
}

TEST_P(AccountHttp, BlockedAccountSaysBlockedUntilUnblocked) {
  Instance& in = instance();
  std::string token = log_in(in);
  ASSERT_FALSE(token.empty());
  ASSERT_EQ(admin({"block", "o_user_1"}), 0) << admin_output_;
  EXPECT_EQ(nlohmann::json::parse(profile(in, token)->body)["status"], "blocked");
  EXPECT_EQ(put_nickname(in, token, R"({"nickname":"x"})")->status, 403);

  std::string code = new_qr(in);
  EXPECT_EQ(confirm(in, code), "登录失败：您的账号已被禁用");
  EXPECT_EQ(poll(in, code), nlohmann::json({{"status", "blocked"}}));

  ASSERT_EQ(admin({"list"}), 0);
  EXPECT_NE(admin_output_.find("o_user_1"), std::string::npos) << admin_output_;
  EXPECT_NE(admin_output_.find("blocked"), std::string::npos) << admin_output_;
  ASSERT_EQ(admin({"unblock", "o_user_1"}), 0);
  EXPECT_EQ(nlohmann::json::parse(profile(in, token)->body)["status"], "active");
  EXPECT_EQ(admin({"block", "nobody"}), 1);
}

TEST_P(AccountHttp, BadInputIsRefusedAndChangesNothing) {
  Instance& in = instance();
  std::string token = log_in(in);
  ASSERT_FALSE(token.empty());
  struct Case {
    const char* name;
    std::string body;
    std::string type;
    int status;
  };
  const Case cases[] = {
      {"not JSON", "{nickname:", "application/json", 400},
      {"not an object", R"(["x"])", "application/json", 400},
      {"no nickname", R"({"nick":"x"})", "application/json", 400},
      {"a number", R"({"nickname":5})", "application/json", 400},
      {"only blanks", R"({"nickname":"   "})", "application/json", 400},
      {"33 characters", R"({"nickname":")" + std::string(33, 'a') + R"("})", "application/json", 400},
      {"33 Chinese characters", R"({"nickname":")" + [] { std::string s; for (int i = 0; i < 33; ++i) s += "盘"; return s; }() + R"("})", "application/json", 400},
      {"a control character", R"({"nickname":"a\u0007b"})", "application/json", 400},
      {"a line break", R"({"nickname":"a\nb"})", "application/json", 400},
      {"a bidi override", R"({"nickname":"a\u202eb"})", "application/json", 400},
      {"not JSON by type", R"({"nickname":"x"})", "text/plain", 415},
      {"a big body", R"({"nickname":")" + std::string(8000, 'a') + R"("})", "application/json", 413},
      {"over the server's limit", std::string(70000, ' '), "application/json", 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = put_nickname(in, token, c.body, c.type);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_TRUE(nlohmann::json::parse(res->body, nullptr, false).contains("error")) << res->body;
  }
  EXPECT_EQ(nlohmann::json::parse(profile(in, token)->body)["nickname"], "微信用户");
  std::string longest;
  for (int i = 0; i < 32; ++i) longest += "盘";
  auto ok = put_nickname(in, token, R"({"nickname":")" + longest + R"("})");
  EXPECT_EQ(ok->status, 200) << "32 characters fit";

  int status = 0;
  EXPECT_TRUE(poll(in, "NOSUCHCODE", &status).contains("error"));
  EXPECT_EQ(status, 404);
  EXPECT_TRUE(poll(in, "", &status).contains("error"));
  EXPECT_EQ(status, 404);
  auto wrong_app = in.client->Get("/api/auth/qr-login?app_id=other");
  EXPECT_EQ(wrong_app->status, 400);
  EXPECT_TRUE(wrong_app->get_header_value("X-QR-UUID").empty());
  auto no_route = in.client->Get("/api/nothing");
  EXPECT_EQ(no_route->status, 404);
  EXPECT_TRUE(nlohmann::json::parse(no_route->body, nullptr, false).contains("error")) << no_route->body;
}

TEST_P(AccountHttp, PlaintextCallbackNeedsAFreshSignatureOfItsOwn) {
  Instance& in = instance();
  const std::string ts = timestamp();
  // The server-address check.
  std::string sig = wechat_signature({kWechatToken, ts, "abc"});
  auto verify = in.client->Get(("/wechat/callback?signature=" + sig + "&timestamp=" + ts + "&nonce=abc&echostr=E42").c_str());
  ASSERT_TRUE(verify);
  EXPECT_EQ(verify->status, 200);
  EXPECT_EQ(verify->body, "E42");
  auto forged = in.client->Get(("/wechat/callback?signature=" + std::string(40, '0') + "&timestamp=" + ts +
                                "&nonce=abc&echostr=E42").c_str());
  EXPECT_EQ(forged->status, 403);
  EXPECT_EQ(forged->body.find("E42"), std::string::npos);

  const std::string code = new_qr(in);
  const std::string body = text_message("o_attacker", code, "1");
  // The check's signature, seen once, is spent: neither as a message nor as a second check.
  auto reused = post_plain(in, body, ts, "abc");
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->body, "success");
  EXPECT_EQ(poll(in, code).value("status", ""), "waiting");
  auto again = in.client->Get(("/wechat/callback?signature=" + sig + "&timestamp=" + ts + "&nonce=abc&echostr=E42").c_str());
  EXPECT_EQ(again->status, 403);
  struct Case {
    const char* name;
    std::string query;
  };
  const std::string stale = std::to_string(now_ms / 1000 - 301);
  const Case refused[] = {
      {"no signature", "?timestamp=" + ts + "&nonce=m1"},
      {"wrong token", "?signature=" + wechat_signature({"other", ts, "m1"}) + "&timestamp=" + ts + "&nonce=m1"},
      {"signature of other values", "?signature=" + wechat_signature({kWechatToken, ts, "m2"}) + "&timestamp=" + ts + "&nonce=m1"},
      {"stale timestamp", "?signature=" + wechat_signature({kWechatToken, stale, "m1"}) + "&timestamp=" + stale + "&nonce=m1"},
      {"absurd timestamp", "?signature=" + wechat_signature({kWechatToken, "99999999999999999", "m1"}) +
                               "&timestamp=99999999999999999&nonce=m1"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    auto res = in.client->Post(("/wechat/callback" + c.query).c_str(), body, "text/xml");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
  }
  EXPECT_EQ(poll(in, code).value("status", ""), "waiting");

  auto bad_xml = post_plain(in, "<xml><oops", ts, "m3");
  EXPECT_EQ(bad_xml->status, 400);

  // A signed request replayed with another body (plaintext signatures do not cover it).
  const std::string other = new_qr(in);
  auto first = post_plain(in, text_message("o_user_1", other, "7"), ts, "m4");
  ASSERT_EQ(first->status, 200);
  auto replay = post_plain(in, text_message("o_attacker", code, "8"), ts, "m4");
  ASSERT_EQ(replay->status, 200);
  EXPECT_EQ(replay->body, "success");
  EXPECT_EQ(poll(in, code).value("status", ""), "waiting");
  // The platform's own retry of a message (same MsgId) confirms nothing twice either.
  auto retry = post_plain(in, text_message("o_user_1", other, "7"), ts, "m5");
  EXPECT_EQ(retry->body, "success");

  // Messages that carry no code get a hint; events other than a follow get no reply.
  struct Reply {
    std::string xml;
    std::string want;
  };
  const Reply replies[] = {
      {text_message("o_user_1", "你好", "20"), "请回复电脑上二维码下方的登录码"},
      {text_message("o_user_1", "ZZZZZZZZZZ", "21"), "登录码无效或已过期，请在电脑上刷新二维码后重新发送"},
      {"<xml><ToUserName>gh</ToUserName><FromUserName>o_user_1</FromUserName><MsgType>event</MsgType><Event>subscribe</Event></xml>",
       "欢迎关注！请回复电脑上二维码下方的登录码完成登录"},
      {"<xml><ToUserName>gh</ToUserName><FromUserName>o_user_1</FromUserName><MsgType>event</MsgType><Event>unsubscribe</Event></xml>",
       ""},
  };
  for (const Reply& r : replies) {
    SCOPED_TRACE(r.want);
    auto res = post_plain(in, r.xml, ts, fresh_nonce());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    auto message = parse_wechat_message(res->body);
    EXPECT_EQ(message ? message->content : "", r.want) << res->body;
    if (message) {
      EXPECT_EQ(message->to, "o_user_1");
    }
  }
  // Typed by hand: lower case, O for 0, grouped.
  const std::string typed_code = new_qr(in);
  std::string typed = typed_code.substr(0, 5) + " " + typed_code.substr(5);
  for (char& c : typed) c = c == '0' ? 'o' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto by_hand = parse_wechat_message(post_plain(in, text_message("o_user_3", typed, "30"), ts, fresh_nonce())->body);
  ASSERT_TRUE(by_hand);
  EXPECT_EQ(by_hand->content, "登录成功");
  EXPECT_EQ(poll(in, typed_code).value("status", ""), "confirmed");
}

TEST_P(AccountHttp, SafeModeMessagesAreDecryptedCheckedAndAnsweredEncrypted) {
  config.wechat_cipher = WechatCipher::make(kAesKey, kWechatAppId);
  Instance& in = instance();
  auto cipher = *WechatCipher::make(kAesKey, kWechatAppId);
  const std::string code = new_qr(in);
  const std::string ts = timestamp();
  auto post = [&](const std::string& encrypted, const std::string& nonce, const std::string& msg_signature) {
    std::string body = "<xml><ToUserName><![CDATA[gh_test]]></ToUserName><Encrypt><![CDATA[" + encrypted + "]]></Encrypt></xml>";
    return in.client->Post(("/wechat/callback?encrypt_type=aes&timestamp=" + ts + "&nonce=" + nonce +
                            "&signature=" + wechat_signature({kWechatToken, ts, nonce}) + "&msg_signature=" + msg_signature)
                               .c_str(),
                           body, "text/xml");
  };
  auto sign = [&](const std::string& encrypted, const std::string& nonce) {
    return wechat_signature({kWechatToken, ts, nonce, encrypted});
  };

  const std::string message = cipher.encrypt(text_message("o_user_1", "login brisvane " + code, "1"));
  EXPECT_EQ(post(message, "s1", sign(message, "s2"))->status, 403) << "msg_signature of other values";
  EXPECT_EQ(post(message, "s1", "")->status, 403);
  auto plain = post_plain(in, text_message("o_user_1", code, "2"), ts, "s3");
  EXPECT_EQ(plain->status, 403) << "plaintext messages are refused once an AES key is set";
  auto other_app = WechatCipher::make(kAesKey, "wx_other");
  std::string foreign = other_app->encrypt(text_message("o_user_1", code, "3"));
  EXPECT_EQ(post(foreign, "s4", sign(foreign, "s4"))->status, 400);
  EXPECT_EQ(poll(in, code).value("status", ""), "waiting");

  auto res = post(message, "s5", sign(message, "s5"));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  // The reply: an envelope signed over its own timestamp, nonce and ciphertext.
  {
    auto encrypted = wechat_encrypted_part(res->body);
    ASSERT_TRUE(encrypted);
    const std::string& xml = res->body;
    auto between = [&](const std::string& open, const std::string& close) {
      auto a = xml.find(open), b = xml.find(close);
      return a == std::string::npos || b == std::string::npos ? std::string() : xml.substr(a + open.size(), b - a - open.size());
    };
    std::string reply_ts = between("<TimeStamp>", "</TimeStamp>");
    std::string reply_nonce = between("<Nonce><![CDATA[", "]]></Nonce>");
    std::string reply_sig = between("<MsgSignature><![CDATA[", "]]></MsgSignature>");
    EXPECT_EQ(reply_sig, wechat_signature({kWechatToken, reply_ts, reply_nonce, *encrypted}));
    auto reply = cipher.decrypt(*encrypted);
    ASSERT_TRUE(reply);
    auto text = parse_wechat_message(*reply);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->content, "登录成功");
    EXPECT_EQ(text->to, "o_user_1");
  }
  EXPECT_EQ(poll(in, code).value("status", ""), "confirmed");

  auto replay = post(message, "s5", sign(message, "s5"));
  EXPECT_EQ(replay->status, 200);
  EXPECT_EQ(replay->body, "success") << "a replay is answered without a reply";
  EXPECT_EQ(poll(in, code).value("error", ""), "QR id already used");
}

TEST_P(AccountHttp, RateLimitsHoldBackGuessingAndFloods) {
  config.limits = {3, 5, 3};
  http.behind_proxy = true;  // X-Real-IP names another client; without it the client is 127.0.0.1
  Instance& in = instance();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(new_qr(in).empty()) << i;
  auto refused = in.client->Get("/api/auth/qr-login?app_id=brisvane");
  EXPECT_EQ(refused->status, 429);
  advance_ms(60'000);
  const std::string code = new_qr(in);
  ASSERT_FALSE(code.empty()) << "a new minute";

  int status = 0;
  for (int i = 0; i < 5; ++i) poll(in, code, &status);
  EXPECT_EQ(status, 200);
  poll(in, code, &status);
  EXPECT_EQ(status, 429) << "six polls in one minute";
  advance_ms(60'000);

  // Three unknown ids in an hour: from then on every poll of this address is refused, so that
  // the answers no longer tell a hit from a miss; except the polls of logins opened from this
  // address, which others behind the same NAT address may be waiting for.
  const std::string elsewhere =
      in.client->Get("/api/auth/qr-login?app_id=brisvane", {{"X-Real-IP", "198.51.100.7"}})->get_header_value("X-QR-UUID");
  ASSERT_FALSE(elsewhere.empty());
  for (const char* guess : {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC"}) {
    poll(in, guess, &status);
    EXPECT_EQ(status, 404) << guess;
  }
  for (const std::string& id : {std::string("AAAAAAAAAA"), std::string("DDDDDDDDDD"), elsewhere}) {
    poll(in, id, &status);
    EXPECT_EQ(status, 429) << id;
  }
  EXPECT_EQ(poll(in, code, &status).value("status", ""), "waiting") << "opened from this address";
  advance_ms(3'600'000);
  poll(in, elsewhere, &status);
  EXPECT_NE(status, 429) << "the next hour";

  // A WeChat user sending wrong codes is held back the same way.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(confirm(in, "DDDDDDDDD" + std::to_string(i)), "登录码无效或已过期，请在电脑上刷新二维码后重新发送");
  advance_ms(60'000);
  const std::string open = new_qr(in);
  EXPECT_EQ(confirm(in, open), "尝试次数过多，请一小时后再试");
  EXPECT_EQ(confirm(in, open, "o_user_2"), "登录成功") << "another WeChat user";
}

TEST_P(AccountHttp, QrIdsExpireAndConfirmedLoginsCanBeCollectedShortlyAfter) {
  Instance& in = instance();
  const std::string stale = new_qr(in);
  const std::string late = new_qr(in);
  advance_ms(299'000);
  EXPECT_EQ(confirm(in, late), "登录成功") << "one second before its end";
  advance_ms(1'000);
  int status = 0;
  EXPECT_TRUE(poll(in, stale, &status).contains("error"));
  EXPECT_EQ(status, 410);
  EXPECT_EQ(confirm(in, stale), "登录码无效或已过期，请在电脑上刷新二维码后重新发送");
  EXPECT_EQ(poll(in, late).value("status", ""), "confirmed") << "collected after the code's own end";
}

TEST_P(AccountHttp, ConcurrentPollsOfAConfirmedLoginHandOutOneToken) {
  Instance& in = instance();
  const std::string code = new_qr(in);
  ASSERT_EQ(confirm(in, code), "登录成功");
  std::atomic<int> confirmed{0}, gone{0};
  std::vector<std::thread> pollers;
  for (int i = 0; i < 8; ++i)
    pollers.emplace_back([&] {
      httplib::Client client(in.base);
      client.set_read_timeout(10);
      auto res = client.Get(("/api/auth/qr-login/status?uuid=" + code).c_str());
      if (!res) return;
      auto j = nlohmann::json::parse(res->body, nullptr, false);
      if (res->status == 200 && j.value("status", "") == "confirmed") ++confirmed;
      if (res->status == 410) ++gone;
    });
  for (auto& t : pollers) t.join();
  EXPECT_EQ(confirmed.load(), 1);
  EXPECT_EQ(gone.load(), 7);
}

TEST_P(AccountHttp, ThreeInstancesOnOneDatabaseAreOneService) {
  config.limits = {0, 0, 2};
  auto a = start(*database_), b = start(*database_), c = start(*database_);
  ASSERT_TRUE(a && b && c);
  const std::string code = new_qr(*a);
  EXPECT_EQ(poll(*c, code).value("status", ""), "waiting");
  EXPECT_EQ(confirm(*b, code), "登录成功");
  nlohmann::json answer = poll(*c, code);
  ASSERT_EQ(answer.value("status", ""), "confirmed");
  const std::string token = answer.value("token", "");
  EXPECT_EQ(poll(*a, code).contains("error"), true) << "taken once, across instances";
  EXPECT_EQ(profile(*b, token)->status, 200);
  EXPECT_EQ(put_nickname(*a, token, R"({"nickname":"三号"})")->status, 200);
  EXPECT_EQ(nlohmann::json::parse(profile(*c, token)->body)["nickname"], "三号");

  // Unknown ids count across instances.
  int status = 0;
  poll(*a, "AAAAAAAAAA", &status);
  poll(*b, "BBBBBBBBBB", &status);
  poll(*c, "CCCCCCCCCC", &status);
  EXPECT_EQ(status, 429);
  EXPECT_EQ(poll(*c, new_qr(*a), &status).value("status", ""), "waiting") << "opened from this address";
}

TEST_P(AccountHttp, CorsForTheAppsOriginAndPreflights) {
  // The default origins: the page of the GTK shell and of the Windows shell.
  Instance& in = instance();
  for (const char* origin : {"ferrant://app", "https://app.ferrant.example"}) {
    SCOPED_TRACE(origin);
    auto from_app = in.client->Get("/api/auth/qr-login?app_id=brisvane", {{"Origin", origin}});
    auto unauthorized = in.client->Get("/api/user/profile", {{"Origin", origin}});
    auto preflight = in.client->Options("/api/user/profile", {{"Origin", origin},
                                                              {"Access-Control-Request-Method", "PUT"},
                                                              {"Access-Control-Request-Headers", "authorization,content-type"}});
    ASSERT_TRUE(from_app && unauthorized && preflight);
    EXPECT_EQ(preflight->status, 204);
    EXPECT_EQ(unauthorized->status, 401);
    for (const httplib::Result* r : {&from_app, &unauthorized, &preflight}) {
      const httplib::Response& res = **r;
      SCOPED_TRACE(res.status);
      EXPECT_EQ(res.get_header_value("Access-Control-Allow-Origin"), origin);
      EXPECT_EQ(res.get_header_value("Access-Control-Allow-Headers"), "Authorization, Content-Type");
      EXPECT_EQ(res.get_header_value("Access-Control-Allow-Methods"), "GET, PUT, OPTIONS");
      EXPECT_EQ(res.get_header_value("Access-Control-Expose-Headers"), "X-QR-UUID, X-QR-Login-Code-Raw");
      EXPECT_EQ(res.get_header_value("Vary"), "Origin");
    }
  }
  auto elsewhere = in.client->Get("/api/auth/qr-login?app_id=brisvane", {{"Origin", "https://evil.example"}});
  EXPECT_FALSE(elsewhere->has_header("Access-Control-Allow-Origin")) << "no other page may read the answers";
  auto health = in.client->Get("/healthz");
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(nlohmann::json::parse(health->body)["status"], "ok");
}

TEST_P(AccountHttp, LocalModeConfirmsTheLocalUserAfterTwoSecondsOnLoopbackNamesOnly) {
  config.wechat_token.clear();
  config.auto_confirm_ms = 2000;
  http.loopback_hosts_only = true;
  http.status_title = "ferrant-account, local mode";
  Instance& in = instance();
  const std::string code = new_qr(in);
  advance_ms(1999);
  EXPECT_EQ(poll(in, code).value("status", ""), "waiting");
  advance_ms(1);
  nlohmann::json answer = poll(in, code);
  ASSERT_EQ(answer.value("status", ""), "confirmed");
  EXPECT_EQ(answer["user"]["nickname"], "本机用户");
  EXPECT_EQ(profile(in, answer.value("token", ""))->status, 200);
  EXPECT_EQ(in.client->Post("/wechat/callback", "<xml/>", "text/xml")->status, 404) << "no official account";

  auto page = in.client->Get("/");
  EXPECT_NE(page->body.find("confirmed by itself 2 s after it was issued, for the user 本机用户"), std::string::npos)
      << page->body;
  // A page that rebinds its own name to 127.0.0.1 reaches the service with its name as Host.
  for (const char* host : {"evil.example", "evil.example:80", "127.0.0.1.evil.example"}) {
    SCOPED_TRACE(host);
    auto rebound = in.client->Get("/api/auth/qr-login?app_id=brisvane", {{"Host", host}});
    EXPECT_EQ(rebound->status, 403);
  }
  for (const char* host : {"localhost:1", "[::1]:8787", "127.0.0.1"})
    EXPECT_EQ(in.client->Get("/healthz", {{"Host", host}})->status, 200) << host;
}

TEST_P(AccountHttp, LocalModeRefusesForeignOriginsBeforeCountingAndLocksNoOneOut) {
  config.wechat_token.clear();
  config.auto_confirm_ms = 2000;
  config.limits = {3, 6, 3};
  http.loopback_hosts_only = true;
  Instance& in = instance();
  // Another page (or a process claiming to be one) reaching the port: refused, and not counted.
  const httplib::Headers foreign{{"Origin", "https://evil.example"}};
  for (int i = 0; i < 25; ++i) {
    auto qr = in.client->Get("/api/auth/qr-login?app_id=brisvane", foreign);
    auto guess = in.client->Get("/api/auth/qr-login/status?uuid=AAAAAAAAA" + std::to_string(i % 10), foreign);
    ASSERT_TRUE(qr && guess);
    EXPECT_EQ(qr->status, 403) << i;
    EXPECT_EQ(guess->status, 403) << i;
    EXPECT_FALSE(qr->has_header("Access-Control-Allow-Origin"));
  }
  const httplib::Headers app{{"Origin", "ferrant://app"}};
  auto qr = in.client->Get("/api/auth/qr-login?app_id=brisvane", app);
  ASSERT_TRUE(qr);
  ASSERT_EQ(qr->status, 200) << qr->body;
  const std::string code = qr->get_header_value("X-QR-UUID");
  // Every code confirms itself here: unknown ids lock nobody out.
  int status = 0;
  for (const char* unknown : {"BBBBBBBBBB", "CCCCCCCCCC", "DDDDDDDDDD", "EEEEEEEEEE"}) {
    poll(in, unknown, &status);
    EXPECT_EQ(status, 404) << unknown;
  }
  advance_ms(2000);
  EXPECT_EQ(poll(in, code, &status).value("status", ""), "confirmed");
  EXPECT_EQ(status, 200);
}

INSTANTIATE_TEST_SUITE_P(Databases, AccountHttp, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == "sqlite" ? std::string("SQLite") : std::string("PostgreSQL");
                         });

}  // namespace
}  // namespace ferrant::account::testing
