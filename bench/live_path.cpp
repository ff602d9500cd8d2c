// The live path's cost, printed as figures: a monitor scan of 50 stocks (detect_track, each with
// a fresh client) against an HTTPS loopback server serving the simulator's quote routes with a
// throw-away certificate, beside curl fetching the same 50 addresses over one connection; and
// whole commands end to end (detect_track over HTTPS, auto_pick over HTTP).
// The batch quote of a 100-stock watchlist (get_quotes over HTTP) is timed the same way.
//   ferrant_live_bench [ROUNDS]   (default 7; medians are printed)
// The client trusts a CA file as large as the system's store (the system's bundle plus the
// throw-away certificate), so a new TLS connection costs what it costs against the real services.
#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/stock_code.h"
#include "lib/command_router.h"
#include "sim.h"
#include "support/temp_dir.h"
#include "support/tls_server.h"

extern char** environ;

namespace {

using ferrant::lib::CommandContext;
using ferrant::lib::run_command;
using nlohmann::json;

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double wall_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Distinct client ports seen by a server: the connections its clients opened.
struct ConnectionCount {
  std::mutex mutex;
  std::set<int> ports;
  void watch(httplib::Server& server) {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex);
      ports.insert(req.remote_port);
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  std::size_t take() {
    std::lock_guard lock(mutex);
    const std::size_t n = ports.size();
    ports.clear();
    return n;
  }
};

// curl with every address in one invocation (one connection, reused); the wall time in ms.
double curl_fetch(const std::vector<std::string>& urls, const std::string& ca_file) {
  std::vector<std::string> args = {"curl", "-s", "--cacert", ca_file};
  args.insert(args.end(), urls.begin(), urls.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = wall_ms(start);
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  ferrant::testing::TempDir dir;

  // The quote routes twice: over HTTPS (the minute service's scheme) and over HTTP.
  ferrant::testing::TlsLoopbackServer tls;
  ferrant::testing::LoopbackServer plain;
  ferrant::sim::SimContext tls_sim, plain_sim;
  tls_sim.options = plain_sim.options = {{"clock", "10:30"}, {"seed", "7"}};
  tls_sim.base_url = tls.loopback.bind();
  plain_sim.base_url = plain.bind();
  ferrant::sim::register_quote_routes(tls.loopback.server, tls_sim);
  ferrant::sim::register_quote_routes(plain.server, plain_sim);
  ConnectionCount tls_connections, plain_connections;
  tls_connections.watch(tls.loopback.server);
  plain_connections.watch(plain.server);
  if (!tls.certificate.ok() || !tls.loopback.serve() || !plain.serve()) {
    std::fprintf(stderr, "loopback servers did not start\n");
    return 1;
  }

  // As many certificates to read as the system's store has, and ours among them.
  const std::string ca_file = (dir / "ca.pem").string();
  {
    std::ofstream out(ca_file, std::ios::binary);
    out << ferrant::testing::read_file("/etc/ssl/certs/ca-certificates.crt");
  }
  const std::string own = (dir / "own.pem").string();
  tls.certificate.write_pem(own);
  {
    std::ofstream out(ca_file, std::ios::binary | std::ios::app);
    out << ferrant::testing::read_file(own);
  }

  CommandContext ctx{};
  auto& q = ctx.settings.quote;
  q.suggest_base = q.tx_kline_base = q.tx_minute_base = tls_sim.base_url;
  q.list_base = q.kline_base = q.quotes_base = plain_sim.base_url;
  q.ca_file = ca_file;

  // The 50 most active stocks, as the monitor would watch them.
  httplib::Client lister(plain_sim.base_url);
  auto page = lister.Get("/api/qt/clist/get?pn=1&pz=50&po=1&np=1&fltt=2&invt=2&fid=f6&fs=m:0+t:6,m:0+t:80,m:1+t:2,m:1+t:23&fields=f12");
  std::vector<std::string> codes;
  const json rows = page ? json::parse(page->body, nullptr, false)["data"]["diff"] : json();
  for (const json& row : rows) codes.push_back(row["f12"]);
  if (codes.size() != 50) {
    std::fprintf(stderr, "the simulated market list gave %zu codes (%s)\n", codes.size(),
                 page ? page->body.substr(0, 200).c_str() : httplib::to_string(page.error()).c_str());
    return 1;
  }
  auto hundred = lister.Get("/api/qt/clist/get?pn=1&pz=100&po=1&np=1&fltt=2&invt=2&fid=f6&fs=m:0+t:6,m:0+t:80,m:1+t:2,m:1+t:23&fields=f12");
  json watchlist = json::array();
  for (const json& row : hundred ? json::parse(hundred->body, nullptr, false)["data"]["diff"] : json()) watchlist.push_back(row["f12"]);
  std::vector<std::string> urls;
  for (const std::string& code : codes)
    urls.push_back(tls_sim.base_url + "/appstock/app/minute/query?code=" + ferrant::api::market_prefix(code) + code);

  std::vector<double> scan_wall, scan_cpu, curl_wall, curl_own_wall, pick_wall, pick_cpu, search_wall, search_cpu;
  std::vector<double> quotes_wall, quotes_cpu;
  std::size_t scan_connections = 0, pick_connections = 0;
  double first_scan_wall = 0, first_scan_cpu = 0;
  tls_connections.take();
  plain_connections.take();
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    double cpu = thread_cpu_ms();
    for (const std::string& code : codes) {
      auto answer = run_command("detect_track", {{"code", code}, {"compareInterval", 5}}, ctx);
      if (!answer.ok()) {
        std::fprintf(stderr, "detect_track %s: %s\n", code.c_str(), answer.text.c_str());
        return 1;
      }
    }
    scan_cpu.push_back((thread_cpu_ms() - cpu) / static_cast<double>(codes.size()));
    scan_wall.push_back(wall_ms(start));
    if (r == 0) first_scan_wall = scan_wall.back(), first_scan_cpu = scan_cpu.back();
    scan_connections = std::max(scan_connections, tls_connections.take());

    curl_wall.push_back(curl_fetch(urls, ca_file));
    curl_own_wall.push_back(curl_fetch(urls, own));
    tls_connections.take();

    start = std::chrono::steady_clock::now();
    cpu = thread_cpu_ms();
    auto picked = run_command("auto_pick", {{"universeLimit", 50}, {"pickTop", 8}}, ctx);
    if (!picked.ok()) {
      std::fprintf(stderr, "auto_pick: %s\n", picked.text.c_str());
      return 1;
    }
    pick_cpu.push_back(thread_cpu_ms() - cpu);
    pick_wall.push_back(wall_ms(start));
    pick_connections = std::max(pick_connections, plain_connections.take());

    // The search fallback: the suggest service fails, 500 rows of the market list are read.
    CommandContext no_suggest = ctx;
    no_suggest.settings.quote.suggest_base = plain_sim.base_url + "/nothing-here";
    start = std::chrono::steady_clock::now();
    cpu = thread_cpu_ms();
    auto found = run_command("search_stocks", {{"keyword", "银行"}, {"limit", 20}}, no_suggest);
    if (!found.ok()) {
      std::fprintf(stderr, "search_stocks: %s\n", found.text.c_str());
      return 1;
    }
    search_cpu.push_back(thread_cpu_ms() - cpu);
    search_wall.push_back(wall_ms(start));

    start = std::chrono::steady_clock::now();
    cpu = thread_cpu_ms();
    auto quoted = run_command("get_quotes", {{"codes", watchlist}}, ctx);
    if (!quoted.ok() || json::parse(quoted.text).size() != watchlist.size() || watchlist.size() != 100) {
      std::fprintf(stderr, "get_quotes of %zu codes: %s\n", watchlist.size(), quoted.text.substr(0, 200).c_str());
      return 1;
    }
    quotes_cpu.push_back(thread_cpu_ms() - cpu);
    quotes_wall.push_back(wall_ms(start));
  }

  const double scan = median(scan_wall);
  const double fetch = median(curl_wall);
  std::printf("medians of %d rounds\n", rounds);
  std::printf("scan of 50 detect_track over HTTPS, fresh client each: %.1f ms wall, %.2f ms client CPU per request, "
              "%zu connection(s) opened\n",
              scan, median(scan_cpu), scan_connections);
  const double fetch_own = median(curl_own_wall);
  std::printf("curl fetching the same 50 addresses in one invocation:  %.1f ms wall (%.1f ms trusting only the "
              "throw-away certificate)\n", fetch, fetch_own);
  std::printf("scan / curl: %.2f (%.2f)\n", fetch > 0 ? scan / fetch : 0.0, fetch_own > 0 ? scan / fetch_own : 0.0);
  std::printf("first scan (certificate store read, connection opened): %.1f ms wall, %.2f ms client CPU per request\n",
              first_scan_wall, first_scan_cpu);
  std::printf("detect_track over HTTPS, whole command: %.0f us wall, %.0f us client CPU\n", scan * 1000 / 50,
              median(scan_cpu) * 1000);
  std::printf("auto_pick over HTTP (universe 50, 51 requests): %.1f ms wall, %.1f ms client CPU, %zu connection(s)\n",
              median(pick_wall), median(pick_cpu), pick_connections);
  std::printf("search_stocks falling back to 500 market-list rows over HTTP: %.2f ms wall, %.2f ms client CPU\n",
              median(search_wall), median(search_cpu));
  std::printf("get_quotes of 100 codes over HTTP (one request), whole command: %.2f ms wall, %.2f ms client CPU\n",
              median(quotes_wall), median(quotes_cpu));
  curl_global_cleanup();
  return 0;
}
