// The simulated quote services answer in the real services' shapes and habits.
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/price_limit.h"
#include "engine/track.h"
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

// A rocket in its fifth minute, as the radar's fields show it on a clock set by hand.
TEST_F(QuoteRoutes, RadarFieldsFollowTheSettableClock) {
  httplib::Client client(sim_.base_url);
  EXPECT_EQ(client.Post("/sim/quotes/clock", "2026-01-05", "text/plain")->status, 400);
  ASSERT_EQ(client.Post("/sim/quotes/clock", "2026-01-05 09:30", "text/plain")->status, 200);
  json rocket;
  for (const json& s : get_json("/sim/quotes/surges"))
    if (s["kind"] == "rocket" && s["index"] < 100 && s["code"].get<std::string>().starts_with("60")) rocket = s;
  ASSERT_TRUE(rocket.is_object());
  const int start = rocket["index"];
  const int minute = 570 + start + 4;
  char at[32];
  std::snprintf(at, sizeof at, "2026-01-05 %02d:%02d", minute / 60, minute % 60);
  ASSERT_EQ(client.Post("/sim/quotes/clock", at, "text/plain")->status, 200);

  const json rows = list_page(1, 100, "&po=1&fid=f11", "f12,f3,f8,f10,f11,f22,f124,f297")["data"]["diff"];
  const json* row = nullptr;
  for (const json& r : rows)
    if (r["f12"] == rocket["code"]) row = &r;
  ASSERT_NE(row, nullptr) << rocket.dump();
  EXPECT_GT((*row)["f11"].get<double>(), 5.0);   // five minutes, 1.8 % each
  EXPECT_GE((*row)["f22"].get<double>(), 1.5);   // still climbing
  EXPECT_GT((*row)["f10"].get<double>(), 2.0);   // 量比
  EXPECT_NE((*row)["f8"], (*row)["f10"]);         // 换手率 is its own figure
  EXPECT_EQ((*row)["f297"], 20260105);
  EXPECT_EQ((*row)["f124"], 1767571200 + (minute - 8 * 60) * 60 + 3);
  EXPECT_GE(get_json("/sim/quotes/stats")["list"], 1);
}

// The well-known stocks of the demo, by what they do at fixed minutes every day.
TEST_F(QuoteRoutes, EventsTellEachStocksMovesAndLimitEvents) {
  httplib::Client client(sim_.base_url);
  ASSERT_EQ(client.Post("/sim/quotes/clock", "2026-01-05 11:00", "text/plain")->status, 200);
  const json answer = get_json("/sim/quotes/events?codes=601127,601899,000656,600519,600036,999999");
  EXPECT_EQ(answer["time"], "11:00");
  const json& stocks = answer["stocks"];
  ASSERT_EQ(stocks.size(), 5u);  // the unknown code is left out
  auto limits = [&](std::size_t i) {
    std::vector<std::string> out;
    for (const json& e : stocks[i]["limits"]) out.push_back(e["event"].get<std::string>() + " " + e["time"].get<std::string>());
    return out;
  };
  EXPECT_EQ(stocks[0]["moves"], json::parse(R"([{"index":21,"kind":"reseal","time":"09:51"}])"));
  const std::vector<std::string> reseal = limits(0);
  ASSERT_EQ(reseal.size(), 3u) << json(reseal).dump();
  EXPECT_TRUE(reseal[0].starts_with("封板 09:"));
  EXPECT_EQ(reseal[1], "炸板 10:09");
  EXPECT_TRUE(reseal[2].starts_with("回封 10:")) << reseal[2];
  ASSERT_EQ(limits(1).size(), 1u);  // sealed for the rest of the day
  EXPECT_TRUE(limits(1)[0].starts_with("封板 10:"));
  ASSERT_EQ(limits(2).size(), 2u);
  EXPECT_TRUE(limits(2)[0].starts_with("跌停 10:"));
  EXPECT_EQ(limits(2)[1], "跌停打开 10:40");
  EXPECT_EQ(stocks[3]["moves"].size(), 1u) << "the afternoon surge has not begun";
  EXPECT_EQ(stocks[4]["moves"], json::array());
  EXPECT_EQ(stocks[4]["limits"], json::array());
}

