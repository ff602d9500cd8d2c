/*
 * Tests the reader of a batch quote answer and the fetch that asks for codes in groups and joins
 * the rows. The reader tests pass JSON texts straight to read_batch_quote_answer. The fetch tests
 * first give a QuoteTestServer its answer, then call fetch_batch_quotes with that server's
 * settings and examine the targets it recorded. Both groups use kAnswer, whose two rows come back
 * for each request, so the row count tells how many answers were joined.
 */
#include "api/batch_quotes.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "api/quote_test_server.h"

namespace ferrant::api {
namespace {

using testing::QuoteTestServer;
using testing::RefusingPort;

// Two rows shaped like the service's answer: a traded stock, and a suspended one whose figures are "-".
constexpr const char* kAnswer = R"({"rc":0,"rt":11,"svr":182481189,"lt":1,"full":1,"dlmkts":"","data":{"total":2,"diff":[
  {"f2":1688.5,"f3":2.43,"f4":40.1,"f5":31234,"f6":5270000000.0,"f8":0.25,"f10":1.12,"f12":"600519","f13":1,
   "f14":" 贵州茅台 ","f15":1690.0,"f16":1645.0,"f17":1650.0,"f18":1648.4,"f22":0.05,"f124":1767580265},
  {"f2":"-","f3":"-","f4":"-","f5":"-","f6":"-","f8":"-","f10":"-","f12":"000001","f13":0,"f14":"平安银行",
   "f15":"-","f16":"-","f17":"-","f18":11.2,"f22":"-","f124":1767340800}]}})";

// The name has a blank on each side in the answer and none in the result. want and got run in the
// same order, so the index printed on a failure picks out the field: figure 7 is high.
TEST(ReadBatchQuoteAnswer, ReadsEveryFigureAndLeavesMissingOnesUnknown) {
  auto rows = read_batch_quote_answer(kAnswer);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows.value().size(), 2u);
  const BatchQuote& q = rows.value()[0];
  EXPECT_EQ(q.code, "600519");
  EXPECT_EQ(q.name, "贵州茅台");
  const double want[] = {1688.5, 2.43, 40.1, 31234, 5.27e9, 0.25, 1.12, 1690.0, 1645.0, 1650.0, 1648.4, 0.05};
  const double got[] = {q.price, q.change_pct, q.change, q.volume, q.amount, q.turnover_rate,
                        q.vol_ratio, q.high, q.low, q.open, q.prev_close, q.speed};
  for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << "figure " << i;
  EXPECT_EQ(q.quote_time, 1767580265);

  // A figure sent as "-" becomes NaN rather than 0, so an unknown price can't pass for a real
  // zero. prev_close is a number even in this row, and its 11.2 survives beside the unknown
  // figures.
  const BatchQuote& halted = rows.value()[1];
  EXPECT_TRUE(std::isnan(halted.price));
  EXPECT_TRUE(std::isnan(halted.vol_ratio));
  EXPECT_TRUE(std::isnan(halted.speed));
  EXPECT_DOUBLE_EQ(halted.prev_close, 11.2);
}

