#include "api/market_movers.h"

#include <cmath>

#include <gtest/gtest.h>

#include "api/quote_test_server.h"

namespace ferrant::api {
namespace {

using testing::QuoteTestServer;
using testing::RefusingPort;

// The radar's figures of a row as text, unknown ones as "nan", to compare whole rows at once.
std::string figures(const BatchQuote& r) {
  std::string out = r.code + " " + r.name;
  for (double v : {r.price, r.change_pct, r.amount, r.turnover_rate, r.vol_ratio, r.change_5m, r.prev_close, r.speed}) {
    char text[32];
    std::snprintf(text, sizeof text, " %g", v);
    out += std::isnan(v) ? " nan" : text;
  }
  return out + " " + std::to_string(r.quote_time) + " " + r.date;
}

// The market list's rows, read by the batch quote's reader: the figures the radar asks for.
TEST(ReadMoversAnswer, ReadsEveryFigureLeniently) {
  struct Case {
    const char* name;
    const char* answer;
    std::vector<std::string> want;
  } cases[] = {
      {"AllFigures",
       R"({"data":{"total":5600,"diff":[{"f2":12.5,"f3":9.98,"f6":1.2e9,"f8":6.5,"f10":5.2,"f11":2.1,)"
       R"("f12":"600001","f14":"甲股份","f18":11.36,"f22":1.6,"f124":1767580265,"f297":20260105}]}})",
       {"600001 甲股份 12.5 9.98 1.2e+09 6.5 5.2 2.1 11.36 1.6 1767580265 2026-01-05"}},
      // A suspended stock: the service writes "-" for the figures it has none of.
      {"DashesAreUnknown",
       R"({"data":{"diff":[{"f2":"-","f3":"-","f6":null,"f10":"-","f12":"000002","f14":"万  科Ａ","f18":7.5,"f124":"x"}]}})",
       {"000002 万科A nan nan nan nan nan nan 7.5 nan 0 "}},
      {"ImplausibleDatesAndTimes",
       R"({"data":{"diff":[{"f12":"1","f14":"a","f297":20261305,"f124":-5},{"f12":"2","f14":"b","f297":"20260105"},)"
       R"({"f12":"3","f14":"c","f297":2026010.5,"f124":1e300}]}})",
       {"1 a nan nan nan nan nan nan nan nan 0 ", "2 b nan nan nan nan nan nan nan nan 0 ",
        "3 c nan nan nan nan nan nan nan nan 0 "}},
      {"RowsWithoutCodeOrNameSkipped", R"({"data":{"diff":[{"f12":600001,"f14":"a"},{"f12":"600002"},7,)"
                                       R"({"f12":" 600003 ","f14":"丙","f2":3}]}})",
       {"600003 丙 3 nan nan nan nan nan nan nan 0 "}},
      {"DataNull", R"({"rc":0,"data":null})", {}},
      {"DiffAnObjectOfRows", R"({"data":{"diff":{"0":{"f12":"600001","f14":"a","f11":-0.4}}}})",
       {"600001 a nan nan nan nan nan -0.4 nan nan 0 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = read_batch_quote_answer(c.answer);
    ASSERT_TRUE(rows) << rows.error();
    std::vector<std::string> got;
    for (const BatchQuote& r : rows.value()) got.push_back(figures(r));
    EXPECT_EQ(got, c.want);
  }
}

TEST(FetchMovers, AsksForOneSortedPageOfTheWholeMarket) {
  QuoteTestServer server;
  server.answer("/api/qt/clist/get", {200, R"({"data":{"diff":[{"f12":"1","f14":"a"},{"f12":"2","f14":"b"}]}})"});
  auto up = fetch_movers(server.settings(), "f22", true, 100);
  ASSERT_TRUE(up) << up.error();
  EXPECT_EQ(up.value().size(), 2u);
  auto one = fetch_movers(server.settings(), "f22", false, 1);
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one.value().size(), 1u);  // cut to the count when the service sends more
  ASSERT_TRUE(fetch_movers(server.settings(), "f10", true, 500));

  const std::string rest =
      "&np=1&ut=a5e07c31f29b48d6e1c05a73b92f6d40&fltt=2&invt=2&fid=f22"
      "&fs=m:0+t:6,m:0+t:80,m:1+t:2,m:1+t:23,m:0+t:81+s:2048&fields=f2,f3,f6,f8,f10,f11,f12,f14,f18,f22,f124,f297";
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "/api/qt/clist/get?pn=1&pz=100&po=1" + rest);
  EXPECT_EQ(seen[1].target, "/api/qt/clist/get?pn=1&pz=1&po=0" + rest);
  EXPECT_NE(seen[2].target.find("pz=100&po=1&"), std::string::npos) << seen[2].target;  // one page at most
  EXPECT_NE(seen[2].target.find("&fid=f10&"), std::string::npos) << seen[2].target;
}

TEST(FetchMovers, PrefixesEachFailureKind) {
  QuoteTestServer server;
  server.answer("/api/qt/clist/get", {502, "<html>bad gateway</html>", "text/html"});
  auto html = fetch_movers(server.settings(), "f10", true, 100);
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().starts_with("解析市场列表JSON失败: ")) << html.error();

  RefusingPort nobody;
  auto refused = fetch_movers(nobody.settings(), "f10", true, 100);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("请求市场列表失败: ")) << refused.error();
}

}  // namespace
}  // namespace ferrant::api
