// The simulated account service: the real service's routes (tools/account) on an in-memory
// database, with one simulated user and switches for the faults the tests and the demo need.
//
// Options (--name=value):
//   --auto-scan-seconds=N   a QR id counts as scanned N seconds after it was issued (default:
//                           never; use POST /sim/account/scan)
//   --qr-ttl-seconds=N      a QR id that has not been scanned expires after N seconds (default 300)
//   --account-nickname=T    the simulated user's nickname at start (default "模拟用户")
// Service routes: those of ferrant-account, every origin allowed, no rate limits.
// Simulator controls (POST): /sim/account/scan (the newest waiting QR is scanned now),
// /sim/account/block, /sim/account/unblock, /sim/account/expire-tokens (every token answers 401),
// /sim/account/expire-qr (every waiting QR id expires). GET /sim/account: status text.
#include <cstdlib>
#include <memory>
#include <optional>

#include "account/database.h"
#include "account/http_routes.h"
#include "sim.h"

namespace ferrant::sim {

namespace {

constexpr const char* kSimOpenid = "sim";

// The simulated user's avatar: a 16 x 16 teal PNG.
constexpr unsigned char kSquarePng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x91, 0x68,
    0x36, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x50, 0x98, 0xd6, 0x43,
    0x12, 0x62, 0x18, 0xd5, 0x30, 0xaa, 0x61, 0xf8, 0x6a, 0x00, 0x00, 0xc3, 0xe4, 0x42, 0x10, 0x5d,
    0xea, 0x87, 0x65, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

struct AccountSim {
  std::unique_ptr<account::Database> db;
  std::unique_ptr<account::AccountService> service;
  std::string nickname;

  account::User user() {
    return service->store().user_for_openid(kSimOpenid, nickname, service->config().avatar_url, service->now());
  }
};

std::optional<long> seconds_option(const SimContext& ctx, const std::string& name) {
  std::string v = ctx.option(name);
  if (v.empty()) return std::nullopt;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (*end != '\0' || n < 0) return std::nullopt;
  return n;
}

void send_json(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

void register_account_routes(httplib::Server& server, SimContext& ctx) {
  auto sim = std::make_shared<AccountSim>();
  sim->nickname = ctx.option("account-nickname", "模拟用户");
  account::ServiceConfig config;
  config.auto_openid = kSimOpenid;
  config.auto_nickname = sim->nickname;
  config.avatar_url = ctx.base_url + "/sim/account/avatar.png";
  config.limits = {0, 0, 0};
  config.database = "in memory";
  if (auto n = seconds_option(ctx, "auto-scan-seconds")) config.auto_confirm_ms = *n * 1000;
  if (auto n = seconds_option(ctx, "qr-ttl-seconds")) config.qr_ttl_ms = *n * 1000;
  sim->db = account::open_database("sqlite::memory:");
  sim->service = std::make_unique<account::AccountService>(*sim->db, config);

  account::HttpOptions http;
  http.allow_origins = {"*"};
  http.status_title = "";
  account::register_account_routes(server, *sim->service, http);

  server.Get("/sim/account/avatar.png", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_content(std::string(reinterpret_cast<const char*>(kSquarePng), sizeof kSquarePng), "image/png");
  });

  server.Get("/sim/account", [sim](const httplib::Request&, httplib::Response& res) {
    res.set_content("ferrant-sim account service\n" + sim->service->status_text() +
                        "POST /sim/account/scan confirms the newest waiting QR\n",
                    "text/plain; charset=utf-8");
  });

  server.Post("/sim/account/scan", [sim](const httplib::Request&, httplib::Response& res) {
    std::string code = sim->service->confirm_newest(kSimOpenid, sim->nickname);
    if (code.empty()) return send_json(res, 404, {{"error", "no waiting QR id"}});
    send_json(res, 200, {{"scanned", code}});
  });

  auto control = [&server, sim](const std::string& path, auto change) {
    server.Post(path, [sim, change](const httplib::Request&, httplib::Response& res) {
      change(*sim, sim->user());
      send_json(res, 200, {{"blocked", sim->user().status == "blocked"}});
    });
  };
  control("/sim/account/block", [](AccountSim& s, const account::User& u) { s.service->store().set_status(u.id, "blocked"); });
  control("/sim/account/unblock", [](AccountSim& s, const account::User& u) { s.service->store().set_status(u.id, "active"); });
  control("/sim/account/expire-tokens", [](AccountSim& s, const account::User& u) { s.service->store().revoke_tokens(u.id); });
  control("/sim/account/expire-qr", [](AccountSim& s, const account::User&) { s.service->store().expire_waiting_qrs(); });
}

}  // namespace ferrant::sim
