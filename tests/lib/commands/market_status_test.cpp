// market_status through the command router.
#include "lib/commands/market_status.h"

#include <chrono>

#include <gtest/gtest.h>

#include "engine/market_calendar.h"
#include "lib/command_router.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;

json status(const json& args, bool simulated = false) {
  CommandContext ctx{};
  ctx.settings.simulated_session = simulated;
  CommandAnswer answer = run_command("market_status", args, ctx);
  EXPECT_TRUE(answer.ok()) << answer.text;
  return answer.ok() ? json::parse(answer.text) : json();
}

TEST(MarketStatusCommand, AtAGivenMomentInAnyOffset) {
  EXPECT_EQ(status({{"at", "2026-02-21T02:00:00Z"}}).dump(),
            json::parse(R"({"at":"2026-02-21T10:00:00+08:00","date":"2026-02-21","time":"10:00:00","state":"休市",
              "holiday":"春节","trading_day":false,"trading_time":false,"next_open":"2026-02-24T09:30:00+08:00",
              "calendar_covered":true,"note":""})").dump());
  // In a year the calendar lacks, quotes still of the day before close the day.
  EXPECT_EQ(status({{"at", "2028-01-04T10:00:00+08:00"}})["state"], "交易中");
  const json closed = status({{"at", "2028-01-04T10:00:00+08:00"}, {"dataDate", "2028-01-03"}});
  EXPECT_EQ(closed["state"], "休市");
  EXPECT_EQ(closed["note"], "交易日历未更新");
}

TEST(MarketStatusCommand, NowAndTheSimulatedSession) {
  const auto before = std::chrono::system_clock::now();
  const json now = status(json::object());
  const auto at = engine::parse_rfc3339(now["at"].get<std::string>());
  ASSERT_TRUE(at);
  EXPECT_LE(std::abs(*at - std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count()), 5);
  EXPECT_TRUE(now["at"].get<std::string>().ends_with("+08:00"));

  // The simulator's session runs at any hour, on a holiday too; the next opening stays the calendar's.
  EXPECT_EQ(status(json::object(), true)["state"], "交易中");
  const json holiday = status({{"at", "2026-02-21T10:00:00+08:00"}}, true);
  EXPECT_EQ(holiday["state"], "交易中");
  EXPECT_EQ(holiday["trading_time"], true);
  EXPECT_EQ(holiday["next_open"], "2026-02-24T09:30:00+08:00");
}

TEST(MarketStatusCommand, UnreadableArguments) {
  struct Case {
    json args;
    const char* want;
  } cases[] = {
      {{{"at", "2026-01-05 10:00"}},
       R"(invalid args `at` for command `market_status`: invalid value: string "2026-01-05 10:00", expected an RFC 3339 time)"},
      {{{"at", 5}}, "invalid args `at` for command `market_status`: invalid type: integer `5`, expected a string"},
      {{{"dataDate", "2026/01/05"}},
       R"(invalid args `dataDate` for command `market_status`: invalid value: string "2026/01/05", expected a date as 2026-01-05)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    CommandContext ctx{};
    EXPECT_EQ(run_command("market_status", c.args, ctx).text, c.want);
  }
}

}  // namespace
}  // namespace ferrant::lib
