// The three analysis commands through the command runner against an in-process quote server.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/daily_fixtures.h"
#include "lib/commands.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;

// East Money writes a K-line as date,open,close,high,low,volume.
json kline_answer(const std::vector<api::DailyBar>& bars) {
  // A bar with an open of 10.5 puts "10.500000" in the line: std::to_string writes a double with
  // six decimals, so the reading side gets plain decimal text without an exponent.
  json lines = json::array();
  for (const auto& b : bars) {
    lines.push_back(b.date + "," + std::to_string(b.open) + "," + std::to_string(b.close) + "," +
                    std::to_string(b.high) + "," + std::to_string(b.low) + "," + std::to_string(b.volume));
  }
  return {{"data", {{"klines", lines}}}};
}

// Gives each test its own server and its own context. A test fills list_body_, klines_, minutes_
// or minute_raw_, calls run(), then reads the answer and what the K-line handler recorded.
class AnalysisCommands : public testing::Test {
 protected:
  void SetUp() override {
    // The body is read at request time and without the mutex, so a test replaces list_body_
    // between run() calls and not during one.
    server_.Get("/api/qt/clist/get", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(list_body_, "application/json");
    });
    server_.Get("/api/qt/stock/kline/get", [this](const httplib::Request& req, httplib::Response& res) {
      // Counted on entry and taken back after the sleep, so a second request arriving within those
      // 5 ms sees a count of 2.
      const int now = ++in_flight_;
      {
        // Handlers run on the server's own threads; the lock covers the recording and the lookup
        // and is released before the sleep.
        std::lock_guard lock(mutex_);
        max_in_flight_ = std::max(max_in_flight_, now);
        const std::string secid = req.get_param_value("secid");
        kline_asked_.push_back(secid);
        // "1.600519" is looked up as "600519". Without a dot, find gives npos, npos + 1 wraps to 0
        // and the whole text is the key.
        auto it = klines_.find(secid.substr(secid.find('.') + 1));
        res.set_content(it == klines_.end() ? R"({"data":null})" : it->second.dump(), "application/json");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // overlapping requests would show
      --in_flight_;
    });
    // This second K-line route has no bars for any code, so a code missing from klines_ ends up
    // with no bars at all.
    server_.Get("/appstock/app/fqkline/get", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"data":{}})", "application/json");
    });
    server_.Get("/appstock/app/minute/query", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const std::string code = req.get_param_value("code");
      json entries = json::array();
      // operator[] adds an empty list for a code not served yet, so such a code gets a well-formed
      // answer with no entries.
      for (const auto& e : minutes_[code]) entries.push_back(e);
      // The entries sit under data, the code, data, data. A non-empty minute_raw_ replaces the
      // whole body, which lets a test send text that is not JSON.
      res.set_content(minute_raw_.empty() ? json{{"data", {{code, {{"data", {{"data", entries}}}}}}}}.dump()
                                          : minute_raw_,
                      "application/json");
    });
    const int port = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // listen_after_bind blocks until stop(), so it needs its own thread. The port is bound before
    // that, so the addresses below can be built at once.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // All four addresses lead to the one server; the handlers are told apart by path.
    ctx_.settings.quote.list_base = base;
    ctx_.settings.quote.kline_base = base;
    ctx_.settings.quote.tx_kline_base = base;
    ctx_.settings.quote.tx_minute_base = base;
    ctx_.settings.quote.timeout_ms = 5000;
  }

  void TearDown() override {
    // stop() must come first: it makes listen_after_bind return, and join() would otherwise wait
    // forever.
    server_.stop();
    thread_.join();
  }

  // Each call uses the same ctx_, so consecutive calls in a test share its settings.
  CommandAnswer run(const char* command, const char* args) { return run_command(command, json::parse(args), ctx_); }

  // Cumulative minute entries "HHMM price volume turnover" for n minutes from 09:30.
  void serve_minutes(const std::string& key, std::size_t n, double last_price) {
    std::vector<std::string> entries;
    // Entry 0 is "0930 10.00 100 1000.00", entry 11 has time 0941 and volume 1200, and entry 30
    // rolls over to 1000, since 9 + 60 / 60 is 10 and 60 % 60 is 0.
    for (std::size_t i = 0; i < n; ++i) {
      const double price = i + 1 == n ? last_price : 10.0;
      char buf[96];
      std::snprintf(buf, sizeof buf, "%02zu%02zu %.2f %zu %zu.00", 9 + (30 + i) / 60, (30 + i) % 60, price,
                    (i + 1) * 100, (i + 1) * 1000);
      entries.push_back(buf);
    }
    std::lock_guard lock(mutex_);
    // Replaces the whole day for the key, so a later call with a larger n acts as the same day
    // having moved on.
    minutes_[key] = entries;
  }

  httplib::Server server_;
  std::thread thread_;
  CommandContext ctx_;
  // Taken by the K-line and minute handlers around klines_, kline_asked_, max_in_flight_ and
  // minutes_.
  std::mutex mutex_;
  std::string list_body_ = R"({"data":{"diff":[]}})";
  // Keyed by the bare code, such as 600519, while minutes_ is keyed with the market prefix, such
  // as sh600100.
  std::map<std::string, json> klines_;
  // The secid values in order of arrival, market number included.
  std::vector<std::string> kline_asked_;
  std::map<std::string, std::vector<std::string>> minutes_;
  std::string minute_raw_;
  // Atomic because the handler changes it outside the mutex.
  std::atomic<int> in_flight_{0};
  int max_in_flight_ = 0;
};

