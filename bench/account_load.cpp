// Load on a running ferrant-account (not local mode), as thousands of installed apps make it:
// every app holds a kept-alive connection; 2,000 of them poll a pending QR login, the others read
// a logged-in user's profile now and then, 200 reads a second in all. Meanwhile clients trickle
// their headers a byte a second and a probe asks /healthz ten times a second on a fresh
// connection. The connections come from many loopback addresses (127.1.x.y), as many clients do,
// so that the service's per-address cap is met as in the field. Beside them 2,000 more users sync
// every 60 s on connections of their own (from another 100 addresses): read the state, write it
// back with If-Match, timed as one round trip. Prints latency percentiles (from when each request
// was due) and errors per kind of request.
//   account_load --base http://127.0.0.1:PORT --wechat-token T [--connections 5000] [--logins 2000]
//                [--poll-ms 3000] [--profiles 200] [--seconds 60] [--sources 100] [--trickle 200]
//                [--sync-users 2000] [--sync-ms 60000]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "account/wechat.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string base;
  std::string token;
  int connections = 5000;
  int logins = 2000;
  int poll_ms = 3000;
  int profiles = 200;  // reads per second, spread over as many users
  int seconds = 60;
  int sources = 100;   // client addresses
  int trickle = 200;
  int sync_users = 2000;
  int sync_ms = 60000;
};

struct Tally {
  std::vector<double> ms;
  long errors = 0;
};

std::string host_of(const std::string& base) {
  auto start = base.find("://");
  std::string rest = base.substr(start == std::string::npos ? 0 : start + 3);
  return rest.substr(0, rest.rfind(':'));
}
int port_of(const std::string& base) { return std::stoi(base.substr(base.rfind(':') + 1)); }

// The i-th client address: 127.1.x.y.
asio::ip::address_v4 source_address(int i) {
  return asio::ip::address_v4((127u << 24) | (1u << 16) | (static_cast<unsigned>(i / 250) << 8) |
                              static_cast<unsigned>(1 + i % 250));
}

std::unique_ptr<httplib::Client> client(const std::string& base) {
  auto c = std::make_unique<httplib::Client>(base);
  c->set_keep_alive(true);
  c->set_connection_timeout(5);
  c->set_read_timeout(10);
  return c;
}

std::string new_code(httplib::Client& c) {
  auto res = c.Get("/api/auth/qr-login?app_id=brisvane");
  return res && res->status == 200 ? res->get_header_value("X-QR-UUID") : "";
}

