// Load on a running ferrant-account (not local mode): many pending QR logins polling their status
// and logged-in users reading their profile, over a few keep-alive connections as a TLS front
// such as nginx holds them. Prints latency percentiles and errors per kind of request.
//   account_load --base URL --wechat-token T [--logins 2000] [--poll-ms 3000] [--profiles 200]
//                [--seconds 60] [--connections 16]
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "account/wechat.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string base;
  std::string token;
  int logins = 2000;
  int poll_ms = 3000;
  int profiles = 200;  // reads per second, spread over as many users
  int seconds = 60;
  int connections = 16;
};

struct Tally {
  std::vector<double> ms;
  long errors = 0;
};

std::unique_ptr<httplib::Client> client(const std::string& base) {
  auto c = std::make_unique<httplib::Client>(base);
  c->set_keep_alive(true);
  c->set_connection_timeout(5);
  c->set_read_timeout(10);
  return c;
}

// A pending QR login's id.
std::string new_code(httplib::Client& c) {
  auto res = c.Get("/api/auth/qr-login?app_id=brisvane");
  return res && res->status == 200 ? res->get_header_value("X-QR-UUID") : "";
}

// A token for the WeChat user `openid`: a QR login confirmed through a signed callback message.
std::string log_in(httplib::Client& c, const Options& o, const std::string& openid, int n) {
  std::string code = new_code(c);
  if (code.empty()) return "";
  std::string ts = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
  std::string nonce = "bench" + std::to_string(n);
  std::string sig = ferrant::account::wechat_signature({o.token, ts, nonce});
  std::string xml = "<xml><ToUserName>gh_bench</ToUserName><FromUserName>" + openid +
                    "</FromUserName><MsgType>text</MsgType><Content>" + code + "</Content><MsgId>" + std::to_string(n) +
                    "</MsgId></xml>";
  auto confirmed = c.Post(("/wechat/callback?signature=" + sig + "&timestamp=" + ts + "&nonce=" + nonce).c_str(), xml,
                          "text/xml");
  if (!confirmed || confirmed->status != 200) return "";
  auto res = c.Get(("/api/auth/qr-login/status?uuid=" + code).c_str());
  if (!res) return "";
  auto j = nlohmann::json::parse(res->body, nullptr, false);
  return j.is_object() ? j.value("token", "") : "";
}

// Runs `count` jobs on `threads` threads, each thread with its own connection.
template <class Job>
void in_parallel(const Options& o, int count, int threads, Job job) {
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      auto c = client(o.base);
      for (int i; (i = next++) < count;) job(*c, i);
    });
  for (auto& t : pool) t.join();
}

void report(const char* name, Tally& t, double seconds) {
  std::sort(t.ms.begin(), t.ms.end());
  auto at = [&](double q) { return t.ms.empty() ? 0.0 : t.ms[static_cast<std::size_t>(q * (t.ms.size() - 1))]; };
  std::printf("%-14s %8zu requests %7.1f/s  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  errors %ld\n", name, t.ms.size(),
              t.ms.size() / seconds, at(0.5), at(0.99), t.ms.empty() ? 0.0 : t.ms.back(), t.errors);
}

