// The simulated account service: QR login, QR status, profile read and nickname change, with the
// CORS headers a page on another origin needs. One simulated user; tokens are random per login.
//
// Options (--name=value):
//   --auto-scan-seconds=N   a QR id counts as scanned N seconds after it was issued (default:
//                           never; use POST /sim/account/scan)
//   --qr-ttl-seconds=N      a QR id that has not been scanned expires after N seconds (default 300)
//   --account-nickname=T    the simulated user's nickname at start (default "模拟用户")
// Service routes: GET /api/auth/qr-login?app_id=, GET /api/auth/qr-login/status?uuid=,
// GET and PUT /api/user/profile (Authorization: Bearer {token}); OPTIONS preflight on
// /api/auth/* and /api/user/*.
// Simulator controls (POST): /sim/account/scan (the newest waiting QR is scanned now),
// /sim/account/block, /sim/account/unblock, /sim/account/expire-tokens (every token answers 401),
// /sim/account/expire-qr (every waiting QR id expires). GET /sim/account: status text.
#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "account_qr.h"
#include "sim.h"

namespace ferrant::sim {

namespace {

using Clock = std::chrono::steady_clock;

enum class QrState { waiting, scanned, used, expired };

struct QrLogin {
  Clock::time_point issued;
  QrState state = QrState::waiting;
};

struct AccountSim {
  std::mutex mutex;
  std::map<std::string, QrLogin> qrs;
  std::string newest;  // the last QR id handed out
  std::set<std::string> tokens;
  std::string nickname;
  std::string avatar_url;
  bool blocked = false;
  std::optional<std::chrono::seconds> auto_scan;
  std::chrono::seconds qr_ttl{300};

  nlohmann::ordered_json user() const {
    return {{"id", "sim-user-1"},
            {"nickname", nickname},
            {"avatarUrl", avatar_url},
            {"status", blocked ? "blocked" : "active"}};
  }

  // Applies the clock: expiry of unscanned ids, then the automatic scan.
  void advance(QrLogin& qr) const {
    if (qr.state != QrState::waiting) return;
    auto age = Clock::now() - qr.issued;
    if (auto_scan && *auto_scan < qr_ttl && age >= *auto_scan) qr.state = QrState::scanned;
    else if (age >= qr_ttl) qr.state = QrState::expired;
  }
};

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  out.pop_back();
  return out;
}

// A random (version 4) UUID.
std::string random_uuid() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, b, sizeof b);
  std::string h(hex);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

void allow_cors(httplib::Response& res) {
  res.set_header("Access-Control-Allow-Origin", "*");
  res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
  res.set_header("Access-Control-Allow-Methods", "GET, PUT, OPTIONS");
  res.set_header("Access-Control-Expose-Headers", "X-QR-UUID, X-QR-Login-Code-Raw");
}

void send_json(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
  allow_cors(res);
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// The token of "Authorization: Bearer {token}", or "" when the header is not of that form.
std::string bearer_token(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  if (header.size() <= kPrefix.size() || header.compare(0, kPrefix.size(), kPrefix) != 0) return "";
  return header.substr(kPrefix.size());
}

std::string trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  auto b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::optional<long> seconds_option(const SimContext& ctx, const std::string& name) {
  std::string v = ctx.option(name);
  if (v.empty()) return std::nullopt;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (*end != '\0' || n < 0) return std::nullopt;
  return n;
}

std::string status_text(AccountSim& sim) {
  std::ostringstream out;
  out << "ferrant-sim account service\n"
      << "automatic scan: "
      << (sim.auto_scan ? "each QR id is confirmed " + std::to_string(sim.auto_scan->count()) + " s after it was issued"
                        : std::string("off (POST /sim/account/scan confirms the newest waiting QR)"))
      << '\n'
      << "QR ids expire after: " << sim.qr_ttl.count() << " s\n"
      << "account: " << (sim.blocked ? "blocked" : "active") << ", nickname " << sim.nickname << '\n'
      << "live tokens: " << sim.tokens.size() << '\n';
  int waiting = 0;
  for (auto& [id, qr] : sim.qrs) {
    sim.advance(qr);
    waiting += qr.state == QrState::waiting;
  }
  out << "waiting QR ids: " << waiting << '\n';
  return out.str();
}

}  // namespace