TEST_F(AnalysisCommands, AnalyzeStockWritesTheWholeResult) {
  klines_["600519"] = kline_answer(engine::fixtures::worked_example_bars());
  CommandAnswer a = run("analyze_stock", R"({"code": "600519", "name": ""})");
  ASSERT_TRUE(a.ok()) << a.text;
  // rfind with position 0 can match only at the start, so this is a prefix test. The empty name in
  // the request comes back as the code.
  EXPECT_EQ(a.text.rfind(R"({"stock":{"code":"600519","name":"600519"},"latest":{"triggered":true,"date":"D65",)"
                         R"("score":82.25,"vol_ratio":1.2,"level":"NONE","level_label":"","direction":null,)"
                         R"("change_pct":null,"price_change":null,"drop_from_high":null,"reasons":["量能连续抬升",)",
                         0),
            0u)
      << a.text;
  EXPECT_NE(a.text.find(R"("recent":[{"date":"D65","score":82.25,"vol_ratio":1.2,"level":"NONE","level_label":"",)"
                        R"("hit":false,)"),
            std::string::npos)
      << a.text;
  EXPECT_EQ(kline_asked_, std::vector<std::string>{"1.600519"});

  // The strict preset's threshold (30) wins over the explicit 90, so the newest bar stays a signal.
  CommandAnswer strict = run("analyze_stock", R"({"code": "600519", "preset": "strict", "scoreThreshold": 90})");
  ASSERT_TRUE(strict.ok()) << strict.text;
  // The score of 82.25 lies between 30 and 90, so the trigger shows which of the two thresholds
  // was applied.
  EXPECT_NE(strict.text.find(R"("latest":{"triggered":true)"), std::string::npos);
}

TEST_F(AnalysisCommands, AnalyzeStockPassesTheFetchErrorOn) {
  // Neither K-line route has bars for this code, so the command must answer an error that ends
  // with the code.
  CommandAnswer a = run("analyze_stock", R"({"code": "999999"})");
  EXPECT_EQ(a.kind, CommandAnswer::Kind::error);
  EXPECT_EQ(a.text, "未获取到股票日K数据: 999999");
}

TEST_F(AnalysisCommands, DetectTrackMovesThroughFirstRecordNoNewDataAndComparison) {
  // Twelve entries from 09:30 end at 09:41. Snapshots are kept by code for the life of the
  // process, so the "first record" answer below needs a code not tracked before.
  serve_minutes("sh600100", 12, 10.0);
  const char* args = R"({"code": "600100", "name": "同方股份", "compareInterval": 30})";
  CommandAnswer first = run("detect_track", args);
  ASSERT_TRUE(first.ok()) << first.text;
  EXPECT_EQ(first.text,
            R"({"latest":{"date":"09:41","direction":"UP","level":"NONE","level_label":"",)"
            R"("reasons":["首次记录 09:41，等待下次对比"],"score":0,"triggered":false,"vol_ratio":0},)"
            R"("stock":{"code":"600100","name":"同方股份"}})");
  CommandAnswer same = run("detect_track", args);
  EXPECT_NE(same.text.find(R"("reasons":["数据未更新，当前 09:41"])"), std::string::npos) << same.text;

  // One more minute moves the day to 09:42 and the price from 10.00 to 10.30, a rise of 3.0%. The
  // new price is also the highest, hence a drop_from_high of 0.0.
  serve_minutes("sh600100", 13, 10.3);
  CommandAnswer moved = run("detect_track", args);
  ASSERT_TRUE(moved.ok()) << moved.text;
  EXPECT_EQ(moved.text,
            R"({"latest":{"change_pct":3.0,"date":"09:42","direction":"UP","drop_from_high":0.0,"level":"L3",)"
            R"("level_label":"爆量","price_change":3.0,"reasons":["09:41→09:42 急拉 3.0%，可能有资金抢筹",)"
            R"("涨幅扩大 3.0%，多方加速"],"score":95.0,"triggered":true,"vol_ratio":1.0},)"
            R"("stock":{"code":"600100","name":"同方股份"}})");
}