// A token for the WeChat user `openid`: a QR login confirmed through a signed callback message.
std::string log_in(httplib::Client& c, const Options& o, const std::string& openid, int n) {
  std::string code = new_code(c);
  if (code.empty()) return "";
  std::string ts = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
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

// One app's kept-alive connection: one request every `period`, timed from when it was due.
class App : public std::enable_shared_from_this<App> {
 public:
  App(asio::io_context& io, tcp::endpoint server, asio::ip::address_v4 from, std::string target, std::string authorization,
      std::string want_body, Clock::time_point first, Clock::duration period, Clock::time_point end,
      std::string sync_state = "")
      : stream_(asio::make_strand(io)), timer_(stream_.get_executor()), server_(server), from_(from),
        target_(std::move(target)), authorization_(std::move(authorization)), want_(std::move(want_body)),
        sync_state_(std::move(sync_state)), due_(first), period_(period), end_(end) {}

  bool connect() {
    beast::error_code ec;
    auto& s = stream_.socket();
    s.open(tcp::v4(), ec);
    if (!ec) s.bind(tcp::endpoint(from_, 0), ec);
    if (!ec) s.connect(server_, ec);
    if (!ec) s.set_option(tcp::no_delay(true), ec);
    last_exchange_ = Clock::now();
    return !ec;
  }
  void run() { wait(); }
  Tally tally;
  long reconnects = 0;
  long idle_closes = 0;

 private:
  void wait() {
    if (due_ >= end_) return;
    timer_.expires_at(due_);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->send();
    });
  }
  // A sync is two requests: the state read, then written back with its version.
  void send(std::string if_match = "") {
    const bool put = !if_match.empty();
    if_match_ = if_match;
    request_ = {put ? http::verb::put : http::verb::get, target_, 11};
    request_.set(http::field::host, "127.0.0.1");
    if (!authorization_.empty()) request_.set(http::field::authorization, authorization_);
    if (put) {
      request_.set(http::field::if_match, if_match);
      request_.set(http::field::content_type, "application/json");
      request_.body() = sync_state_;
    } else {
      request_.body().clear();
    }
    request_.prepare_payload();
    request_.keep_alive(true);
    stream_.expires_after(std::chrono::seconds(10));
    http::async_write(stream_, request_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->failed();
      self->response_ = {};
      http::async_read(self->stream_, self->buffer_, self->response_, [self](beast::error_code ec2, std::size_t) {
        if (ec2) return self->failed();
        bool ok = self->response_.result_int() == 200 && (self->want_.empty() || self->response_.body() == self->want_);
        if (ok && !self->sync_state_.empty() && self->request_.method() == http::verb::get) {
          std::string etag(self->response_[http::field::etag]);
          if (!etag.empty()) return self->send(etag);
          ok = false;
        }
        self->record(ok);
        if (!self->response_.keep_alive()) self->failed(false);
        else self->next();
      });
    });
  }
  void record(bool ok) {
    tally.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due_).count());
    if (!ok) ++tally.errors;
  }
  // The connection was lost (counted as an error when a request was out): a new one, as an app would.
  void failed(bool during_request = true) {
    // The service closes a connection idle for 60 s; a browser sends the request again on a new
    // one, and so does this app, once, without counting it as an error.
    const bool idled_out = during_request && !retried_ && Clock::now() - last_exchange_ > std::chrono::seconds(55);
    if (during_request && !idled_out) record(false);
    beast::error_code ignored;
    stream_.socket().close(ignored);
    buffer_.clear();
    if (idled_out) ++idle_closes;
    else ++reconnects;
    if (!connect()) {
      due_ += period_;
      return wait();
    }
    if (idled_out) {
      retried_ = true;
      return send(if_match_);
    }
    next();
  }
  void next() {
    retried_ = false;
    last_exchange_ = Clock::now();
    due_ += period_;
    wait();
  }

  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  tcp::endpoint server_;
  asio::ip::address_v4 from_;
  std::string target_, authorization_, want_, sync_state_;
  Clock::time_point due_;
  Clock::time_point last_exchange_;
  bool retried_ = false;
  std::string if_match_;
  Clock::duration period_;
  Clock::time_point end_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
};

// A plain socket from `from`, non-blocking once connected; -1 on failure.
int raw_connect(const std::string& host, int port, asio::ip::address_v4 from) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(from.to_uint());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &to.sin_addr);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

void report(const char* name, Tally& t, double seconds) {
  std::sort(t.ms.begin(), t.ms.end());
  auto at = [&](double q) { return t.ms.empty() ? 0.0 : t.ms[static_cast<std::size_t>(q * (t.ms.size() - 1))]; };
  std::printf("%-15s %8zu requests %7.1f/s  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  errors %ld\n", name, t.ms.size(),
              t.ms.size() / seconds, at(0.5), at(0.99), t.ms.empty() ? 0.0 : t.ms.back(), t.errors);
}

