#include "http_routes.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "log.h"

namespace ferrant::account {

namespace {

constexpr std::size_t kMaxBody = 64 * 1024;

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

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

bool allows_every_origin(const HttpOptions& options) {
  return std::find(options.allow_origins.begin(), options.allow_origins.end(), "*") != options.allow_origins.end();
}

// A browser names the page that sends a request in Origin; a request without one is not a page's.
bool foreign_origin(const HttpRequest& req, const HttpOptions& options) {
  const std::string origin = req.header("Origin");
  if (origin.empty() || allows_every_origin(options)) return false;
  return std::find(options.allow_origins.begin(), options.allow_origins.end(), origin) == options.allow_origins.end();
}

std::string client_address(const HttpRequest& req, const HttpOptions& options) {
  if (options.behind_proxy && is_loopback(req.remote_addr)) {
    std::string real = req.header("X-Real-IP");
    if (!address_key(real).empty()) return real;
  }
  return req.remote_addr;
}

void cors(const HttpRequest& req, HttpResponse& res, const HttpOptions& options) {
  const std::string origin = req.header("Origin");
  const auto& allowed = options.allow_origins;
  if (allows_every_origin(options)) {
    res.set_header("Access-Control-Allow-Origin", "*");
  } else {
    res.set_header("Vary", "Origin");
    if (!origin.empty() && std::find(allowed.begin(), allowed.end(), origin) != allowed.end())
      res.set_header("Access-Control-Allow-Origin", origin);
  }
  // The sync routes also take If-Match and POST, and say their version in ETag.
  if (req.path == "/api/user/state" || req.path == "/api/user/history") {
    res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, If-Match");
    res.set_header("Access-Control-Allow-Methods", "GET, PUT, POST, OPTIONS");
    res.set_header("Access-Control-Expose-Headers", "ETag");
    return;
  }
  res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
  res.set_header("Access-Control-Allow-Methods", "GET, PUT, OPTIONS");
  res.set_header("Access-Control-Expose-Headers", "X-QR-UUID, X-QR-Login-Code-Raw");
}

void send(HttpResponse& res, const Answer& answer) {
  res.status = answer.status;
  if (!answer.etag.empty()) res.set_header("ETag", answer.etag);
  res.body = answer.body;
  res.content_type = answer.content_type;
}

void send_error(HttpResponse& res, int status, const std::string& text) {
  res.status = status;
  res.body = error_body(text);
  res.content_type = "application/json";
}

bool json_content_type(const HttpRequest& req) {
  std::string type = req.header("Content-Type");
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  return type.rfind("application/json", 0) == 0;
}

CallbackRequest callback_request(const HttpRequest& req) {
  return CallbackRequest{req.param("signature"), req.param("msg_signature"), req.param("timestamp"),
                         req.param("nonce"),     req.param("encrypt_type"),  req.param("echostr"),
                         req.body};
}

using Req = const HttpRequest&;
using Res = HttpResponse&;
using Addr = const std::string&;

struct Route {
  const char* method;
  const char* path;  // exact, or every path under it when it ends in '/'
  void (*body)(AccountService&, Req, Res, Addr);
  bool status_page = false;  // only when the options name a status page
};

const Route kRoutes[] = {
    {"OPTIONS", "/api/",
     [](AccountService&, Req, Res res, Addr) {
       res.set_header("Access-Control-Max-Age", "600");
       res.status = 204;
     }},
    {"GET", "/api/auth/qr-login",
     [](AccountService& s, Req req, Res res, Addr from) {
       Answer answer = s.start_qr(req.param("app_id"), from);
       if (answer.status == 200) {
         res.set_header("X-QR-UUID", answer.code);
         res.set_header("X-QR-Login-Code-Raw", answer.login_code);
       }
       send(res, answer);
     }},
    {"GET", "/api/auth/qr-login/status",
     [](AccountService& s, Req req, Res res, Addr from) { send(res, s.qr_status(req.param("uuid"), from)); }},
    {"GET", "/api/user/profile",
     [](AccountService& s, Req req, Res res, Addr) { send(res, s.profile(req.header("Authorization"))); }},
    {"PUT", "/api/user/profile",
     [](AccountService& s, Req req, Res res, Addr) {
       if (!json_content_type(req)) return send_error(res, 415, "the body must be application/json");
       send(res, s.change_nickname(req.header("Authorization"), req.body));
     }},
    {"GET", "/api/user/state",
     [](AccountService& s, Req req, Res res, Addr from) { send(res, s.get_state(req.header("Authorization"), from)); }},
    {"PUT", "/api/user/state",
     [](AccountService& s, Req req, Res res, Addr from) {
       if (!json_content_type(req)) return send_error(res, 415, "the body must be application/json");
       send(res, s.put_state(req.header("Authorization"), req.header("If-Match"), req.body, from));
     }},
    {"GET", "/api/user/history",
     [](AccountService& s, Req req, Res res, Addr from) {
       send(res, s.get_history(req.header("Authorization"), req.param("since"), from));
     }},
    {"POST", "/api/user/history",
     [](AccountService& s, Req req, Res res, Addr from) {
       if (!json_content_type(req)) return send_error(res, 415, "the body must be application/json");
       send(res, s.post_history(req.header("Authorization"), req.body, from));
     }},
    {"GET", "/wechat/callback",
     [](AccountService& s, Req req, Res res, Addr) { send(res, s.verify_callback(callback_request(req))); }},
    {"POST", "/wechat/callback",
     [](AccountService& s, Req req, Res res, Addr) { send(res, s.receive_callback(callback_request(req))); }},
    {"GET", "/healthz",
     [](AccountService& s, Req, Res res, Addr) {
       bool ok = s.healthy();
       res.status = ok ? 200 : 503;
       res.body = ok ? R"({"status":"ok"})" : R"({"status":"database unavailable"})";
       res.content_type = "application/json";
     }},
    {"GET", "/", nullptr, true},  // the status page, answered below with the options' title
};

bool matches(const Route& route, const HttpRequest& req, const HttpOptions& options) {
  if (route.status_page && options.status_title.empty()) return false;
  // (Not a ?: of "GET" and the method: its result would be a temporary string the view outlives.)
  std::string_view method = req.method;
  if (method == "HEAD") method = "GET";
  if (method != route.method) return false;
  std::string_view path = route.path;
  if (path.size() > 1 && path.back() == '/') return req.path.rfind(path, 0) == 0;
  return req.path == path;
}

}  // namespace

std::string HttpRequest::param(std::string_view name) const {
  for (const auto& [key, value] : params)
    if (key == name) return value;
  return "";
}

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return "";
}

