// scan_market_radar through the command router: its four requests against a loopback server, and
// the simulated market's surges as the radar sees them.
#include "lib/commands/scan_market_radar.h"

#include <algorithm>
#include <mutex>

#include <gtest/gtest.h>

#include "lib/arg_reader.h"
#include "lib/command_router.h"
#include "sim.h"
#include "support/loopback_server.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;

TEST(ScanMarketRadarDecoding, TakesAPresetText) {
  EXPECT_FALSE(decode_scan_market_radar_args(json::object()).preset);
  EXPECT_EQ(decode_scan_market_radar_args(json{{"preset", "strict"}}).preset, "strict");
  CommandContext ctx;
  CommandAnswer bad = run_command("scan_market_radar", json{{"preset", 3}}, ctx);
  EXPECT_EQ(bad.kind, CommandAnswer::Kind::error);
  EXPECT_EQ(bad.text, "invalid args `preset` for command `scan_market_radar`: invalid type: integer `3`, expected a string");
}

// The market list answering each sorted request with its own rows; request `fail_at` (from 1)
// answers an HTML error page.
class RadarRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    loopback_.server.Get("/api/qt/clist/get", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const std::string key = req.get_param_value("fid") + "/" + req.get_param_value("po");
      asked_.push_back(key + " " + req.get_param_value("pz") + " " + req.get_param_value("fs"));
      if (static_cast<int>(asked_.size()) == fail_at_) return res.set_content("<html>busy</html>", "text/html");
      res.set_content(answers_[key], "application/json");
    });
    const std::string base = loopback_.start();
    ASSERT_FALSE(base.empty());
    ctx_.settings.quote.list_base = base;
    ctx_.settings.quote.timeout_ms = 5000;
  }
  static std::string rows(const std::string& diff) { return R"({"data":{"total":5400,"diff":[)" + diff + "]}}"; }

  testing::LoopbackServer loopback_;
  CommandContext ctx_;
  std::mutex mutex_;
  std::map<std::string, std::string> answers_;
  std::vector<std::string> asked_;
  int fail_at_ = 0;
};

TEST_F(RadarRequests, FourSortedRequestsMergedAndRanked) {
  const std::string quote = R"(,"f2":10.0,"f3":5.0,"f6":2e8,"f8":3.0,"f11":1.0,"f18":9.5,"f124":1767580265,"f297":20260105)";
  answers_["f10/1"] = rows(R"({"f12":"600001","f14":"甲","f10":6.1,"f22":0.2)" + quote + R"(},)"
                           R"({"f12":"830001","f14":"京乙","f10":2.4,"f22":0.1)" + quote + "}");
  answers_["f22/1"] = rows(R"({"f12":"300002","f14":"丙","f10":1.2,"f22":2.3)" + quote + "}");
  answers_["f22/0"] = rows(R"({"f12":"000003","f14":"丁","f10":3.6,"f22":-1.8)" + quote + "}");
  answers_["f6/1"] = rows(R"({"f12":"600001","f14":"甲","f10":6.1,"f22":0.2)" + quote + "}");
  CommandAnswer a = run_command("scan_market_radar", json{{"preset", "balanced"}}, ctx_);
  ASSERT_TRUE(a.ok()) << a.text;

  const std::string all_boards = "m:0 t:6,m:0 t:80,m:1 t:2,m:1 t:23,m:0 t:81 s:2048";  // "+" decodes to a blank
  EXPECT_EQ(asked_, (std::vector<std::string>{"f10/1 100 " + all_boards, "f22/1 100 " + all_boards,
                                              "f22/0 100 " + all_boards, "f6/1 100 " + all_boards}));
  const json out = json::parse(a.text);
  EXPECT_EQ(out["requests"], 4);
  EXPECT_EQ(out["preset"], "balanced");
  EXPECT_EQ(out["time"], "10:31:05");
  std::vector<std::string> got;
  for (const json& r : out["rows"])
    got.push_back(r["code"].get<std::string>() + " " + r["level"].get<std::string>() + " " + r["move"].get<std::string>() +
                  " " + r["lists"].dump());
  EXPECT_EQ(got, (std::vector<std::string>{R"(600001 L3  ["vol_ratio","amount"])", R"(000003 L2 急跌 ["speed_down"])",
                                           R"(830001 L1  ["vol_ratio"])", R"(300002 NONE 急拉 ["speed_up"])"}));
}

