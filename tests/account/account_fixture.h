#pragma once
// The account service served in-process on loopback, on a test database, with a clock the test
// moves; helpers that speak to it as the page and as the official-account platform do.
#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <httplib.h>

#include "account/account_server.h"
#include "account/http_routes.h"
#include "account/wechat.h"
#include "account/test_database.h"

namespace ferrant::account::testing {

inline constexpr const char* kWechatToken = "test-token";
inline constexpr const char* kAesKey = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";
inline constexpr const char* kWechatAppId = "wx1234567890abcdef";

// One instance of the service: its own connections, its own HTTP server (stopped before the
// service it calls goes).
struct Instance {
  std::unique_ptr<Database> db;
  std::unique_ptr<AccountService> service;
  std::unique_ptr<AccountServer> server;
  std::unique_ptr<httplib::Client> client;
  std::string base;
};

class AccountFixture {
 public:
  std::atomic<std::int64_t> now_ms{1'767'225'600'000};  // 2026-01-01 00:00 UTC
  ServiceConfig config;
  HttpOptions http;
  ServerLimits server_limits;

  AccountFixture() {
    config.wechat_token = kWechatToken;
    config.limits = {0, 0, 0};
    server_limits.workers = 4;
  }

  /// A new instance on `database`; nullptr (with a test failure) when it does not start.
  std::unique_ptr<Instance> start(const TestDatabase& database) {
    auto in = std::make_unique<Instance>();
    in->db = database.open();
    in->service = std::make_unique<AccountService>(*in->db, config, [this] { return now_ms.load(); });
    in->server = std::make_unique<AccountServer>(
        [service = in->service.get(), options = http](const HttpRequest& request) {
          return answer_account_request(*service, options, request);
        },
        server_limits);
    int port = in->server->listen("127.0.0.1", 0);
    if (port > 0) {
      in->server->start();
      in->base = "http://127.0.0.1:" + std::to_string(port);
    }
    EXPECT_FALSE(in->base.empty());
    if (in->base.empty()) return nullptr;
    in->client = std::make_unique<httplib::Client>(in->base);
    in->client->set_connection_timeout(5);
    in->client->set_read_timeout(5);
    return in;
  }

  void advance_ms(std::int64_t ms) { now_ms += ms; }
  std::string timestamp() const { return std::to_string(now_ms.load() / 1000); }

  /// A new QR login's id ("" when refused).
  static std::string new_qr(Instance& in) {
    auto res = in.client->Get("/api/auth/qr-login?app_id=brisvane");
    return res && res->status == 200 ? res->get_header_value("X-QR-UUID") : "";
  }

  /// The status answer for `id`, with its HTTP status.
  static nlohmann::json poll(Instance& in, const std::string& id, int* status = nullptr) {
    auto res = in.client->Get(("/api/auth/qr-login/status?uuid=" + id).c_str());
    if (status) *status = res ? res->status : -1;
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
  }

  static httplib::Result profile(Instance& in, const std::string& token) {
    return in.client->Get("/api/user/profile", {{"Authorization", "Bearer " + token}});
  }

  static httplib::Result put_nickname(Instance& in, const std::string& token, const std::string& body,
                                      const std::string& type = "application/json") {
    return in.client->Put("/api/user/profile", {{"Authorization", "Bearer " + token}}, body, type.c_str());
  }

  /// A text message from `openid` as the platform posts it in plaintext mode.
  static std::string text_message(const std::string& openid, const std::string& content, const std::string& msg_id) {
    return "<xml><ToUserName><![CDATA[gh_test]]></ToUserName><FromUserName><![CDATA[" + openid +
           "]]></FromUserName><CreateTime>1767225600</CreateTime><MsgType><![CDATA[text]]></MsgType>"
           "<Content><![CDATA[" + content + "]]></Content><MsgId>" + msg_id + "</MsgId></xml>";
  }

  std::string fresh_nonce() { return "n" + std::to_string(++nonce_); }

  /// Posts a plaintext-mode message signed with `token` (the right one unless given).
  httplib::Result post_plain(Instance& in, const std::string& xml, const std::string& ts, const std::string& nonce,
                             const std::string& token = kWechatToken) {
    std::string signature = wechat_signature({token, ts, nonce});
    return in.client->Post(("/wechat/callback?signature=" + signature + "&timestamp=" + ts + "&nonce=" + nonce +
                            "&openid=o").c_str(),
                           xml, "text/xml");
  }

  /// Confirms the login `code` through a signed plaintext message from `openid`; the reply's text.
  std::string confirm(Instance& in, const std::string& code, const std::string& openid = "o_user_1") {
    auto res = post_plain(in, text_message(openid, "login brisvane " + code, std::to_string(++msg_id_)), timestamp(),
                          fresh_nonce());
    if (!res || res->status != 200) return "HTTP " + std::to_string(res ? res->status : -1);
    auto message = parse_wechat_message(res->body);
    return message ? message->content : res->body;
  }

  /// A confirmed login's token for `openid`, "" on any failure.
  std::string log_in(Instance& in, const std::string& openid = "o_user_1") {
    std::string code = new_qr(in);
    if (code.empty() || confirm(in, code, openid) != "登录成功") return "";
    auto answer = poll(in, code);
    return answer.is_object() && answer.value("status", "") == "confirmed" ? answer.value("token", "") : "";
  }

 private:
  int nonce_ = 0;
  int msg_id_ = 0;
};

}  // namespace ferrant::account::testing
