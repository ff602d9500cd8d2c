#include "api/minute_bars.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/quote_test_server.h"

namespace ferrant::api {
namespace {

using nlohmann::json;
using testing::QuoteTestServer;
using testing::RefusingPort;
using testing::Reply;

std::string show(const std::vector<MinuteBar>& bars) {
  std::string out;
  for (const MinuteBar& b : bars)
    out += b.time + " p" + json(b.price).dump() + " v" + json(b.volume).dump() + " a" + json(b.amount).dump() + ";";
  return out;
}

json answer_with(const json& entries) { return json{{"data", {{"sh600519", {{"data", {{"data", entries}}}}}}}}; }

TEST(ReadMinuteAnswer, TurnsDayTotalsIntoMinuteFigures) {
  struct Case {
    const char* name;
    json entries;
    const char* want;
  } cases[] = {
      {"FirstEntryTakesTheWholeTotal", {"0931 10.50 100 1050.00", "0932 10.60 150 1580.00"},
       "09:31 p10.5 v100.0 a1050.0;09:32 p10.6 v50.0 a530.0;"},
      {"ZeroVolumeGivesNoBar", {"0930 10.50 0 0.00", "0931 10.50 10 105"}, "09:31 p10.5 v10.0 a105.0;"},
      {"FallingTotalResetsTheRunningTotal", {"0931 1 100 100", "0932 1 60 60", "0933 1 90 95"},
       "09:31 p1.0 v100.0 a100.0;09:33 p1.0 v30.0 a35.0;"},
      {"UnreadableVolumeResetsToZero", {"0931 1 100 100", "0932 1 x 200", "0933 1 120 300"},
       "09:31 p1.0 v100.0 a100.0;09:33 p1.0 v120.0 a100.0;"},
      {"UnreadablePriceIsZero", {"0931 - 100 100"}, "09:31 p0.0 v100.0 a100.0;"},
      {"AmountNeverNegative", {"0931 1 100 500", "0932 1 150 400"}, "09:31 p1.0 v100.0 a500.0;09:32 p1.0 v50.0 a0.0;"},
      // The form of earlier years: time, price, volume. The amount is unknown (0); the next full
      // entry's amount counts from the last known turnover.
      {"ThreeTokensWithoutAmount", {"0931 1 100 100", "0932 1.1 150", "0933 1 180 190"},
       "09:31 p1.0 v100.0 a100.0;09:32 p1.1 v50.0 a0.0;09:33 p1.0 v30.0 a90.0;"},
      {"ThreeTokensAllDay", {"0931 1 100", "0932 1 150", "0933 1 150"}, "09:31 p1.0 v100.0 a0.0;09:32 p1.0 v50.0 a0.0;"},
      {"TwoTokensSkipped", {"0931 1 100 100", "0932 1", "0933 1 150 150"},
       "09:31 p1.0 v100.0 a100.0;09:33 p1.0 v50.0 a50.0;"},
      {"ExtraTokensIgnored", {"0931 1 100 100 9 9 9"}, "09:31 p1.0 v100.0 a100.0;"},
      {"RunsOfBlanksAndTabs", {"  0931\t\t1.5   100 \u3000 200  "}, "09:31 p1.5 v100.0 a200.0;"},
      {"NonStringsSkipped", {json(931), json::array({"0931", "1", "2", "3"}), nullptr, "0932 1 5 5"},
       "09:32 p1.0 v5.0 a5.0;"},
      {"OtherTimeLengthsUnchanged", {"09300 1 1 1", "930 1 2 2", "0935 1 3 3"},
       "09300 p1.0 v1.0 a1.0;930 p1.0 v1.0 a1.0;09:35 p1.0 v1.0 a1.0;"},
      {"TimeSplittingACharacterUnchanged", {"\u00e9\u00e9 1 1 1", "a\u00e9b 1 2 2"},
       "\u00e9:\u00e9 p1.0 v1.0 a1.0;a\u00e9b p1.0 v1.0 a1.0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bars = read_minute_answer(answer_with(c.entries).dump(), "sh600519");
    ASSERT_TRUE(bars) << bars.error();
    EXPECT_EQ(show(bars.value().bars), c.want);
  }
}

// The day's date and the previous close come beside the entries; a number the service did not
// mean to fit in 64 bits, anywhere in the answer, still reads.
TEST(ReadMinuteAnswer, DateAndPreviousCloseBesideTheMinutes) {
  struct Case {
    const char* name;
    const char* answer;
    const char* date;
    double prev_close;
    std::size_t bars;
  } cases[] = {
      {"AsTheServiceWritesIt",
       R"({"code":0,"data":{"sh600519":{"data":{"data":["0930 1650.00 100 165000.00"],"date":"20240517"},)"
       R"("qt":{"sh600519":["1","贵州茅台","600519","1650.00","1648.00","1649.00"],"market":["x"]}}}})",
       "20240517", 1648.0, 1},
      {"NumberCloseAndHugeInteger",
       R"({"svr":123456789012345678901234567890,"data":{"sh600519":{"data":{"data":[],"date":"20240517"},)"
       R"("qt":{"sh600519":["1","x","600519",1,1648.5]}}}})",
       "20240517", 1648.5, 0},
      {"NoQuoteNoDate", R"({"data":{"sh600519":{"data":{"data":["0930 1 1 1"]}}}})", "", 0, 1},
      {"ShortQuoteArray", R"({"data":{"sh600519":{"qt":{"sh600519":["1","x","600519","1650.00"]}}}})", "", 0, 0},
      {"BadCloseText", R"({"data":{"sh600519":{"qt":{"sh600519":["1","x","600519","1","-"]}}}})", "", 0, 0},
      {"LongDateCut", R"({"data":{"sh600519":{"data":{"date":"2024051720240517202405172024"}}}})", "2024051720240517", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto day = read_minute_answer(c.answer, "sh600519");
    ASSERT_TRUE(day) << day.error();
    EXPECT_EQ(day.value().date, c.date);
    EXPECT_EQ(day.value().prev_close, c.prev_close);
    EXPECT_EQ(day.value().bars.size(), c.bars);
  }
}

// Outside texts and lists are capped where they enter: time tokens at 16 characters (they show up
// in the detector's reasons), at most 1000 entries read.
TEST(ReadMinuteAnswer, CapsTimeTokensAndEntries) {
  json entries = json::array();
  entries.push_back(std::string(40, '9') + " 1 1 1");
  for (int i = 2; i <= 1500; ++i) entries.push_back("0931 1 " + std::to_string(i) + " " + std::to_string(i));
  auto day = read_minute_answer(answer_with(entries).dump(), "sh600519");
  ASSERT_TRUE(day) << day.error();
  EXPECT_EQ(day.value().bars.size(), 1000u);
  EXPECT_EQ(day.value().bars.front().time, std::string(16, '9'));
}

TEST(ReadMinuteAnswer, MissingPathIsAnEmptyDay) {
  for (const char* answer : {R"({"data":null})", R"({"data":{"sz000001":{"data":{"data":["0931 1 1 1"]}}}})",
                             R"({"data":{"sh600519":{"data":{"data":"0931 1 1 1"}}}})", R"([])"}) {
    SCOPED_TRACE(answer);
    auto bars = read_minute_answer(answer, "sh600519");
    ASSERT_TRUE(bars) << bars.error();
    EXPECT_TRUE(bars.value().bars.empty());
  }
}

TEST(FetchMinuteBars, AsksForTheMarketQualifiedCode) {
  QuoteTestServer server;
  server.answer("/appstock/app/minute/query", {500, answer_with({"0931 10 100 1000"}).dump()});
  auto bars = fetch_minute_bars(server.settings(), "600519");
  ASSERT_TRUE(bars) << bars.error();
  EXPECT_EQ(show(bars.value()), "09:31 p10.0 v100.0 a1000.0;");
  auto empty = fetch_minute_bars(server.settings(), "");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty.value().empty());
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/appstock/app/minute/query?code=sh600519");
  EXPECT_EQ(seen[1].target, "/appstock/app/minute/query?code=sz");
}

TEST(FetchMinuteBars, PrefixesEachFailureKind) {
  QuoteTestServer server;
  server.answer("/appstock/app/minute/query", {200, "<html>oops</html>", "text/html"});
  auto html = fetch_minute_bars(server.settings(), "000001");
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().starts_with("解析腾讯分时失败: ")) << html.error();

  RefusingPort nobody;
  auto refused = fetch_minute_bars(nobody.settings(), "000001");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("请求腾讯分时失败: ")) << refused.error();
}

}  // namespace
}  // namespace ferrant::api
