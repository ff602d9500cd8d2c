#include "options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <ostream>

namespace ferrant::account {

const char* const kUsage =
    "usage: ferrant-account serve --database URL [--listen HOST:PORT] [--local]\n"
    "           [--wechat-token T [--wechat-aes-key K --wechat-app-id ID]] [--qr-image FILE]\n"
    "           [--allow-origin ORIGIN]... [--behind-proxy] [--qr-ttl SECONDS] [--token-days DAYS]\n"
    "           [--qr-limit N] [--poll-limit N] [--miss-limit N] [--threads N] [--db-connections N]\n"
    "           [--sync-limit N] [--io-threads N] [--header-timeout SECONDS] [--idle-timeout SECONDS]\n"
    "           [--connections-per-address N] [--port-file FILE]\n"
    "       ferrant-account admin --database URL list | block USER | unblock USER | revoke USER\n"
    "           | export USER | erase USER\n"
    "URL is sqlite:PATH or postgresql://USER@HOST:PORT/DB. The database address and the secrets may\n"
    "come from FERRANT_ACCOUNT_DATABASE, FERRANT_WECHAT_TOKEN, FERRANT_WECHAT_AES_KEY and\n"
    "FERRANT_WECHAT_APP_ID instead of flags. Defaults: --listen 127.0.0.1:8787, --qr-ttl 300,\n"
    "--token-days 30, --qr-limit 20 (per minute and address), --poll-limit 600 (per minute and\n"
    "address), --miss-limit 10 (unknown QR ids per hour and address; 0 turns a limit off; none\n"
    "in --local), --sync-limit 600 (state and history requests per minute and address),\n"
    "--threads 32 (workers), --db-connections 8, --io-threads 2,\n"
    "--header-timeout 10, --idle-timeout 60, --connections-per-address 64 (0 = no cap; with\n"
    "--behind-proxy the proxy's loopback connections are not capped), --allow-origin ferrant://app and\n"
    "https://app.ferrant.example (the app's page on Linux and on Windows).\n";

namespace {

// "--name value" or "--name=value"; flags without a value are listed in `switches`.
struct FlagReader {
  explicit FlagReader(const std::vector<std::string>& a) : args(a) {}
  const std::vector<std::string>& args;
  std::size_t i = 0;
  std::string name, value;

  // Reads the next flag; false at the end. Throws the usage error text.
  bool next(const std::vector<std::string>& switches) {
    if (i >= args.size()) return false;
    std::string arg = args[i++];
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) throw std::string("unexpected argument: " + arg);
    auto eq = arg.find('=');
    name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    bool is_switch = std::find(switches.begin(), switches.end(), name) != switches.end();
    if (is_switch) {
      if (eq != std::string::npos) throw std::string("--" + name + " takes no value");
      value.clear();
    } else if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else {
      if (i >= args.size()) throw std::string("--" + name + " needs a value");
      value = args[i++];
    }
    return true;
  }
};

std::int64_t number(const std::string& flag, const std::string& text, std::int64_t low, std::int64_t high) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < low || n > high)
    throw std::string("--" + flag + " must be a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", not \"" + text + "\"");
  return n;
}

void parse_listen(const std::string& text, ServeOptions& o) {
  std::string host, port;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find("]:");
    if (close == std::string::npos) throw std::string("--listen must be HOST:PORT, not \"" + text + "\"");
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || text.find(':') != colon)
      throw std::string("--listen must be HOST:PORT, not \"" + text + "\"");
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  in6_addr v6{};
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) != 1 && inet_pton(AF_INET6, host.c_str(), &v6) != 1)
    throw std::string("--listen needs an IP address, not \"" + host + "\"");
  o.host = host;
  o.port = static_cast<int>(number("listen", port, 0, 65535));
}

bool loopback_address(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return host == "::1";
}

std::string env_or(const Environment& env, const char* name) { return env ? env(name) : ""; }

}  // namespace