TEST_F(RadarRequests, AFailedRequestEndsTheCycleWithItsText) {
  for (const char* key : {"f10/1", "f22/1", "f22/0", "f6/1"}) answers_[key] = rows("");
  for (int fail_at : {1, 3}) {
    SCOPED_TRACE(fail_at);
    {
      std::lock_guard lock(mutex_);
      asked_.clear();
      fail_at_ = fail_at;
    }
    CommandAnswer a = run_command("scan_market_radar", json::object(), ctx_);
    EXPECT_EQ(a.kind, CommandAnswer::Kind::error);
    EXPECT_TRUE(a.text.starts_with("解析市场列表JSON失败: ")) << a.text;
    EXPECT_EQ(asked_.size(), static_cast<std::size_t>(fail_at));  // nothing asked after the failure
  }
  ctx_.settings.quote.list_base = "http://127.0.0.1:1";
  CommandAnswer refused = run_command("scan_market_radar", json::object(), ctx_);
  EXPECT_TRUE(refused.text.starts_with("请求市场列表失败: ")) << refused.text;
}

// The simulator's rockets and plunges, each seen by the radar in the minute it sets off.
class RadarOnTheSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.options = {{"clock", "10:30"}, {"seed", "7"}};
    sim_.base_url = loopback_.bind();
    ASSERT_FALSE(sim_.base_url.empty());
    sim::register_quote_routes(loopback_.server, sim_);
    ASSERT_TRUE(loopback_.serve());
    ctx_.settings.quote.list_base = sim_.base_url;
    ctx_.settings.quote.timeout_ms = 10000;
  }
  json get(const std::string& path) {
    httplib::Client client(sim_.base_url);
    client.set_read_timeout(10);
    auto res = client.Get(path.c_str());
    return res ? json::parse(res->body, nullptr, false) : json();
  }
  void set_clock(const std::string& at) {
    httplib::Client client(sim_.base_url);
    auto res = client.Post("/sim/quotes/clock", at, "text/plain");
    ASSERT_TRUE(res && res->status == 200) << at;
  }
  json radar() {
    CommandAnswer a = run_command("scan_market_radar", json{{"preset", "balanced"}}, ctx_);
    EXPECT_TRUE(a.ok()) << a.text;
    return a.ok() ? json::parse(a.text) : json::object();
  }
  static const json* row_of(const json& radar, const std::string& code) {
    for (const json& r : radar["rows"])
      if (r["code"] == code) return &r;
    return nullptr;
  }

  testing::LoopbackServer loopback_;
  sim::SimContext sim_;
  CommandContext ctx_;
};

TEST_F(RadarOnTheSimulator, ASurgeShowsInTheMinuteItStarts) {
  set_clock("2026-01-05 09:30");  // each day has its own surges
  const json surges = get("/sim/quotes/surges");
  ASSERT_TRUE(surges.is_array());
  ASSERT_GT(surges.size(), 20u);
  int checked = 0;
  for (const char* kind : {"rocket", "plunge"}) {
    const json* surge = nullptr;
    for (const json& s : surges)
      if (s["kind"] == kind && s["index"] > 10 && s["index"] < 230) surge = &s;
    ASSERT_NE(surge, nullptr) << kind;
    const std::string code = (*surge)["code"];
    const std::string hhmm = (*surge)["time"];
    const std::string at = "2026-01-05 " + hhmm.substr(0, 2) + ":" + hhmm.substr(2);
    SCOPED_TRACE(code + " " + kind + " at " + at);

    const long long before = get("/sim/quotes/stats")["list"];
    set_clock(at);
    const json seen = radar();
    EXPECT_EQ(get("/sim/quotes/stats")["list"].get<long long>() - before, 4);
    EXPECT_EQ(seen["date"], "2026-01-05");
    EXPECT_EQ(seen["time"], hhmm.substr(0, 2) + ":" + hhmm.substr(2) + ":03");
    const json* row = row_of(seen, code);
    ASSERT_NE(row, nullptr);
    const bool rocket = std::string(kind) == "rocket";
    EXPECT_EQ((*row)["move"], rocket ? "急拉" : "急跌");
    const json& lists = (*row)["lists"];
    EXPECT_NE(std::find(lists.begin(), lists.end(), rocket ? "speed_up" : "speed_down"), lists.end()) << row->dump();
    ++checked;
  }
  EXPECT_EQ(checked, 2);
}

}  // namespace
}  // namespace ferrant::lib