int usage(const std::string& why) {
  std::cerr << "account_load: " << why
            << "\nusage: account_load --base URL --wechat-token T [--connections N] [--logins N] [--poll-ms MS]"
               " [--profiles PER_S] [--seconds S] [--sources N] [--trickle N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::map<std::string, int*> numbers{{"--connections", &o.connections}, {"--logins", &o.logins},
                                      {"--poll-ms", &o.poll_ms},         {"--profiles", &o.profiles},
                                      {"--seconds", &o.seconds},         {"--sources", &o.sources},
                                      {"--trickle", &o.trickle},         {"--sync-users", &o.sync_users},
                                      {"--sync-ms", &o.sync_ms}};
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) return usage(flag + " needs a value");
    std::string value = argv[++i];
    if (flag == "--base") o.base = value;
    else if (flag == "--wechat-token") o.token = value;
    else if (auto it = numbers.find(flag); it != numbers.end()) {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), *it->second);
      if (ec != std::errc() || end != value.data() + value.size() || *it->second < 0)
        return usage(flag + " needs a whole number");
    } else return usage("unknown flag " + flag);
  }
  if (o.base.empty() || o.token.empty()) return usage("--base and --wechat-token are required");
  if (o.logins < 1 || o.profiles < 1 || o.sources < 1 || o.poll_ms < 1 || o.connections <= o.logins)
    return usage("--connections must be more than --logins, and the rest positive");

  auto setup_start = Clock::now();
  std::vector<std::string> tokens(static_cast<std::size_t>(o.profiles));
  in_parallel(o, o.profiles, 8, [&](httplib::Client& c, int i) {
    tokens[static_cast<std::size_t>(i)] = log_in(c, o, "bench_user_" + std::to_string(i), i);
  });
  std::vector<std::string> sync_tokens(static_cast<std::size_t>(o.sync_users));
  in_parallel(o, o.sync_users, 8, [&](httplib::Client& c, int i) {
    sync_tokens[static_cast<std::size_t>(i)] = log_in(c, o, "bench_sync_" + std::to_string(i), o.profiles + i);
  });
  std::vector<std::string> codes(static_cast<std::size_t>(o.logins));
  in_parallel(o, o.logins, 8, [&](httplib::Client& c, int i) { codes[static_cast<std::size_t>(i)] = new_code(c); });
  long missing = std::count(tokens.begin(), tokens.end(), "") + std::count(codes.begin(), codes.end(), "") +
                 std::count(sync_tokens.begin(), sync_tokens.end(), "");
  if (missing) {
    std::cerr << "account_load: " << missing << " logins or tokens could not be set up\n";
    return 1;
  }

  const std::string host = host_of(o.base);
  const int port = port_of(o.base);
  const tcp::endpoint server(asio::ip::make_address(host), static_cast<unsigned short>(port));
  asio::io_context io;
  const auto start = Clock::now() + std::chrono::seconds(2);
  const auto end = start + std::chrono::seconds(o.seconds);
  const int readers = o.connections - o.logins;
  const auto read_period = std::chrono::microseconds(1'000'000LL * readers / o.profiles);
  std::vector<std::shared_ptr<App>> apps;
  for (int i = 0; i < o.connections; ++i) {
    const bool polls = i < o.logins;
    auto first = polls ? start + std::chrono::microseconds(1000LL * o.poll_ms * i / o.logins)
                       : start + std::chrono::microseconds(read_period.count() * (i - o.logins) / readers);
    const std::string& token = tokens[static_cast<std::size_t>(i % o.profiles)];
    auto app = std::make_shared<App>(
        io, server, source_address(i % o.sources),
        polls ? "/api/auth/qr-login/status?uuid=" + codes[static_cast<std::size_t>(i)] : "/api/user/profile",
        polls ? "" : "Bearer " + token, polls ? R"({"status":"waiting"})" : "", first,
        polls ? Clock::duration(std::chrono::milliseconds(o.poll_ms)) : Clock::duration(read_period), end);
    if (!app->connect()) {
      std::cerr << "account_load: connection " << i << " failed (ulimit -n is " << sysconf(_SC_OPEN_MAX) << ")\n";
      return 1;
    }
    apps.push_back(std::move(app));
  }
  // A watchlist of 50 stocks with its settings: about 3 KB.
  nlohmann::json state = {{"watchlist", nlohmann::json::array()}, {"monitor", {{"interval", 5}, {"sound", true}}}};
  for (int i = 0; i < 50; ++i)
    state["watchlist"].push_back({{"code", std::to_string(600000 + i)}, {"name", "股票" + std::to_string(i)}});
  for (int i = 0; i < o.sync_users; ++i) {
    auto app = std::make_shared<App>(io, server, source_address(o.sources + i % o.sources), "/api/user/state",
                                     "Bearer " + sync_tokens[static_cast<std::size_t>(i)], "",
                                     start + std::chrono::microseconds(1000LL * o.sync_ms * i / o.sync_users),
                                     std::chrono::milliseconds(o.sync_ms), end, state.dump());
    if (!app->connect()) {
      std::cerr << "account_load: sync connection " << i << " failed\n";
      return 1;
    }
    apps.push_back(std::move(app));
  }
  std::printf("set up %d logged-in users, %d pending QR logins, %d kept-alive connections from %d addresses and %d "
              "syncing users on their own in %.1f s\n",
              o.profiles, o.logins, o.connections, o.sources, o.sync_users,
              std::chrono::duration<double>(Clock::now() - setup_start).count());
  for (auto& app : apps) app->run();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { io.run(); });

  // Trickling clients (from four addresses of their own) and the /healthz probe.
  Tally health;
  long cut_off = 0;
  std::thread trickler([&] {
    std::vector<int> fds(static_cast<std::size_t>(o.trickle), -1);
    auto from = [](int i) { return asio::ip::address_v4((127u << 24) | (2u << 16) | static_cast<unsigned>(1 + i % 4)); };
    const std::string head = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    auto next_probe = start;
    auto next_drip = start;
    while (Clock::now() < end) {
      if (Clock::now() >= next_drip) {
        for (int i = 0; i < o.trickle; ++i) {
          int& fd = fds[static_cast<std::size_t>(i)];
          bool sent = fd >= 0 && ::send(fd, "X", 1, MSG_NOSIGNAL) == 1;
          if (!sent) {
            if (fd >= 0) {
              ::close(fd);
              ++cut_off;  // the header deadline ended it: start another
            }
            fd = raw_connect(host, port, from(i));
            if (fd >= 0) ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
          }
        }
        next_drip += std::chrono::seconds(1);
      }
      std::this_thread::sleep_until(std::min(next_probe, next_drip));
      if (Clock::now() < next_probe) continue;
      auto due = next_probe;
      next_probe += std::chrono::milliseconds(100);
      httplib::Client probe(o.base);
      probe.set_connection_timeout(5);
      probe.set_read_timeout(5);
      auto res = probe.Get("/healthz");
      health.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
      if (!res || res->status != 200) ++health.errors;
    }
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  });
  trickler.join();
  for (auto& t : threads) t.join();

  Tally polls, reads, syncs, all;
  long reconnects = 0, idle_closes = 0;
  for (int i = 0; i < o.connections + o.sync_users; ++i) {
    idle_closes += apps[static_cast<std::size_t>(i)]->idle_closes;
    Tally& t = apps[static_cast<std::size_t>(i)]->tally;
    Tally& into = i < o.logins ? polls : i < o.connections ? reads : syncs;
    for (Tally* d : {&into, &all}) {
      d->ms.insert(d->ms.end(), t.ms.begin(), t.ms.end());
      d->errors += t.errors;
    }
    reconnects += apps[static_cast<std::size_t>(i)]->reconnects;
  }
  report("status polls", polls, o.seconds);
  report("profile reads", reads, o.seconds);
  report("sync GET+PUT", syncs, o.seconds);
  report("all", all, o.seconds);
  report("/healthz", health, o.seconds);
  std::printf("%d trickling clients (%ld cut off at the header deadline and replaced); %ld connections lost; %ld "
              "closed after 60 s idle and opened again\n",
              o.trickle, cut_off, reconnects, idle_closes);
  return 0;
}
