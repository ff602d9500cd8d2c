// ferrant-cli and the market-data readers against a running ferrant-sim child process.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/daily_bars.h"
#include "api/minute_bars.h"
#include "api/quote_client.h"

extern char** environ;

namespace ferrant::api {
namespace {

namespace fs = std::filesystem;

fs::path build_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

class SimSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    port_file_ = fs::temp_directory_path() / ("ferrant-sim-port-" + std::to_string(::getpid()));
    fs::remove(port_file_);
    const std::string sim = (build_dir() / "ferrant-sim").string();
    ASSERT_TRUE(fs::exists(sim)) << sim;
    std::string port_arg = "--port-file=" + port_file_.string();
    std::vector<std::string> args = {sim, "--port=0", port_arg, "--clock=10:30", "--seed=7"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, sim.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    for (int i = 0; i < 500 && port_.empty(); ++i) {  // up to 5 seconds
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ifstream in(port_file_);
      std::getline(in, port_);
    }
    ASSERT_FALSE(port_.empty()) << "ferrant-sim did not start";
    base_ = "http://127.0.0.1:" + port_;
  }
  void TearDown() override {
    drop_idle_connections();  // the simulator would wait for kept connections before it exits
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove(port_file_);
  }

  // Runs one ferrant-cli command; the exit status and what it printed (stdout and stderr).
  std::pair<int, std::string> cli(const std::string& name, const std::string& args_json) const {
    const std::string command = "FERRANT_QUOTE_BASE=" + base_ + " timeout 30 " + (build_dir() / "ferrant-cli").string() +
                                " " + name + " '" + args_json + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }
  std::pair<int, std::string> search(const std::string& args_json) const { return cli("search_stocks", args_json); }

  void set_mode(const std::string& mode) const {
    httplib::Client client(base_);
    client.set_connection_timeout(5);
    auto res = client.Post("/sim/quotes/mode", mode, "text/plain");
    ASSERT_TRUE(res && res->status == 200) << mode;
  }

  QuoteSettings settings() const {
    QuoteSettings s;
    s.suggest_base = s.list_base = s.quotes_base = s.kline_base = s.tx_kline_base = s.tx_minute_base = base_;
    s.timeout_ms = 5000;
    return s;
  }

  pid_t pid_ = -1;
  fs::path port_file_;
  std::string port_;
  std::string base_;
};

TEST_F(SimSmoke, SearchUsesTheSuggestServiceThenTheMarketListThenFails) {
  auto [rc, out] = search(R"({"keyword":"茅台"})");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, R"([{"code":"600519","name":"贵州茅台","price":0.0,"pct":0.0,"amount":0.0,"vol_ratio":0.0}])" "\n");

  set_mode("suggest=html");
  std::tie(rc, out) = search(R"({"keyword":"茅台"})");
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(out.starts_with(R"([{"code":"600519","name":"贵州茅台","price":)")) << out;
  EXPECT_EQ(out.find(R"("price":0.0)"), std::string::npos) << "fallback rows carry market figures: " << out;

  set_mode("fail");
  std::tie(rc, out) = search(R"({"keyword":"茅台"})");
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(out.starts_with("解析市场列表JSON失败: ")) << out;
}

TEST_F(SimSmoke, ReadersUnderstandTheSimulatedServices) {
  auto minutes = fetch_minute_bars(settings(), "600519");
  ASSERT_TRUE(minutes) << minutes.error();
  ASSERT_EQ(minutes.value().size(), 61u);  // 09:30 to 10:30, every minute traded
  EXPECT_EQ(minutes.value().front().time, "09:30");
  EXPECT_EQ(minutes.value().back().time, "10:30");

  auto daily = fetch_daily_bars(settings(), "830799", 260);
  ASSERT_TRUE(daily) << daily.error();
  EXPECT_EQ(daily.value().size(), 260u);
  EXPECT_LT(daily.value().front().date, daily.value().back().date);

  set_mode("kline=html");  // East Money down: the Tencent fallback serves the same bars
  auto fallback = fetch_daily_bars(settings(), "830799", 260);
  ASSERT_TRUE(fallback) << fallback.error();
  ASSERT_EQ(fallback.value().size(), 260u);
  EXPECT_EQ(fallback.value().back().date, daily.value().back().date);
  EXPECT_EQ(fallback.value().back().close, daily.value().back().close);
}

// The batch quote at the simulator's frozen 10:30: the session's figures and its own minute.
TEST_F(SimSmoke, QuotesAndMarketStatusThroughTheCommandRunner) {
  auto [rc, out] = cli("get_quotes", R"({"codes":["600519","000001","999999"]})");
  ASSERT_EQ(rc, 0) << out;
  const nlohmann::json quotes = nlohmann::json::parse(out);
  ASSERT_EQ(quotes.size(), 2u) << "an unknown code has no quote";
  EXPECT_EQ(quotes[0]["code"], "600519");
  EXPECT_EQ(quotes[0]["name"], "贵州茅台");
  EXPECT_EQ(quotes[0]["prev_close"], 1650.0);
  EXPECT_EQ(quotes[0]["limit_up"], 1815.0);
  EXPECT_EQ(quotes[0]["time"], "10:30:03");
  EXPECT_GT(quotes[0]["price"].get<double>(), 0);
  EXPECT_NEAR(quotes[0]["change_pct"].get<double>(),
              (quotes[0]["price"].get<double>() / 1650.0 - 1) * 100, 0.01);
  EXPECT_EQ(quotes[1]["code"], "000001");

  set_mode("quotes=html");
  std::tie(rc, out) = cli("get_quotes", R"({"codes":["600519"]})");
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(out.starts_with("解析批量行情JSON失败: ")) << out;

  std::tie(rc, out) = cli("market_status", R"({"at":"2026-02-21T10:00:00+08:00"})");
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(nlohmann::json::parse(out)["state"], "休市");
  EXPECT_EQ(nlohmann::json::parse(out)["next_open"], "2026-02-24T09:30:00+08:00");
}

}  // namespace
}  // namespace ferrant::api
