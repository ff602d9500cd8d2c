// The simulated quote services answer in the real services' shapes and habits.
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quote_market.h"
#include "sim.h"
#include "support/loopback_server.h"

namespace ferrant::sim {
namespace {

using nlohmann::json;

constexpr const char* kAShareBoards = "m:0+t:6,m:0+t:80,m:1+t:2,m:1+t:23";

class QuoteRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.options = {{"clock", "10:30"}, {"seed", "7"}};
    sim_.base_url = loopback_.bind();
    ASSERT_FALSE(sim_.base_url.empty());
    register_quote_routes(loopback_.server, sim_);
    ASSERT_TRUE(loopback_.serve());
  }

  std::string get(const std::string& target) {
    httplib::Client client(sim_.base_url);
    client.set_read_timeout(10);
    auto res = client.Get(target.c_str());
    return res ? res->body : "";
  }
  json get_json(const std::string& target) { return json::parse(get(target), nullptr, false); }

  json list_page(int page, int size, const std::string& sort = "&po=1&fid=f6", const std::string& fields = "f12,f14,f2,f6") {
    return get_json("/api/qt/clist/get?pn=" + std::to_string(page) + "&pz=" + std::to_string(size) + sort +
                    "&np=1&fltt=2&invt=2&fs=" + kAShareBoards + "&fields=" + fields);
  }

  testing::LoopbackServer loopback_;
  SimContext sim_;
};

TEST_F(QuoteRoutes, MarketListPagesAHundredRowsSortedByTheField) {
  const json first = list_page(1, 500);
  ASSERT_TRUE(first["data"].is_object()) << first.dump();
  const std::size_t total = first["data"]["total"];
  EXPECT_GT(total, 4500u);
  EXPECT_EQ(first["data"]["diff"].size(), 100u);  // whatever pz asks
  EXPECT_EQ(first["data"]["diff"][0].size(), 4u);  // only the fields asked for

  // All pages together: every listed stock once, largest amount first, no 北交所 code (not in fs).
  std::set<std::string> codes;
  double previous = 1e300;
  int pages = 0;
  for (int pn = 1;; ++pn) {
    const json page = list_page(pn, 100);
    if (page["data"].is_null()) break;
    ++pages;
    for (const json& row : page["data"]["diff"]) {
      const std::string code = row["f12"];
      EXPECT_TRUE(codes.insert(code).second) << code;
      EXPECT_FALSE(code.starts_with("92") || code[0] == '8' || code[0] == '4') << code;
      EXPECT_LE(row["f6"].get<double>(), previous) << code;
      previous = row["f6"];
    }
  }
  EXPECT_EQ(codes.size(), total);
  EXPECT_EQ(pages, static_cast<int>((total + 99) / 100));

  // po=0 sorts the other way; another fid sorts by that field.
  const json cheapest = list_page(1, 20, "&po=0&fid=f2", "f12,f2");
  double last_price = -1;
  for (const json& row : cheapest["data"]["diff"]) {
    EXPECT_GE(row["f2"].get<double>(), last_price);
    last_price = row["f2"];
  }
}

TEST_F(QuoteRoutes, SuggestOffersEveryKindOfListingWithCollidingCodes) {
  const json rows = get_json("/api/suggest/get?input=000001&type=14&token=x&count=10")["QuotationCodeTable"]["Data"];
  ASSERT_TRUE(rows.is_array());
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0]["QuoteID"], "1.000001");  // the index first, as the service ranks it
  EXPECT_EQ(rows[0]["Classify"], "Index");
  EXPECT_EQ(rows[1]["Name"], "平安银行");
  EXPECT_EQ(rows[1]["Classify"], "AStock");
  bool fund = false;
  for (const json& r : rows) fund |= r["Classify"] == "OTCFUND";
  EXPECT_TRUE(fund);

  const json bj = get_json("/api/suggest/get?input=920099&count=5")["QuotationCodeTable"]["Data"];
  ASSERT_EQ(bj.size(), 1u);
  EXPECT_EQ(bj[0]["QuoteID"], "0.920099");
  EXPECT_EQ(bj[0]["SecurityTypeName"], "京A");
  const json padded = get_json("/api/suggest/get?input=%E4%B8%87%E7%A7%91&count=5")["QuotationCodeTable"]["Data"];
  ASSERT_EQ(padded.size(), 1u);
  EXPECT_EQ(padded[0]["Name"], "万  科Ａ");
}

TEST_F(QuoteRoutes, TencentQuirksAndPlainJsonWithACallback) {
  const json minutes = get_json("/appstock/app/minute/query?code=sh601398");
  const json& day = minutes["data"]["sh601398"];
  int three_tokens = 0;
  for (const json& e : day["data"]["data"]) {
    const std::string entry = e;
    three_tokens += std::count(entry.begin(), entry.end(), ' ') == 2;
  }
  EXPECT_GT(three_tokens, 0);
  EXPECT_EQ(day["data"]["date"].get<std::string>().size(), 8u);
  EXPECT_EQ(day["qt"]["sh601398"][4], "5.50");  // the previous close

  const json unadjusted = get_json("/appstock/app/fqkline/get?param=bj920099,day,,,320,qfq")["data"]["bj920099"];
  EXPECT_FALSE(unadjusted.contains("qfqday"));
  EXPECT_EQ(unadjusted["day"].size(), 45u);  // a new listing: all the days it has

  EXPECT_TRUE(get("/api/qt/clist/get?cb=jQuery123&pn=1&pz=5&np=1&fid=f6&fs=m:0+t:6").starts_with("{"));
}

TEST(SimMarket, GeneratedStocksHaveUniqueCodesAndNamesApartFromTheWellKnown) {
  const SimMarket market(7);
  std::set<std::string> codes, names;
  for (const SimStock& s : market.stocks()) {
    EXPECT_TRUE(codes.insert(s.code).second) << s.code;
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
    EXPECT_EQ(market.find(s.code), &s);
  }
  EXPECT_GT(market.stocks().size(), 5000u);
  // The whole market's quotes walked on from minute to minute equal each stock's own walk.
  market.quotes(0, 30);
  const auto quotes = market.quotes(0, 60);
  for (std::size_t i : {std::size_t{0}, std::size_t{40}, market.stocks().size() - 1}) {
    const SimStock& s = market.stocks()[i];
    const SimMinute last = market.minutes(s, 0, 60).back();
    EXPECT_EQ((*quotes)[i].price, last.price) << s.code;
    EXPECT_EQ((*quotes)[i].amount_total, last.amount_total) << s.code;
  }
}

}  // namespace
}  // namespace ferrant::sim
