// alert_outcomes and the outcomes detect_track fills in, through the router, against a history
// database in a temporary folder and a loopback minute service.
#include "lib/commands/alert_outcomes.h"

#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "api/quote_test_server.h"
#include "engine/market_calendar.h"
#include "lib/command_router.h"
#include "lib/commands/outcome_fill.h"
#include "support/temp_dir.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;

// Tests pass fixed instants like this one as the command's clock, so which days count as closed
// does not depend on when the suite runs.
constexpr std::int64_t kJan6At10 = 1767664800000;  // 2026-01-06 10:00 China time
constexpr std::int64_t kJan5At10 = kJan6At10 - 86'400'000;

// The scan test needs the real clock: the router call to detect_track takes no time argument, so
// its alerts and served minutes must carry the day on which the test runs.
std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Tencent's answer for sh600519 on `date`: 10.00 a minute until 10:00, 10.10 after it, from 09:30
// to `last` ("HHMM", at most 1500).
std::string minute_body(const std::string& date, int last) {
  // The body names only sh600519, whatever stock was asked for, so a request for another stock is
  // answered but finds no minutes under its own symbol.
  json entries = json::array();
  int volume = 0;
  // HHMM is turned into minutes of the day: 1039 gives 10 * 60 + 39 = 639, and the loop includes
  // it, so the last entry is 10:39.
  for (int m = 570; m <= last / 100 * 60 + last % 100; ++m) {
    // The lunch break is left out: 11:30 (690) is the last morning entry and 13:01 (781) the first
    // of the afternoon.
    if (m > 690 && m <= 780) continue;
    char entry[64];
    volume += 100;
    // Volume and turnover are running totals of the day, not amounts of one minute. The price test
    // is strict, so 10:00 itself still reads 10.00 and 10:01 is the first minute at 10.10.
    std::snprintf(entry, sizeof entry, "%02d%02d %.2f %d %d.00", m / 60, m % 60, m > 600 ? 10.1 : 10.0, volume, volume * 10);
    entries.push_back(entry);
  }
  return json{{"data", {{"sh600519", {{"data", {{"data", entries}, {"date", date}}}}}}}}.dump();
}

class AlertOutcomes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = history::HistoryStore::open((dir_ / "history.db").string());
    ASSERT_TRUE(store) << store.error();
    ctx_.history = std::move(store).value();
    ctx_.settings.quote = quotes_.settings();
  }

  // Rows go in through the history_add command, as an alert would, and not straight into the
  // store. The key joins alert time and detectAt, so two 10:00 alerts of one stock need different
  // detectAt values to get different keys.
  void add(const char* code, const char* alert_time, const char* direction, std::int64_t at, const char* label = "爆量") {
    json args = {{"code", code},         {"name", "股票"},     {"alertTime", alert_time}, {"score", 60},
                 {"level", "L3"},        {"levelLabel", label}, {"direction", direction},  {"detectAt", at},
                 {"key", std::string(alert_time) + "-" + std::to_string(at)}};
    CommandAnswer a = run_command("history_add", args, ctx_);
    ASSERT_TRUE(a.ok()) << a.text;
  }

  // Calls the command directly and not through the router, so that the test can choose `now`.
  // Dumping and parsing again yields plain json, which compares with the literals whatever the
  // order of keys.
  json outcomes(const json& args, std::int64_t now) { return json::parse(alert_outcomes(decode_alert_outcomes_args(args), ctx_, now).dump()); }

  // Counts from the start of the test, so later expectations include the earlier requests.
  std::size_t minute_requests() const {
    std::size_t n = 0;
    for (const auto& r : quotes_.requests()) n += r.path == "/appstock/app/minute/query";
    return n;
  }

  // Declared first and therefore destroyed last: the context lets go of its store before the
  // folder that holds the database goes.
  testing::TempDir dir_;
  testing::QuoteTestServer quotes_;
  CommandContext ctx_{};
};