TEST_F(AnalysisCommands, DetectTrackShortDayAndErrors) {
  // Nine entries are too few for a record, where twelve were enough above. The answer is still a
  // success, with just the reason and the trigger flag in latest.
  serve_minutes("sz000002", 9, 10.0);
  CommandAnswer shortday = run("detect_track", R"({"code": "000002"})");
  EXPECT_EQ(shortday.text, R"({"latest":{"reasons":["数据不足"],"triggered":false},"stock":{"code":"000002","name":"000002"}})");

  minute_raw_ = "<html>busy</html>";
  CommandAnswer bad = run("detect_track", R"({"code": "000002"})");
  EXPECT_EQ(bad.kind, CommandAnswer::Kind::error);
  EXPECT_EQ(bad.text.rfind("解析腾讯分时失败: ", 0), 0u) << bad.text;
}

TEST_F(AnalysisCommands, AutoPickScansOneStockAtATime) {
  // The three stocks differ in their K-lines: 600001 has none, 600002 has the bars that score
  // 82.25, and 600003 has flat bars.
  list_body_ = R"({"data":{"diff":[
      {"f12":"600001","f14":"甲","f2":1,"f3":1,"f6":1,"f8":1},
      {"f12":"600002","f14":"乙","f2":1,"f3":1,"f6":1,"f8":1},
      {"f12":"600003","f14":"丙","f2":1,"f3":1,"f6":1,"f8":1}]}})";
  klines_["600002"] = kline_answer(engine::fixtures::worked_example_bars());
  klines_["600003"] = kline_answer(engine::fixtures::flat_bars(64));
  CommandAnswer a = run("auto_pick", "{}");
  ASSERT_TRUE(a.ok()) << a.text;
  EXPECT_EQ(a.text.rfind(R"([{"code":"600002","name":"乙","score":82.25,"vol_ratio":1.2,"reasons":[)", 0), 0u) << a.text;
  EXPECT_NE(a.text.find(R"("latest_date":"D65"}])"), std::string::npos) << a.text;
  // A stock without K-lines does not stop the scan, and requests follow the order of the list.
  EXPECT_EQ(kline_asked_, (std::vector<std::string>{"1.600001", "1.600002", "1.600003"}));
  EXPECT_EQ(max_in_flight_, 1);

  EXPECT_EQ(run("auto_pick", R"({"pickTop": 0})").text, "[]");
  // 82.25 misses the threshold of 90, so no stock qualifies and the one with the best score is
  // answered instead.
  CommandAnswer pool = run("auto_pick", R"({"scoreThreshold": 90, "pickTop": 1})");
  EXPECT_EQ(pool.text.rfind(R"([{"code":"600002")", 0), 0u) << pool.text;  // best positive score
}

TEST_F(AnalysisCommands, AutoPickFallsBackToThePoolAndPassesListErrorsOn) {
  // With no K-lines for either stock there is no score to rank by, so both come back in list order
  // with score 0.0 and an empty latest_date.
  list_body_ = R"({"data":{"diff":[{"f12":"600001","f14":"甲"},{"f12":"600004","f14":"丁"}]}})";
  EXPECT_EQ(run("auto_pick", "{}").text,
            R"([{"code":"600001","name":"甲","score":0.0,"vol_ratio":0.0,"reasons":["候选监控池"],"latest_date":""},)"
            R"({"code":"600004","name":"丁","score":0.0,"vol_ratio":0.0,"reasons":["候选监控池"],"latest_date":""}])");

  // An unreadable list is an error, unlike a readable one whose stocks have no bars.
  list_body_ = "not json";
  CommandAnswer bad = run("auto_pick", "{}");
  EXPECT_EQ(bad.kind, CommandAnswer::Kind::error);
  EXPECT_EQ(bad.text.rfind("解析市场列表JSON失败: ", 0), 0u) << bad.text;
}

}  // namespace
}  // namespace ferrant::lib
