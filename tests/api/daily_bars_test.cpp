/*
 * Tests the readers of two daily bar formats, East Money's comma texts and Tencent's inner arrays,
 * and the fetch that tries the first service and falls back to the second. The reader tests turn a
 * text into a document with parsed(), run a reader and compare the bars as one string made by
 * show(). The fetch tests set replies on a QuoteTestServer before the call, then check the bars or
 * the error together with the order and targets of the requests.
 */
#include "api/daily_bars.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/json_read.h"

#include "api/quote_test_server.h"

namespace ferrant::api {
namespace {

using nlohmann::json;
using testing::QuoteTestServer;
using testing::RefusingPort;
using testing::Reply;

// The document of a test answer, which is JSON.
JsonDoc parsed(const std::string& text) {
  // A text that does not parse is recorded as a failure without ending the test, so the caller
  // still needs a document to go on with: it gets the one of null.
  auto doc = parse_json(text);
  EXPECT_TRUE(doc) << doc.error();
  return doc ? std::move(doc).value() : std::move(parse_json("null")).value();
}

// Prints open, high, low, close, whereas the answers list open, close, high, low. Going through
// json gives whole doubles a decimal, which is why the expected texts say v5.0 for a volume of 5.
std::string show(const std::vector<DailyBar>& bars) {
  std::string out;
  for (const DailyBar& b : bars) {
    out += b.date + " o" + json(b.open).dump() + " h" + json(b.high).dump() + " l" + json(b.low).dump() + " c" +
           json(b.close).dump() + " v" + json(b.volume).dump() + ";";
  }
  return out;
}

// The figures 1,2,3,4 come out as o1 h3 l4 c2; as they all differ, a swapped column would show. A
// line with fewer than six fields is dropped whole, but a bad number only turns to 0: in
// BadNumbersAreZero the blank before the 1 makes it 0, while 3e1 gives 30.
TEST(ReadEastMoneyBars, ReadsCommaTextsInDateOpenCloseHighLowVolumeOrder) {
  struct Case {
    const char* name;
    const char* answer;
    const char* want;
  } cases[] = {
      {"OneBar", R"({"data":{"klines":["2024-05-17,10.5,10.8,11.0,10.2,123456"]}})",
       "2024-05-17 o10.5 h11.0 l10.2 c10.8 v123456.0;"},
      {"ExtraFieldsIgnored", R"({"data":{"klines":["2024-05-17,1,2,3,4,5,6.5,extra"]}})",
       "2024-05-17 o1.0 h3.0 l4.0 c2.0 v5.0;"},
      {"FiveFieldsSkipped", R"({"data":{"klines":["2024-05-17,1,2,3,4","2024-05-20,1,2,3,4,5"]}})",
       "2024-05-20 o1.0 h3.0 l4.0 c2.0 v5.0;"},
      {"EmptyVolumeIsZero", R"({"data":{"klines":["2024-05-17,1,2,3,4,"]}})", "2024-05-17 o1.0 h3.0 l4.0 c2.0 v0.0;"},
      {"BadNumbersAreZero", R"({"data":{"klines":["d, 1,x,3e1,-4,7"]}})", "d o0.0 h30.0 l-4.0 c0.0 v7.0;"},
      {"NonStringsSkipped", R"({"data":{"klines":[["2024-05-17","1","2","3","4","5"],7,null]}})", ""},
      {"DataNull", R"({"data":null})", ""},
      {"KlinesNotArray", R"({"data":{"klines":"2024-05-17,1,2,3,4,5"}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(read_east_money_bars(parsed(c.answer))), c.want);
  }
}

// Elements must be texts here: bare numbers read as 0 and a numeric date as empty, yet the bar is
// kept. The second argument of the reader names the member of data to look in, so bars under
// sh600519 don't count for sz000001.
TEST(ReadTencentBars, ReadsTextElementsOfInnerArrays) {
  struct Case {
    const char* name;
    const char* answer;
    const char* want;
  } cases[] = {
      {"OneBar", R"({"data":{"sz000001":{"qfqday":[["2024-05-17","10.5","10.8","11.0","10.2","123456.000"]]}}})",
       "2024-05-17 o10.5 h11.0 l10.2 c10.8 v123456.0;"},
      {"NumbersInsteadOfTexts", R"({"data":{"sz000001":{"qfqday":[["2024-05-17",10.5,10.8,11.0,10.2,123456]]}}})",
       "2024-05-17 o0.0 h0.0 l0.0 c0.0 v0.0;"},
      {"DateNotText", R"({"data":{"sz000001":{"qfqday":[[20240517,"1","2","3","4","5",{"nd":"2024"}]]}}})",
       " o1.0 h3.0 l4.0 c2.0 v5.0;"},
      {"FiveElementsSkipped", R"({"data":{"sz000001":{"qfqday":[["2024-05-17","1","2","3","4"],"x"]}}})", ""},
      // An unadjusted stock (a new listing) comes as `day`; qfqday wins when both are there.
      {"UnadjustedDay", R"({"data":{"sz000001":{"day":[["2024-05-17","1","2","3","4","5"]]}}})",
       "2024-05-17 o1.0 h3.0 l4.0 c2.0 v5.0;"},
      {"QfqdayBeforeDay",
       R"({"data":{"sz000001":{"qfqday":[["2024-05-17","1","2","3","4","5"]],"day":[["2024-05-17","9","9","9","9","9"]]}}})",
       "2024-05-17 o1.0 h3.0 l4.0 c2.0 v5.0;"},
      {"DayNotArray", R"({"data":{"sz000001":{"qfqday":null,"day":"2024-05-17"}}})", ""},
      {"OtherKeyIgnored", R"({"data":{"sz000001":{"hfqday":[["2024-05-17","1","2","3","4","5"]]}}})", ""},
      {"OtherCodeIgnored", R"({"data":{"sh600519":{"qfqday":[["2024-05-17","1","2","3","4","5"]]}}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(read_tencent_bars(parsed(c.answer), "sz000001")), c.want);
  }
}

// Of a longer answer both readers keep the newest 1000 bars; dates are cut to 32 characters.
TEST(ReadDailyBars, KeepTheNewestThousandAndCutLongDates) {
  // Holds the same 1200 bars in both formats, oldest first. Dropping 1200 - 1000 = 200 from the
  // front makes d200 the first one left; the last, i = 1199, has a date of 100 characters to be
  // cut to 32.
  json em = json::array(), tx = json::array();
  for (int i = 0; i < 1200; ++i) {
    const std::string date = i == 1199 ? std::string(100, '2') : "d" + std::to_string(i);
    em.push_back(date + ",1,2,3,4,5");
    tx.push_back({date, "1", "2", "3", "4", "5"});
  }
  for (const auto& bars : {read_east_money_bars(parsed(json{{"data", {{"klines", em}}}}.dump())),
                           read_tencent_bars(parsed(json{{"data", {{"sz000001", {{"qfqday", tx}}}}}}.dump()), "sz000001")}) {
    ASSERT_EQ(bars.size(), 1000u);
    EXPECT_EQ(bars.front().date, "d200");
    EXPECT_EQ(bars.back().date, std::string(32, '2'));
  }
}

constexpr const char* kEastMoneyPath = "/api/qt/stock/kline/get";
constexpr const char* kTencentPath = "/appstock/app/fqkline/get";

// A single recorded request proves that Tencent was not asked. The count of 260 goes out as lmt,
// and the code gets its market prefix in secid.
TEST(FetchDailyBars, AsksEastMoneyOnlyWhenItYieldsBars) {
  QuoteTestServer server;
  server.answer(kEastMoneyPath, {200, R"({"data":{"klines":["2024-05-16,1,2,3,4,5","2024-05-17,2,3,4,5,6"]}})"});
  auto bars = fetch_daily_bars(server.settings(), "600519", 260);
  ASSERT_TRUE(bars) << bars.error();
  EXPECT_EQ(show(bars.value()), "2024-05-16 o1.0 h3.0 l4.0 c2.0 v5.0;2024-05-17 o2.0 h4.0 l5.0 c3.0 v6.0;");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target,
            "/api/qt/stock/kline/get?secid=1.600519&klt=101&fqt=1&lmt=260&end=20500101"
            "&fields1=f1,f2,f3,f4,f5,f6&fields2=f51,f52,f53,f54,f55,f56");
}

// Whatever East Money does wrong, Tencent is asked next and its answer decides.
TEST(FetchDailyBars, FallsBackToTencentSilently) {
  // None of the East Money replies below holds a usable bar, so the bar expected at the end can
  // only come from this text.
  const char* tencent_ok = R"({"data":{"sz000001":{"qfqday":[["2024-05-17","1","2","3","4","5"]]}}})";
  struct Case {
    const char* name;
    Reply east_money;
  } cases[] = {
      {"DataNull", {200, R"({"data":null})"}},
      {"NoUsableBar", {200, R"({"data":{"klines":["2024-05-17,1,2"]}})"}},
      {"HtmlBody", {502, "<html></html>", "text/html"}},
      {"TooSlow", {200, "{}", "application/json", 3000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuoteTestServer server;
    server.answer(kEastMoneyPath, c.east_money);
    server.answer(kTencentPath, {200, tencent_ok});
    auto bars = fetch_daily_bars(server.settings(300), "000001", 120);
    ASSERT_TRUE(bars) << bars.error();
    EXPECT_EQ(show(bars.value()), "2024-05-17 o1.0 h3.0 l4.0 c2.0 v5.0;");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].target, "/appstock/app/fqkline/get?param=sz000001,day,,,120,qfq");
    for (const auto& req : seen) {  // Tencent gets the same default headers, East Money's Referer included
      EXPECT_EQ(req.header("Referer"), "https://quote.eastmoney.com/");
      EXPECT_EQ(req.header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
    }
  }
}

// When neither service yields bars, the error returned is the one from the Tencent step. Each
// block has its own server or port, so its requests are counted from zero.
TEST(FetchDailyBars, ReportsTencentsFailure) {
  {
    QuoteTestServer server;
    server.answer(kEastMoneyPath, {200, R"({"data":null})"});
    // This answer parses but has nothing for the code, which gives the message naming the code
    // instead of a parse error.
    server.answer(kTencentPath, {200, R"({"code":0,"msg":"","data":{}})"});
    auto bars = fetch_daily_bars(server.settings(), "999999", 120);
    ASSERT_FALSE(bars);
    EXPECT_EQ(bars.error(), "未获取到股票日K数据: 999999");
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/appstock/app/fqkline/get?param=sh999999,day,,,120,qfq");
  }
  {
    QuoteTestServer server;
    // Only the Tencent path is given an answer. East Money is still asked first, so Tencent's
    // request is the one at index 1, and at() throws if it was not sent.
    server.answer(kTencentPath, {200, "not json", "text/plain"});
    auto bars = fetch_daily_bars(server.settings(), "830799", 5);
    ASSERT_FALSE(bars);
    EXPECT_TRUE(bars.error().starts_with("解析腾讯日K失败: ")) << bars.error();
    // The market prefix follows from the code: 830799 goes out as bj, 999999 above as sh and
    // 000001 as sz.
    EXPECT_EQ(server.requests().at(1).target, "/appstock/app/fqkline/get?param=bj830799,day,,,5,qfq");
  }
  {
    RefusingPort nobody;
    auto bars = fetch_daily_bars(nobody.settings(), "300750", 5);
    ASSERT_FALSE(bars);
    EXPECT_TRUE(bars.error().starts_with("请求腾讯日K失败: ")) << bars.error();
  }
}

}  // namespace
}  // namespace ferrant::api