// The traded minutes as the minute service's reader makes them: volumes per minute, untraded
// minutes left out.
std::vector<api::MinuteBar> traded(const std::vector<SimMinute>& minutes) {
  std::vector<api::MinuteBar> bars;
  double before = 0;
  for (const SimMinute& m : minutes) {
    if (m.volume_total > before)
      bars.push_back({m.time.substr(0, 2) + ":" + m.time.substr(2), m.price, m.volume_total - before, 0});
    before = m.volume_total;
  }
  return bars;
}

TEST(SimMarket, SessionHasTheShapeOfAnAShareDay) {
  const SimMarket market(7);
  double auction = 0, rush = 0, quiet = 0, late = 0;
  int stocks = 0;
  for (const SimStock& s : market.stocks()) {
    if (s.intraday != Intraday::calm || stocks == 200) continue;
    ++stocks;
    const std::vector<SimMinute> day = market.minutes(s, 0, kSessionMinutes - 1);
    auto volume = [&](int i) { return day[static_cast<std::size_t>(i)].volume_total - (i ? day[static_cast<std::size_t>(i) - 1].volume_total : 0); };
    for (int i = 237; i <= 239; ++i) EXPECT_EQ(volume(i), 0) << s.code << ": the closing auction trades nothing until 15:00";
    EXPECT_GT(volume(240), 0) << s.code;
    auction += volume(0);
    for (int i = 1; i <= 5; ++i) rush += volume(i) / 5;
    for (int i = 60; i <= 110; ++i) quiet += volume(i) / 51;
    for (int i = 225; i <= 236; ++i) late += volume(i) / 12;
  }
  ASSERT_EQ(stocks, 200);
  EXPECT_GT(auction, 4 * quiet);  // the opening match
  EXPECT_GT(rush, 2.5 * quiet);   // the rush
  EXPECT_GT(late, 1.3 * quiet);   // the U's other arm
  EXPECT_LT(late, 2 * quiet);
}

// The limit prices the minutes hold are the exchanges' (as get_quotes computes them); a sealed
// stock stands exactly on its limit.
TEST(SimMarket, SealedStocksStandOnTheExchangesLimitPrice) {
  const SimMarket market(7);
  for (const char* code : {"601899", "601127", "000656"}) {
    SCOPED_TRACE(code);
    const SimStock& s = *market.find(code);
    const auto limits = engine::price_limits(s.code, s.name, s.prev_close);
    ASSERT_TRUE(limits);
    int at_limit = 0;
    for (const SimMinute& m : market.minutes(s, 0, 120)) {
      EXPECT_LE(m.price, limits->up);
      EXPECT_GE(m.price, limits->down);
      at_limit += engine::limit_state(m.price, *limits).empty() ? 0 : 1;
    }
    EXPECT_GT(at_limit, 20);
  }
}

constexpr std::size_t kWellKnown = 77;  // the fixed stocks before the generated ones

// Scanned every minute with the fresh ratio, a whole day of the well-known stocks: the volume rows
// speak only within minutes after a move the simulator made, never for the day's shape alone.
TEST(SimMarket, FreshVolumeAlertsOnlyFollowTheMovesOfTheDay) {
  const SimMarket market(7);
  int alerts = 0;
  for (std::size_t k = 0; k < kWellKnown; ++k) {
    const SimStock& s = market.stocks()[k];
    SCOPED_TRACE(s.code);
    std::vector<int> starts;
    const MinuteWalk walk(market, s, 0);
    for (const SimMove& m : walk.moves()) starts.insert(starts.end(), {m.start, m.open, m.again});
    if (s.intraday == Intraday::fade) starts.push_back(2);  // its early run is a move of its own
    engine::TrackStore store;
    const std::vector<SimMinute> day = market.minutes(s, 0, kSessionMinutes - 1);
    for (int i = 9; i < kSessionMinutes; ++i) {
      const std::vector<SimMinute> sofar(day.begin(), day.begin() + i + 1);
      const auto latest = engine::detect_track(store, {s.code, s.name}, traded(sofar), 30, engine::VolumeWindow::fresh)["latest"];
      const auto reasons = latest.value("reasons", json::array());
      const bool volume_row = !reasons.empty() && (reasons[0].get<std::string>().find("放量") != std::string::npos ||
                                                   reasons[0].get<std::string>().starts_with("爆量"));
      if (!volume_row) continue;
      ++alerts;
      const bool after_move = std::any_of(starts.begin(), starts.end(), [&](int start) { return start >= 0 && i >= start && i - start < 12; });
      EXPECT_TRUE(after_move) << session_time(i) << ": " << reasons[0];
    }
  }
  EXPECT_GT(alerts, 10);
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
