// get_minute_chart and get_daily_chart through the command router against ferrant-sim.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/minute_chart.h"
#include "lib/command_router.h"
#include "support/sim_process.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;

class ChartCommandsOnSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sim_.start({"--clock=10:30", "--seed=7"}).empty()) << "ferrant-sim did not start";
    ctx_.settings.quote = sim_.quote_settings();
  }

  json run_ok(const char* command, const char* args) {
    const CommandAnswer a = run_command(command, json::parse(args), ctx_);
    EXPECT_TRUE(a.ok()) << a.text;
    return a.ok() ? json::parse(a.text) : json::object();
  }

  testing::SimProcess sim_;
  CommandContext ctx_;
};

TEST_F(ChartCommandsOnSim, MinuteChartOfTheRunningSession) {
  const json chart = run_ok("get_minute_chart", R"({"code": "600519"})");
  const json& minutes = chart["minutes"];
  ASSERT_EQ(minutes.size(), 61u);  // 09:30 to 10:30
  EXPECT_EQ(minutes.front()["time"], "09:30");
  EXPECT_EQ(minutes.back()["time"], "10:30");
  const std::string date = chart["date"];
  EXPECT_EQ(engine::chart_date(date), date) << "already written with hyphens";
  EXPECT_EQ(date.size(), 10u);

  // The day's average price lies between its lowest and highest minute: the volume's unit is right.
  double low = 1e300, high = 0;
  for (const json& m : minutes) {
    low = std::min(low, m["price"].get<double>());
    high = std::max(high, m["price"].get<double>());
    EXPECT_GT(m["volume"].get<double>(), 0);
  }
  ASSERT_TRUE(minutes.back()["avg_price"].is_number());
  EXPECT_GE(minutes.back()["avg_price"].get<double>(), low - 0.001);
  EXPECT_LE(minutes.back()["avg_price"].get<double>(), high + 0.001);

  // The previous close, from the same answer, is the last daily bar's close.
  const json daily = run_ok("get_daily_chart", R"({"code": "600519", "count": 5})");
  EXPECT_EQ(chart["prev_close"], daily["bars"].back()["close"]);
}

TEST_F(ChartCommandsOnSim, DailyChartFromEitherServiceWithItsSignals) {
  const json chart = run_ok("get_daily_chart", R"({"code": "600519", "count": 600})");
  const json& bars = chart["bars"];
  ASSERT_GT(bars.size(), 200u);  // the simulator keeps about 300 days
  EXPECT_LE(bars.size(), 600u);
  for (std::size_t i = 1; i < bars.size(); ++i) ASSERT_LT(bars[i - 1]["date"], bars[i]["date"]);
  std::size_t hits = 0;
  for (const json& s : chart["signals"]) {
    ASSERT_LT(s["index"].get<std::size_t>(), bars.size());
    EXPECT_EQ(s["date"], bars[s["index"].get<std::size_t>()]["date"]);
    hits += s["hit"].get<bool>() ? 1 : 0;
  }
  EXPECT_EQ(chart["summary"]["total_signals"], chart["signals"].size());
  EXPECT_EQ(chart["summary"]["hit_signals"], hits);

  ASSERT_TRUE(sim_.set_mode("kline=html"));  // East Money down: Tencent's bars, the same chart
  const json fallback = run_ok("get_daily_chart", R"({"code": "600519", "count": 600})");
  EXPECT_EQ(fallback["bars"].size(), bars.size());
  EXPECT_EQ(fallback["summary"], chart["summary"]);

  ASSERT_TRUE(sim_.set_mode("fail"));
  const CommandAnswer down = run_command("get_minute_chart", json{{"code", "600519"}}, ctx_);
  EXPECT_EQ(down.kind, CommandAnswer::Kind::error);
  EXPECT_TRUE(down.text.starts_with("解析腾讯分时失败: ") || down.text.starts_with("请求腾讯分时失败: ")) << down.text;
}

}  // namespace
}  // namespace ferrant::lib