std::variant<ServeOptions, std::string> parse_serve(const std::vector<std::string>& args, const Environment& env) {
  ServeOptions o;
  o.database = env_or(env, "FERRANT_ACCOUNT_DATABASE");
  o.wechat_token = env_or(env, "FERRANT_WECHAT_TOKEN");
  o.wechat_aes_key = env_or(env, "FERRANT_WECHAT_AES_KEY");
  o.wechat_app_id = env_or(env, "FERRANT_WECHAT_APP_ID");
  bool origins_given = false;
  try {
    FlagReader flags(args);
    while (flags.next({"local", "behind-proxy"})) {
      const std::string& v = flags.value;
      const std::string& f = flags.name;
      if (f == "listen") parse_listen(v, o);
      else if (f == "database") o.database = v;
      else if (f == "local") o.local = true;
      else if (f == "wechat-token") o.wechat_token = v;
      else if (f == "wechat-aes-key") o.wechat_aes_key = v;
      else if (f == "wechat-app-id") o.wechat_app_id = v;
      else if (f == "qr-image") o.qr_image = v;
      else if (f == "allow-origin") {
        if (v.empty()) throw std::string("--allow-origin needs an origin, e.g. ferrant://app");
        if (!origins_given) o.allow_origins.clear();
        origins_given = true;
        o.allow_origins.push_back(v);
      } else if (f == "behind-proxy") o.behind_proxy = true;
      else if (f == "qr-ttl") o.qr_ttl_seconds = number(f, v, 30, 3600);
      else if (f == "token-days") o.token_days = number(f, v, 1, 365);
      else if (f == "qr-limit") o.limits.qr_per_minute = number(f, v, 0, 1'000'000'000);
      else if (f == "poll-limit") o.limits.polls_per_minute = number(f, v, 0, 1'000'000'000);
      else if (f == "miss-limit") o.limits.misses_per_hour = number(f, v, 0, 1'000'000'000);
      else if (f == "sync-limit") o.limits.syncs_per_minute = number(f, v, 0, 1'000'000'000);
      else if (f == "threads") o.threads = static_cast<int>(number(f, v, 1, 1024));
      else if (f == "db-connections") o.db_connections = static_cast<int>(number(f, v, 1, 256));
      else if (f == "io-threads") o.io_threads = static_cast<int>(number(f, v, 1, 64));
      else if (f == "header-timeout") o.header_timeout_seconds = number(f, v, 1, 300);
      else if (f == "idle-timeout") o.idle_timeout_seconds = number(f, v, 1, 3600);
      else if (f == "connections-per-address") o.connections_per_address = static_cast<int>(number(f, v, 0, 1'000'000));
      else if (f == "port-file") o.port_file = v;
      else throw std::string("unknown flag --" + f);
    }
    if (o.database.empty()) throw std::string("serve needs --database (or FERRANT_ACCOUNT_DATABASE)");
    if (o.local) {
      if (!o.wechat_token.empty() || !o.wechat_aes_key.empty())
        throw std::string("--local confirms logins by itself and takes no official account");
      if (!loopback_address(o.host))
        throw std::string("--local logs in anyone who reaches it: it listens on a loopback address only");
    } else {
      if (o.wechat_token.empty())
        throw std::string("serve needs --wechat-token (the official account's token), or --local");
      if (!o.wechat_aes_key.empty()) {
        if (o.wechat_app_id.empty()) throw std::string("--wechat-aes-key needs --wechat-app-id");
        if (!WechatCipher::make(o.wechat_aes_key, o.wechat_app_id))
          throw std::string("--wechat-aes-key must be the 43-character EncodingAESKey");
      }
    }
  } catch (const std::string& error) {
    return error;
  }
  return o;
}

std::variant<AdminOptions, std::string> parse_admin(const std::vector<std::string>& args, const Environment& env) {
  AdminOptions o;
  o.database = env_or(env, "FERRANT_ACCOUNT_DATABASE");
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--database") {
      if (i + 1 >= args.size()) return std::string("--database needs a value");
      o.database = args[++i];
    } else if (a.rfind("--database=", 0) == 0) {
      o.database = a.substr(11);
    } else if (a.rfind("--", 0) == 0) {
      return std::string("unknown flag " + a);
    } else {
      words.push_back(a);
    }
  }
  if (o.database.empty()) return std::string("admin needs --database (or FERRANT_ACCOUNT_DATABASE)");
  if (words.empty()) return std::string("admin needs an action: list, block, unblock, revoke, export or erase");
  o.action = words[0];
  if (o.action == "list") {
    if (words.size() != 1) return std::string("list takes no user");
  } else if (o.action == "block" || o.action == "unblock" || o.action == "revoke" || o.action == "export" ||
             o.action == "erase") {
    if (words.size() != 2) return std::string(o.action + " needs one USER (its id or openid)");
    o.user = words[1];
  } else {
    return std::string("unknown admin action: " + o.action);
  }
  return o;
}

int account_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Environment& env) {
  if (args.empty()) {
    err << kUsage;
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out << kUsage;
    return 0;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "serve") {
    auto parsed = parse_serve(rest, env);
    if (auto* error = std::get_if<std::string>(&parsed)) {
      err << "ferrant-account serve: " << *error << '\n' << kUsage;
      return 2;
    }
    return run_serve(std::get<ServeOptions>(parsed), out, err);
  }
  if (args[0] == "admin") {
    auto parsed = parse_admin(rest, env);
    if (auto* error = std::get_if<std::string>(&parsed)) {
      err << "ferrant-account admin: " << *error << '\n' << kUsage;
      return 2;
    }
    return run_admin(std::get<AdminOptions>(parsed), out, err);
  }
  err << "ferrant-account: unknown command " << args[0] << '\n' << kUsage;
  return 2;
}

}  // namespace ferrant::account