void HttpResponse::set_header(std::string name, std::string value) {
  for (auto& [key, old] : headers)
    if (same_name(key, name)) {
      old = std::move(value);
      return;
    }
  headers.emplace_back(std::move(name), std::move(value));
}

std::string error_body(std::string_view text) { return nlohmann::ordered_json{{"error", text}}.dump(); }

HttpResponse answer_account_request(AccountService& service, const HttpOptions& options, const HttpRequest& req) {
  HttpResponse res;
  const Route* route = nullptr;
  for (const Route& r : kRoutes)
    if (matches(r, req, options)) {
      route = &r;
      break;
    }
  if (!route) {
    send_error(res, 404, "no such route");
    return res;
  }
  // Every route: the host check, CORS, no caching, and failures as JSON answers.
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  cors(req, res, options);
  if (options.loopback_hosts_only && !loopback_host(req.header("Host"))) {
    send_error(res, 403, "this service answers only on this machine's loopback names");
    return res;
  }
  // Another page on this machine reaching a local service: refused before it counts for anything,
  // so that it cannot hold back the app's own login.
  if (options.loopback_hosts_only && foreign_origin(req, options)) {
    send_error(res, 403, "this service answers only the app's own pages");
    return res;
  }
  try {
    if (route->status_page) {
      res.body = options.status_title + "\n" + service.status_text();
      res.content_type = "text/plain; charset=utf-8";
    } else {
      route->body(service, req, res, client_address(req, options));
    }
  } catch (const DatabaseError& e) {
    log()->error("database: {}", e.what());
    send_error(res, 503, "the database is not available");
  } catch (const std::exception& e) {
    log()->error("{} {}: {}", req.method, req.path, e.what());
    send_error(res, 500, "internal error");
  }
  return res;
}

void register_account_routes(httplib::Server& server, AccountService& service, const HttpOptions& options) {
  auto handler = [&service, options](const httplib::Request& req, httplib::Response& res) {
    HttpRequest request;
    request.method = req.method;
    request.path = req.path;
    request.params.assign(req.params.begin(), req.params.end());
    request.headers.assign(req.headers.begin(), req.headers.end());
    request.body = req.body;
    request.remote_addr = req.remote_addr;
    HttpResponse answer = answer_account_request(service, options, request);
    res.status = answer.status;
    for (auto& [name, value] : answer.headers) res.set_header(name, value);
    if (!answer.content_type.empty()) res.set_content(std::move(answer.body), answer.content_type.c_str());
  };
  for (const Route& r : kRoutes) {
    if (r.status_page && options.status_title.empty()) continue;
    std::string path = r.path;
    std::string pattern = path.size() > 1 && path.back() == '/' ? path + ".*" : path;
    std::string_view method = r.method;
    if (method == "GET") server.Get(pattern, handler);
    else if (method == "PUT") server.Put(pattern, handler);
    else if (method == "POST") server.Post(pattern, handler);
    else if (method == "OPTIONS") server.Options(pattern, handler);
  }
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
    res.set_content(error_body(text), "application/json");
  });
  server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      log()->error("{} {}: {}", req.method, req.path, e.what());
    } catch (...) {
      log()->error("{} {}: unknown failure", req.method, req.path);
    }
    res.status = 500;
    res.set_content(error_body("internal error"), "application/json");
  });
}

}  // namespace ferrant::account
