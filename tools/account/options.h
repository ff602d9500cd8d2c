#pragma once
// The command line of ferrant-account: `serve` and `admin`, their flags and the environment
// variables that may carry the secrets instead (so they stay out of the process list).
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include "account_service.h"

namespace ferrant::account {

struct ServeOptions {
  std::string host = "127.0.0.1";
  int port = 8787;
  std::string database;
  bool local = false;
  std::string wechat_token, wechat_aes_key, wechat_app_id;
  std::string qr_image;
  std::vector<std::string> allow_origins{"ferrant://app", "https://app.ferrant.example"};  // the app's page, Linux and Windows
  std::int64_t qr_ttl_seconds = 300;
  std::int64_t token_days = 30;
  Limits limits;
  int threads = 32;                        // workers running the routes
  int io_threads = 2;                      // threads holding the connections
  std::int64_t header_timeout_seconds = 10;  // a request's whole header, from its first byte
  std::int64_t idle_timeout_seconds = 60;    // a kept-alive connection between requests
  int connections_per_address = 64;          // 0 = no cap
  int db_connections = 8;
  bool behind_proxy = false;
  std::string port_file;
};

struct AdminOptions {
  std::string database;
  std::string action;  // list, block, unblock, revoke, export, erase
  std::string user;    // id or openid
};

using Environment = std::function<std::string(const char* name)>;

/// The options after "serve", or the text of the usage error.
std::variant<ServeOptions, std::string> parse_serve(const std::vector<std::string>& args, const Environment& env);

/// The options after "admin", or the text of the usage error.
std::variant<AdminOptions, std::string> parse_admin(const std::vector<std::string>& args, const Environment& env);

extern const char* const kUsage;

/// The whole program: 0 done, 1 failed (database, port), 2 usage error. `serve` runs until SIGINT
/// or SIGTERM.
int account_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const Environment& env);

/// `admin`: runs one action and prints its outcome; 0, 1 (unknown user, database) or 2.
int run_admin(const AdminOptions& options, std::ostream& out, std::ostream& err);

/// `serve`: runs the service until SIGINT or SIGTERM; 0, or 1 when it cannot start.
int run_serve(const ServeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace ferrant::account