// JSON of the wrong shape gives a success with no rows, while a body that is not JSON is an error.
// A row needs a code written as text and a name that is not blank: of the five entries in
// RowsWithoutCodeOrNameSkipped that leaves 000002.
TEST(ReadBatchQuoteAnswer, Leniently) {
  struct Case {
    const char* name;
    const char* answer;
    std::vector<std::string> codes;
  } cases[] = {
      {"DataNull", R"({"rc":0,"data":null})", {}},
      {"DiffMissing", R"({"data":{"total":0}})", {}},
      {"NotAnObject", "[1]", {}},
      {"DiffAsKeyedObject", R"({"data":{"diff":{"0":{"f12":"600519","f14":"a"},"1":{"f12":"000001","f14":"b"}}}})",
       {"600519", "000001"}},
      {"RowsWithoutCodeOrNameSkipped",
       R"({"data":{"diff":[{"f12":600519,"f14":"a"},{"f12":"1","f14":" "},{"f14":"b"},7,{"f12":"000002","f14":"万科A"}]}})",
       {"000002"}},
      {"NestedValuesIgnored",
       R"({"x":{"data":{"diff":[{"f12":"1","f14":"n"}]}},"data":{"diff":[{"f12":"600519","f14":"a","f2":{"f12":"9"},"f3":[1]}]}})",
       {"600519"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = read_batch_quote_answer(c.answer);
    ASSERT_TRUE(rows) << rows.error();
    std::vector<std::string> codes;
    for (const BatchQuote& q : rows.value()) codes.push_back(q.code);
    EXPECT_EQ(codes, c.codes);
  }
  auto odd = read_batch_quote_answer(
      R"({"data":{"diff":[{"f12":"600519","f14":"万  科Ａ","f2":"12.5","f124":-5,"f10":null,"f5":123456789012345678901234}]}})");
  ASSERT_TRUE(odd);
  EXPECT_TRUE(std::isnan(odd.value()[0].price));  // a number written as text is not a figure here
  EXPECT_EQ(odd.value()[0].quote_time, 0);
  EXPECT_TRUE(std::isnan(odd.value()[0].vol_ratio));
  EXPECT_EQ(odd.value()[0].name, "万科A");  // padded and full-width, as the services write names
  EXPECT_DOUBLE_EQ(odd.value()[0].volume, 1.2345678901234568e23);  // beyond 64 bits: still a number
  EXPECT_FALSE(read_batch_quote_answer("<html>502</html>"));
  EXPECT_FALSE(read_batch_quote_answer(""));
}

TEST(FetchBatchQuotes, AHundredCodesARequestOneAfterAnother) {
  QuoteTestServer server;
  server.answer("/api/qt/ulist.np/get", {200, kAnswer});
  std::vector<std::string> codes;
  for (int i = 0; i < 250; ++i) codes.push_back(std::to_string(600000 + i));
  // Puts a code with another market prefix between two that start with 6, so the target must show
  // a prefix chosen per code.
  codes[1] = "000001";
  auto rows = fetch_batch_quotes(server.settings(), codes);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows.value().size(), 6u);  // three requests, the canned two rows each
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target.substr(0, seen[0].target.find("&secids=")),
            "/api/qt/ulist.np/get?fltt=2&invt=2&ut=a5e07c31f29b48d6e1c05a73b92f6d40"
            "&fields=f2,f3,f4,f5,f6,f8,f10,f12,f14,f15,f16,f17,f18,f22,f124");
  EXPECT_NE(seen[0].target.find("&secids=1.600000,0.000001,1.600002,"), std::string::npos);
  // The secids after the 14 commas of the field list.
  auto count = [](const std::string& target) { return std::count(target.begin(), target.end(), ',') - 14 + 1; };
  // 100 secids are joined by 99 commas and the 15 fields by 14, so count gets 113 - 14 + 1 = 100.
  // A field added to the query changes the 14 too.
  EXPECT_EQ(count(seen[0].target), 100);
  EXPECT_EQ(count(seen[1].target), 100);
  EXPECT_EQ(count(seen[2].target), 50);
  EXPECT_TRUE(seen[2].target.ends_with("1.600249"));
  EXPECT_TRUE(fetch_batch_quotes(server.settings(), {}).value().empty());
  EXPECT_EQ(server.requests().size(), 3u);  // no codes, no request
}

// The 502 brought a body, so it is the parsing of its HTML that fails; the second prefix is for a
// request that got no answer.
TEST(FetchBatchQuotes, PrefixesEachFailureKind) {
  QuoteTestServer server;
  server.answer("/api/qt/ulist.np/get", {502, "<html>bad gateway</html>", "text/html"});
  auto html = fetch_batch_quotes(server.settings(), {"600519"});
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().starts_with("解析批量行情JSON失败: ")) << html.error();

  RefusingPort nobody;
  auto refused = fetch_batch_quotes(nobody.settings(), {"600519"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("请求批量行情失败: ")) << refused.error();
}

}  // namespace
}  // namespace ferrant::api