int usage(const std::string& why) {
  std::cerr << "account_load: " << why
            << "\nusage: account_load --base URL --wechat-token T [--logins N] [--poll-ms MS] [--profiles PER_S]"
               " [--seconds S] [--connections N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::map<std::string, int*> numbers{{"--logins", &o.logins},   {"--poll-ms", &o.poll_ms},
                                      {"--profiles", &o.profiles}, {"--seconds", &o.seconds},
                                      {"--connections", &o.connections}};
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) return usage(flag + " needs a value");
    std::string value = argv[++i];
    if (flag == "--base") o.base = value;
    else if (flag == "--wechat-token") o.token = value;
    else if (auto it = numbers.find(flag); it != numbers.end()) {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), *it->second);
      if (ec != std::errc() || end != value.data() + value.size() || *it->second <= 0)
        return usage(flag + " needs a positive whole number");
    } else return usage("unknown flag " + flag);
  }
  if (o.base.empty() || o.token.empty()) return usage("--base and --wechat-token are required");

  auto setup_start = Clock::now();
  std::vector<std::string> tokens(static_cast<std::size_t>(o.profiles));
  in_parallel(o, o.profiles, 8, [&](httplib::Client& c, int i) {
    tokens[static_cast<std::size_t>(i)] = log_in(c, o, "bench_user_" + std::to_string(i), i);
  });
  std::vector<std::string> codes(static_cast<std::size_t>(o.logins));
  in_parallel(o, o.logins, 8, [&](httplib::Client& c, int i) { codes[static_cast<std::size_t>(i)] = new_code(c); });
  long missing = std::count(tokens.begin(), tokens.end(), "") + std::count(codes.begin(), codes.end(), "");
  if (missing) {
    std::cerr << "account_load: " << missing << " logins or tokens could not be set up\n";
    return 1;
  }
  std::printf("set up %d logged-in users and %d pending QR logins in %.1f s\n", o.profiles, o.logins,
              std::chrono::duration<double>(Clock::now() - setup_start).count());

  // Each connection's thread sends its share on schedule: poll i at offset i * poll_ms / logins
  // then every poll_ms; profile read m at m / profiles seconds. A request is timed from when it
  // was due, so a late start counts against the service too.
  const auto start = Clock::now() + std::chrono::milliseconds(200);
  const auto end = start + std::chrono::seconds(o.seconds);
  std::vector<Tally> polls(static_cast<std::size_t>(o.connections)), reads(static_cast<std::size_t>(o.connections));
  std::vector<std::thread> threads;
  for (int t = 0; t < o.connections; ++t)
    threads.emplace_back([&, t] {
      auto c = client(o.base);
      const auto poll_gap = std::chrono::microseconds(1000LL * o.poll_ms * o.connections / o.logins);
      const auto read_gap = std::chrono::microseconds(1'000'000LL * o.connections / o.profiles);
      auto next_poll = start + std::chrono::microseconds(1000LL * o.poll_ms * t / o.logins);
      auto next_read = start + std::chrono::microseconds(1'000'000LL * t / o.profiles);
      long poll_n = t, read_n = t;
      for (;;) {
        bool is_poll = next_poll <= next_read;
        auto due = is_poll ? next_poll : next_read;
        if (due >= end) break;
        std::this_thread::sleep_until(due);
        bool ok = false;
        if (is_poll) {
          const std::string& code = codes[static_cast<std::size_t>(poll_n % o.logins)];
          auto res = c->Get(("/api/auth/qr-login/status?uuid=" + code).c_str());
          ok = res && res->status == 200 && res->body == R"({"status":"waiting"})";
        } else {
          const std::string& token = tokens[static_cast<std::size_t>(read_n % o.profiles)];
          auto res = c->Get("/api/user/profile", {{"Authorization", "Bearer " + token}});
          ok = res && res->status == 200;
        }
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
        Tally& tally = is_poll ? polls[static_cast<std::size_t>(t)] : reads[static_cast<std::size_t>(t)];
        tally.ms.push_back(ms);
        if (!ok) ++tally.errors;
        if (is_poll) {
          next_poll += poll_gap;
          poll_n += o.connections;
        } else {
          next_read += read_gap;
          read_n += o.connections;
        }
      }
    });
  for (auto& t : threads) t.join();

  Tally all_polls, all_reads, all;
  for (auto* group : {&polls, &reads})
    for (Tally& t : *group) {
      Tally& into = group == &polls ? all_polls : all_reads;
      into.ms.insert(into.ms.end(), t.ms.begin(), t.ms.end());
      into.errors += t.errors;
      all.ms.insert(all.ms.end(), t.ms.begin(), t.ms.end());
      all.errors += t.errors;
    }
  report("status polls", all_polls, o.seconds);
  report("profile reads", all_reads, o.seconds);
  report("all", all, o.seconds);
  return 0;
}