// The context has no history store, yet the argument error is what comes back, so arguments are
// decoded before the store is looked at.
TEST(AlertOutcomesDecoding, KeysOfTheWrongKindAreRefused) {
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {R"({"from": "2026-02-30"})",
       R"(invalid args `from` for command `alert_outcomes`: invalid value: string "2026-02-30", expected a date YYYY-MM-DD)"},
      {R"({"kind": 3})", "invalid args `kind` for command `alert_outcomes`: invalid type: integer `3`, expected a string"},
      {R"({"settle": "yes"})",
       R"(invalid args `settle` for command `alert_outcomes`: invalid type: string "yes", expected a boolean)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    CommandContext ctx;
    EXPECT_EQ(run_command("alert_outcomes", json::parse(c.args), ctx).text, c.error);
  }
  const AlertOutcomesArgs a = decode_alert_outcomes_args(json::parse(R"({"code": "600519", "level": "L3", "kind": "爆量", "to": "2026-01-05"})"));
  EXPECT_EQ(a.filter.kind, "爆量");
  EXPECT_EQ(a.filter.limit, 0u) << "every row counts";
  // Settling is the default. Tests that only want to count what the scan stored must pass settle
  // false.
  EXPECT_TRUE(a.settle);
}

// The monitor's scan: detect_track's own minutes fill today's alerts of the stock, no other request.
TEST_F(AlertOutcomes, TheScansMinutesFillTodaysAlertsAndTheStatisticsCountThem) {
  const std::int64_t now = now_ms();
  const std::string today = engine::china_date_text(now / 1000);
  std::string ymd = today;
  // The served date has no hyphens: 2026-01-05 becomes 20260105.
  std::erase(ymd, '-');
  // Ending at 10:39 puts 10:05 + 30 inside the data and 10:10 + 30 just outside it.
  quotes_.answer("/appstock/app/minute/query", {200, minute_body(ymd, 1039)});
  for (const char* t : {"09:50", "09:55", "10:00", "10:05", "10:10"}) add("600519", t, "UP", now);
  // One millisecond later than the others, which gives it a key of its own and makes it the first
  // row of the newest-first page.
  add("600519", "10:00", "DOWN", now + 1, "炸板");
  add("600519", "10:00", "UP", now - 86'400'000);  // yesterday's: not this day's minutes

  CommandAnswer scan = run_command("detect_track", {{"code", "600519"}}, ctx_);
  ASSERT_TRUE(scan.ok()) << scan.text;
  EXPECT_EQ(minute_requests(), 1u);

  json page = json::parse(run_command("history_query", {{"code", "600519"}}, ctx_).text);
  ASSERT_EQ(page["rows"].size(), 7u);
  const json& down = page["rows"][0];  // newest first
  EXPECT_EQ(down["alert_time"], "10:00");
  EXPECT_EQ(down["alert_price"], 10.0);
  // Moves are signed by the alert's direction: 10.00 at 10:00 to 10.10 at 10:05 is +1 %, which
  // counts as -1 for DOWN.
  EXPECT_EQ(down["move_5"], -1.0) << "a DOWN alert that met a rise";
  EXPECT_EQ(down["move_30"], -1.0);
  EXPECT_EQ(down["move_close"], nullptr) << "the day is not over";
  EXPECT_TRUE(down["outcome_at"].is_number());
  EXPECT_EQ(page["rows"][1]["move_30"], nullptr) << "10:10 + 30 lies past 10:39";
  EXPECT_EQ(page["rows"][6]["alert_price"], nullptr);

  json stats = outcomes({{"code", "600519"}, {"settle", false}}, now);
  // Yesterday's alert counts as a row although it has no outcome, hence 7 rows but only 6 samples
  // below.
  EXPECT_EQ(stats["count"], 7);
  EXPECT_EQ(stats["min_samples"], 5);
  // +5: the UP alert of 10:00 met the step to 10.10 (a hit), the DOWN one the same rise (-1 %); the
  // other four saw no move (no hit).
  const json& m5 = stats["horizons"]["move_5"];
  // One hit in six is 16.7 %, rounded to one decimal, and the mean is (1 - 1 + 0 + 0 + 0 + 0) / 6
  // = 0.
  EXPECT_EQ(m5, json({{"samples", 6}, {"hits", 1}, {"hit_rate", 16.7}, {"mean_move", 0.0}}));
  EXPECT_EQ(stats["horizons"]["move_close"], json({{"samples", 0}, {"hits", 0}, {"hit_rate", nullptr}, {"mean_move", nullptr}}));
  json surges = outcomes({{"code", "600519"}, {"kind", "爆量"}, {"settle", false}}, now);
  EXPECT_EQ(surges["count"], 6);
  // Without the DOWN alert five samples remain, just enough for a rate: 1 / 5 = 20 % and a mean of
  // 1 / 5 = 0.2.
  EXPECT_EQ(surges["horizons"]["move_5"], json({{"samples", 5}, {"hits", 1}, {"hit_rate", 20.0}, {"mean_move", 0.2}}));
  // The same day in `from` and `to` still finds the alert, so both ends of the range are
  // inclusive.
  json one = outcomes({{"kind", "炸板"}, {"from", today}, {"to", today}, {"settle", false}}, now);
  EXPECT_EQ(one["horizons"]["move_5"], json({{"samples", 1}, {"hits", 0}, {"hit_rate", nullptr}, {"mean_move", nullptr}}))
      << "below five: a count, no rate";
}

