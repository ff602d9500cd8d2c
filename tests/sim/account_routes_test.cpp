// The simulator's account service: the real service's routes (tested in tests/account) with the
// simulated user, its scan and its fault switches, through an HTTP client as the page calls it.
#include <memory>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim.h"
#include "support/loopback_server.h"

namespace ferrant::sim {
namespace {

class AccountRoutes : public ::testing::Test {
 protected:
  void start(std::map<std::string, std::string> options = {}) {
    ctx_.options = std::move(options);
    ctx_.base_url = loopback_.bind();
    ASSERT_FALSE(ctx_.base_url.empty());
    register_account_routes(loopback_.server, ctx_);
    ASSERT_TRUE(loopback_.serve());
    client_ = std::make_unique<httplib::Client>(ctx_.base_url);
    client_->set_connection_timeout(5);
    client_->set_read_timeout(5);
  }

  // The QR id and login code of a new QR login.
  std::pair<std::string, std::string> new_qr() {
    auto res = client_->Get("/api/auth/qr-login?app_id=brisvane");
    if (!res || res->status != 200) return {};
    return {res->get_header_value("X-QR-UUID"), res->get_header_value("X-QR-Login-Code-Raw")};
  }

  nlohmann::json status_of(const std::string& uuid, int* http_status = nullptr) {
    auto res = client_->Get(("/api/auth/qr-login/status?uuid=" + uuid).c_str());
    if (!res) return nullptr;
    if (http_status) *http_status = res->status;
    return nlohmann::json::parse(res->body, nullptr, false);
  }

  int post(const char* path) {
    auto res = client_->Post(path);
    return res ? res->status : -1;
  }

  // A confirmed login's token.
  std::string log_in() {
    auto [uuid, code] = new_qr();
    if (post("/sim/account/scan") != 200) return "";
    auto answer = status_of(uuid);
    return answer.value("status", "") == "confirmed" ? answer.value("token", "") : "";
  }

  httplib::Result profile(const std::string& authorization) {
    httplib::Headers headers;
    if (!authorization.empty()) headers.emplace("Authorization", authorization);
    return client_->Get("/api/user/profile", headers);
  }

  httplib::Result change_nickname(const std::string& token, const std::string& body) {
    return client_->Put("/api/user/profile", {{"Authorization", "Bearer " + token}}, body, "application/json");
  }

  testing::LoopbackServer loopback_;
  SimContext ctx_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(AccountRoutes, QrLoginStatusProfileAndNicknameFlow) {
  start();
  auto res = client_->Get("/api/auth/qr-login?app_id=brisvane");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(res->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
  std::string uuid = res->get_header_value("X-QR-UUID");
  EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9A-Z]{10}"))) << uuid;
  EXPECT_EQ(res->get_header_value("X-QR-Login-Code-Raw"), "login brisvane " + uuid);

  EXPECT_EQ(status_of(uuid), nlohmann::json({{"status", "waiting"}}));
  ASSERT_EQ(post("/sim/account/scan"), 200);
  nlohmann::json confirmed = status_of(uuid);
  ASSERT_EQ(confirmed.value("status", ""), "confirmed") << confirmed.dump();
  std::string token = confirmed.value("token", "");
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
  EXPECT_EQ(confirmed["user"]["status"], "active");
  EXPECT_EQ(confirmed["user"]["nickname"], "模拟用户");
  EXPECT_EQ(confirmed["user"]["avatarUrl"], ctx_.base_url + "/sim/account/avatar.png");
  auto avatar = client_->Get("/sim/account/avatar.png");
  ASSERT_TRUE(avatar);
  EXPECT_EQ(avatar->get_header_value("Content-Type"), "image/png");

  int http_status = 0;
  EXPECT_TRUE(status_of(uuid, &http_status).contains("error")) << "a QR id logs in once";
  EXPECT_EQ(http_status, 410);

  auto read = profile("Bearer " + token);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
  EXPECT_EQ(nlohmann::json::parse(read->body), confirmed["user"]);

  auto changed = change_nickname(token, R"({"nickname":"新昵称"})");
  ASSERT_TRUE(changed);
  EXPECT_EQ(nlohmann::json::parse(profile("Bearer " + token)->body)["nickname"], "新昵称");

  std::string second = log_in();
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, token);  // random per login
  EXPECT_NE(new_qr().first, new_qr().first);
}

TEST_F(AccountRoutes, EveryOriginMayReadTheAnswers) {
  start();
  auto qr = client_->Get("/api/auth/qr-login?app_id=brisvane", {{"Origin", "http://page.example"}});
  auto preflight = client_->Options("/api/user/profile", {{"Origin", "http://page.example"},
                                                          {"Access-Control-Request-Method", "PUT"}});
  ASSERT_TRUE(qr && preflight);
  EXPECT_EQ(preflight->status, 204);
  EXPECT_EQ(qr->get_header_value("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(qr->get_header_value("Access-Control-Expose-Headers"), "X-QR-UUID, X-QR-Login-Code-Raw");
}

TEST_F(AccountRoutes, ExpireTokensSendsEveryLoginBack) {
  start();
  std::string token = log_in();
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(profile("Bearer " + token)->status, 200);
  ASSERT_EQ(post("/sim/account/expire-tokens"), 200);
  EXPECT_EQ(profile("Bearer " + token)->status, 401);
}

TEST_F(AccountRoutes, BlockedAccountSaysBlockedInStatusAndProfile) {
  start();
  std::string token = log_in();
  ASSERT_FALSE(token.empty());
  ASSERT_EQ(post("/sim/account/block"), 200);
  EXPECT_EQ(nlohmann::json::parse(profile("Bearer " + token)->body)["status"], "blocked");
  auto [uuid, code] = new_qr();
  ASSERT_EQ(post("/sim/account/scan"), 200);
  EXPECT_EQ(status_of(uuid), nlohmann::json({{"status", "blocked"}}));
  ASSERT_EQ(post("/sim/account/unblock"), 200);
  EXPECT_EQ(nlohmann::json::parse(profile("Bearer " + token)->body)["status"], "active");
}

TEST_F(AccountRoutes, UnknownExpiredAndAutomaticallyScannedIds) {
  start({{"auto-scan-seconds", "0"}});
  auto [uuid, code] = new_qr();
  EXPECT_EQ(status_of(uuid).value("status", ""), "confirmed");
  int http_status = 0;
  EXPECT_TRUE(status_of("no-such-id", &http_status).contains("error"));
  EXPECT_EQ(http_status, 404);
  EXPECT_EQ(post("/sim/account/scan"), 404);  // nothing waiting
  auto page = client_->Get("/sim/account");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("confirmed by itself 0 s after it was issued, for the user 模拟用户"), std::string::npos) << page->body;
}

TEST_F(AccountRoutes, QrIdsExpire) {
  start({{"qr-ttl-seconds", "0"}});
  auto [stale, code] = new_qr();
  EXPECT_TRUE(status_of(stale).contains("error"));
  EXPECT_EQ(post("/sim/account/scan"), 404);  // an expired id cannot be scanned any more
}

TEST_F(AccountRoutes, ExpireQrEndsWaitingIds) {
  start();
  auto [uuid, code] = new_qr();
  EXPECT_EQ(status_of(uuid).value("status", ""), "waiting");
  ASSERT_EQ(post("/sim/account/expire-qr"), 200);
  EXPECT_TRUE(status_of(uuid).contains("error"));
  EXPECT_EQ(post("/sim/account/scan"), 404);
}

}  // namespace
}  // namespace ferrant::sim
