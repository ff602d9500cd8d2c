#include "http_routes.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "log.h"

namespace ferrant::account {

namespace {

constexpr std::size_t kMaxBody = 64 * 1024;

bool is_loopback(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

// The Host header names this machine: 127.0.0.1, localhost or [::1], with any port. Anything
// else reaching a local-mode service is a page that rebound its own name to this machine.
bool loopback_host(const std::string& host) {
  std::string name = host;
  if (!name.empty() && name.front() == '[') {
    auto close = name.find(']');
    name = close == std::string::npos ? "" : name.substr(1, close - 1);
  } else if (auto colon = name.rfind(':'); colon != std::string::npos) {
    name = name.substr(0, colon);
  }
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name == "localhost" || name == "::1" || is_loopback(name);
}

std::string client_address(const httplib::Request& req, const HttpOptions& options) {
  if (options.behind_proxy && is_loopback(req.remote_addr)) {
    std::string real = req.get_header_value("X-Real-IP");
    if (!address_key(real).empty()) return real;
  }
  return req.remote_addr;
}

void cors(const httplib::Request& req, httplib::Response& res, const HttpOptions& options) {
  const std::string origin = req.get_header_value("Origin");
  const auto& allowed = options.allow_origins;
  if (std::find(allowed.begin(), allowed.end(), "*") != allowed.end()) {
    res.set_header("Access-Control-Allow-Origin", "*");
  } else {
    res.set_header("Vary", "Origin");
    if (!origin.empty() && std::find(allowed.begin(), allowed.end(), origin) != allowed.end())
      res.set_header("Access-Control-Allow-Origin", origin);
  }
  res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
  res.set_header("Access-Control-Allow-Methods", "GET, PUT, OPTIONS");
  res.set_header("Access-Control-Expose-Headers", "X-QR-UUID, X-QR-Login-Code-Raw");
}

void send(httplib::Response& res, const Answer& answer) {
  res.status = answer.status;
  res.set_content(answer.body, answer.content_type.c_str());
}

void send_error(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(nlohmann::ordered_json{{"error", text}}.dump(), "application/json");
}

bool json_content_type(const httplib::Request& req) {
  std::string type = req.get_header_value("Content-Type");
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  return type.rfind("application/json", 0) == 0;
}

CallbackRequest callback_request(const httplib::Request& req) {
  return CallbackRequest{req.get_param_value("signature"), req.get_param_value("msg_signature"),
                         req.get_param_value("timestamp"), req.get_param_value("nonce"),
                         req.get_param_value("encrypt_type"), req.get_param_value("echostr"), req.body};
}

}  // namespace

void register_account_routes(httplib::Server& server, AccountService& service, const HttpOptions& options) {
  // Every route: the host check, CORS, no caching, and failures as JSON answers.
  auto route = [&service, options](auto body) {
    return [&service, options, body](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      res.set_header("X-Content-Type-Options", "nosniff");
      cors(req, res, options);
      if (options.loopback_hosts_only && !loopback_host(req.get_header_value("Host")))
        return send_error(res, 403, "this service answers only on this machine's loopback names");
      try {
        body(service, req, res, client_address(req, options));
      } catch (const DatabaseError& e) {
        log()->error("database: {}", e.what());
        send_error(res, 503, "the database is not available");
      } catch (const std::exception& e) {
        log()->error("{} {}: {}", req.method, req.path, e.what());
        send_error(res, 500, "internal error");
      }
    };
  };
  using Req = const httplib::Request&;
  using Res = httplib::Response&;
  using Addr = const std::string&;

  server.Options(R"(/api/.*)", route([](AccountService&, Req, Res res, Addr) {
                   res.set_header("Access-Control-Max-Age", "600");
                   res.status = 204;
                 }));

  server.Get("/api/auth/qr-login", route([](AccountService& s, Req req, Res res, Addr from) {
               Answer answer = s.start_qr(req.get_param_value("app_id"), from);
               if (answer.status == 200) {
                 res.set_header("X-QR-UUID", answer.code);
                 res.set_header("X-QR-Login-Code-Raw", answer.login_code);
               }
               send(res, answer);
             }));

  server.Get("/api/auth/qr-login/status", route([](AccountService& s, Req req, Res res, Addr from) {
               send(res, s.qr_status(req.get_param_value("uuid"), from));
             }));

  server.Get("/api/user/profile", route([](AccountService& s, Req req, Res res, Addr) {
               send(res, s.profile(req.get_header_value("Authorization")));
             }));

  server.Put("/api/user/profile", route([](AccountService& s, Req req, Res res, Addr) {
               if (!json_content_type(req)) return send_error(res, 415, "the body must be application/json");
               send(res, s.change_nickname(req.get_header_value("Authorization"), req.body));
             }));

  server.Get("/wechat/callback", route([](AccountService& s, Req req, Res res, Addr) {
               send(res, s.verify_callback(callback_request(req)));
             }));

  server.Post("/wechat/callback", route([](AccountService& s, Req req, Res res, Addr) {
                send(res, s.receive_callback(callback_request(req)));
              }));

  server.Get("/healthz", route([](AccountService& s, Req, Res res, Addr) {
               bool ok = s.healthy();
               res.status = ok ? 200 : 503;
               res.set_content(ok ? R"({"status":"ok"})" : R"({"status":"database unavailable"})", "application/json");
             }));

  if (!options.status_title.empty())
    server.Get("/", route([title = options.status_title](AccountService& s, Req, Res res, Addr) {
                 res.set_content(title + "\n" + s.status_text(), "text/plain; charset=utf-8");
               }));
}

void configure_account_server(httplib::Server& server, int threads) {
  const auto workers = static_cast<std::size_t>(threads < 1 ? 1 : threads);
  server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(kMaxBody);
  server.set_read_timeout(10, 0);
  server.set_write_timeout(10, 0);
  server.set_keep_alive_timeout(5);
  server.set_keep_alive_max_count(1000);
  // Answers the library makes itself (no such route, a body over the limit, a bad request) get a
  // JSON body like every other error; bodies set by the routes stay.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    const char* text = res.status == 404   ? "no such route"
                       : res.status == 413 ? "the body is too large"
                       : res.status == 405 ? "method not allowed"
                                           : "bad request";
    res.set_content(nlohmann::ordered_json{{"error", text}}.dump(), "application/json");
  });
  server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      log()->error("{} {}: {}", req.method, req.path, e.what());
    } catch (...) {
      log()->error("{} {}: unknown failure", req.method, req.path);
    }
    send_error(res, 500, "internal error");
  });
}

}  // namespace ferrant::account
