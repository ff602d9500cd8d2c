#pragma once
// The analysis commands' tests share one in-process quote server: the market list, East Money's
// K-lines (by code, with the requests counted and checked for overlap), an empty Tencent K-line
// answer and Tencent's minutes.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "api/quote_client.h"
#include "engine/daily_fixtures.h"
#include "lib/command_router.h"

namespace ferrant::testing {

using nlohmann::json;

// East Money writes a K-line as date,open,close,high,low,volume.
inline json kline_answer(const std::vector<api::DailyBar>& bars) {
  json lines = json::array();
  for (const auto& b : bars) {
    lines.push_back(b.date + "," + std::to_string(b.open) + "," + std::to_string(b.close) + "," +
                    std::to_string(b.high) + "," + std::to_string(b.low) + "," + std::to_string(b.volume));
  }
  return {{"data", {{"klines", lines}}}};
}

class AnalysisCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.set_tcp_nodelay(true);  // answers on a reused connection would wait for delayed ACKs
    server_.Get("/api/qt/clist/get", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(list_body_, "application/json");
    });
    server_.Get("/api/qt/stock/kline/get", [this](const httplib::Request& req, httplib::Response& res) {
      const int now = ++in_flight_;
      {
        std::lock_guard lock(mutex_);
        max_in_flight_ = std::max(max_in_flight_, now);
        const std::string secid = req.get_param_value("secid");
        kline_asked_.push_back(secid);
        auto it = klines_.find(secid.substr(secid.find('.') + 1));
        res.set_content(it == klines_.end() ? R"({"data":null})" : it->second.dump(), "application/json");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // overlapping requests would show
      --in_flight_;
    });
    server_.Get("/appstock/app/fqkline/get", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"data":{}})", "application/json");
    });
    server_.Get("/appstock/app/minute/query", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const std::string code = req.get_param_value("code");
      json entries = json::array();
      for (const auto& e : minutes_[code]) entries.push_back(e);
      res.set_content(minute_raw_.empty() ? json{{"data", {{code, {{"data", {{"data", entries}}}}}}}}.dump()
                                          : minute_raw_,
                      "application/json");
    });
    const int port = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    ctx_.settings.quote.list_base = base;
    ctx_.settings.quote.kline_base = base;
    ctx_.settings.quote.tx_kline_base = base;
    ctx_.settings.quote.tx_minute_base = base;
    ctx_.settings.quote.timeout_ms = 5000;
  }

  void TearDown() override {
    api::drop_idle_connections();  // the server would wait for the kept connections to time out
    server_.stop();
    thread_.join();
  }

  lib::CommandAnswer run(const char* command, const char* args) {
    return lib::run_command(command, json::parse(args), ctx_);
  }

  // Cumulative minute entries "HHMM price volume turnover" for n minutes from 09:30.
  void serve_minutes(const std::string& key, std::size_t n, double last_price) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < n; ++i) {
      const double price = i + 1 == n ? last_price : 10.0;
      char buf[96];
      std::snprintf(buf, sizeof buf, "%02zu%02zu %.2f %zu %zu.00", 9 + (30 + i) / 60, (30 + i) % 60, price,
                    (i + 1) * 100, (i + 1) * 1000);
      entries.push_back(buf);
    }
    std::lock_guard lock(mutex_);
    minutes_[key] = entries;
  }

  httplib::Server server_;
  std::thread thread_;
  lib::CommandContext ctx_;
  std::mutex mutex_;
  std::string list_body_ = R"({"data":{"diff":[]}})";
  std::map<std::string, json> klines_;
  std::vector<std::string> kline_asked_;
  std::map<std::string, std::vector<std::string>> minutes_;
  std::string minute_raw_;
  std::atomic<int> in_flight_{0};
  int max_in_flight_ = 0;
};

}  // namespace ferrant::testing