void register_account_routes(httplib::Server& server, SimContext& ctx) {
  if (sodium_init() < 0) std::abort();
  auto sim = std::make_shared<AccountSim>();
  sim->nickname = ctx.option("account-nickname", "模拟用户");
  sim->avatar_url = ctx.base_url + "/sim/account/avatar.png";
  if (auto n = seconds_option(ctx, "auto-scan-seconds")) sim->auto_scan = std::chrono::seconds(*n);
  if (auto n = seconds_option(ctx, "qr-ttl-seconds")) sim->qr_ttl = std::chrono::seconds(*n);

  server.Options(R"(/api/(auth|user)/.*)", [](const httplib::Request&, httplib::Response& res) {
    allow_cors(res);
    res.status = 204;
  });

  server.Get("/api/auth/qr-login", [sim](const httplib::Request& req, httplib::Response& res) {
    std::string app_id = trim(req.get_param_value("app_id"));
    if (app_id.empty()) app_id = "brisvane";
    std::string uuid = random_uuid();
    std::string code = "login " + app_id + " " + uuid;
    {
      std::lock_guard lock(sim->mutex);
      sim->qrs[uuid] = QrLogin{Clock::now()};
      sim->newest = uuid;
    }
    allow_cors(res);
    res.set_header("X-QR-UUID", uuid);
    res.set_header("X-QR-Login-Code-Raw", code);
    res.set_header("Cache-Control", "no-store");
    res.set_content(qr_png(code), "image/png");
  });

  server.Get("/api/auth/qr-login/status", [sim](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(sim->mutex);
    auto it = sim->qrs.find(req.get_param_value("uuid"));
    if (it == sim->qrs.end()) return send_json(res, 404, {{"error", "unknown QR id"}});
    QrLogin& qr = it->second;
    sim->advance(qr);
    switch (qr.state) {
      case QrState::waiting: return send_json(res, 200, {{"status", "waiting"}});
      case QrState::used:
      case QrState::expired: return send_json(res, 410, {{"error", "QR id expired"}});
      case QrState::scanned: break;
    }
    qr.state = QrState::used;  // one login per QR id
    if (sim->blocked) return send_json(res, 200, {{"status", "blocked"}});
    std::string token = random_hex(32);
    sim->tokens.insert(token);
    send_json(res, 200, {{"status", "confirmed"}, {"user", sim->user()}, {"token", token}});
  });

  server.Get("/api/user/profile", [sim](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(sim->mutex);
    if (!sim->tokens.count(bearer_token(req))) return send_json(res, 401, {{"error", "invalid token"}});
    send_json(res, 200, sim->user());
  });

  server.Put("/api/user/profile", [sim](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(sim->mutex);
    if (!sim->tokens.count(bearer_token(req))) return send_json(res, 401, {{"error", "invalid token"}});
    nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    auto nickname = body.is_object() && body.contains("nickname") && body["nickname"].is_string()
                        ? trim(body["nickname"].get<std::string>())
                        : std::string();
    if (nickname.empty()) return send_json(res, 400, {{"error", "nickname must be a non-empty text"}});
    sim->nickname = nickname;
    send_json(res, 200, sim->user());
  });

  server.Get("/sim/account/avatar.png", [](const httplib::Request&, httplib::Response& res) {
    allow_cors(res);
    res.set_content(square_png(), "image/png");
  });

  server.Get("/sim/account", [sim](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(sim->mutex);
    res.set_content(status_text(*sim), "text/plain; charset=utf-8");
  });

  server.Post("/sim/account/scan", [sim](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(sim->mutex);
    auto it = sim->qrs.find(sim->newest);
    if (it != sim->qrs.end()) sim->advance(it->second);
    if (it == sim->qrs.end() || it->second.state != QrState::waiting)
      return send_json(res, 404, {{"error", "no waiting QR id"}});
    it->second.state = QrState::scanned;
    send_json(res, 200, {{"scanned", it->first}});
  });

  auto control = [&server, sim](const std::string& path, auto change) {
    server.Post(path, [sim, change](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(sim->mutex);
      change(*sim);
      send_json(res, 200, {{"blocked", sim->blocked}, {"tokens", sim->tokens.size()}});
    });
  };
  control("/sim/account/block", [](AccountSim& s) { s.blocked = true; });
  control("/sim/account/unblock", [](AccountSim& s) { s.blocked = false; });
  control("/sim/account/expire-tokens", [](AccountSim& s) { s.tokens.clear(); });
  control("/sim/account/expire-qr", [](AccountSim& s) {
    for (auto& [id, qr] : s.qrs) {
      s.advance(qr);
      if (qr.state == QrState::waiting) qr.state = QrState::expired;
    }
  });
}

}  // namespace ferrant::sim