// A stock no longer scanned: after the close one minute answer settles its open alerts, once.
TEST_F(AlertOutcomes, ClosedDaysAreSettledWithOneMinuteRequestAStock) {
  quotes_.answer("/appstock/app/minute/query", {200, minute_body("20260105", 1500)});
  // All five alerts lie at or before 10:00, so each starts from 10.00 and closes at 10.10: five
  // hits of +1 %.
  for (const char* t : {"09:45", "09:50", "09:55", "09:58", "10:00"}) add("600519", t, "UP", kJan5At10);
  add("600000", "10:00", "UP", kJan5At10 - 3 * 86'400'000);  // Jan 2: before the previous trading day
  add("000001", "10:00", "UP", kJan5At10);                    // no answer for it: tried again later

  json first = outcomes({}, kJan6At10);
  // Only 600519's rows count as settled; neither the row that became final without data nor the
  // one whose stock had no answer is included.
  EXPECT_EQ(first["settled"], 5);
  // One request is for 600519, however many alerts it has, and one for 000001.
  EXPECT_EQ(minute_requests(), 2u) << "600000's row of Jan 2 became final without a request";
  const json& close = first["horizons"]["move_close"];
  EXPECT_EQ(close["samples"], 5);
  EXPECT_EQ(close["hits"], 5);
  EXPECT_EQ(close["hit_rate"], 100.0);
  EXPECT_EQ(close["mean_move"], 1.0);
  EXPECT_EQ(first["horizons"]["move_30"]["samples"], 5);

  json again = outcomes({}, kJan6At10 + 60'000);
  EXPECT_EQ(again["settled"], 0);
  EXPECT_EQ(minute_requests(), 2u) << "settled rows are final; the failed stock waits";
  // Only the stock without an answer is asked again, so the total rises by one and not by two.
  outcomes({}, kJan6At10 + 31 * 60'000);
  EXPECT_EQ(minute_requests(), 3u) << "000001 asked again after half an hour";

  // Before the close, today's rows are the scans' to fill.
  EXPECT_EQ(last_closed_day(kJan6At10, false), "2026-01-05");
  // 10:00 plus 5 h 5 min is 15:05, past the last minute at 15:00, so the day itself now counts as
  // closed.
  EXPECT_EQ(last_closed_day(kJan6At10 + 5 * 3'600'000 + 5 * 60'000, false), "2026-01-06");
  EXPECT_EQ(last_closed_day(kJan6At10 + 5 * 3'600'000 + 5 * 60'000, true), "2026-01-05") << "a simulated session never closes";
  EXPECT_EQ(previous_trading_day(kJan6At10), "2026-01-05");
  // Six days after Tuesday the 6th is Monday the 12th; the weekend is stepped over to reach the
  // 9th.
  EXPECT_EQ(previous_trading_day(kJan6At10 + 6 * 86'400'000), "2026-01-09") << "Monday: the Friday before";
}

// With no store in the context, the command answers with its own prefix followed by the reason
// kept in history_error.
TEST(AlertOutcomesWithoutAStore, SaysWhy) {
  CommandContext ctx{};
  ctx.history_error = "unable to open database file";
  EXPECT_EQ(run_command("alert_outcomes", json::object(), ctx).text, "读取预警战绩失败: unable to open database file");
}

}  // namespace
}  // namespace ferrant::lib
