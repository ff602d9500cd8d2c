#include "lib/commands/search_stocks.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/quote_test_server.h"
#include "lib/command_router.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;
using testing::QuoteTestServer;
using testing::RefusingPort;
using testing::Reply;

TEST(SearchStocksDecoding, AbsentAndNullKeysKeepDefaults) {
  SearchArgs search = decode_search_stocks_args(json::parse(R"({"keyword": " 600519 ", "limit": null})"));
  EXPECT_EQ(search.keyword, " 600519 ");
  EXPECT_EQ(search.limit, 20u);
}

constexpr const char* kSuggestPath = "/api/suggest/get";
constexpr const char* kListPath = "/api/qt/clist/get";

std::string suggest_answer(const json& data) { return json{{"QuotationCodeTable", {{"Data", data}}}}.dump(); }

json suggestion(const char* code, const json& name, const char* id) {
  return json{{"Code", code}, {"Name", name}, {"QuoteID", id}, {"MktNum", "1"}};
}

const std::string kMarketList = json{{"data", {{"diff", {
    {{"f12", "600519"}, {"f14", "贵州茅台"}, {"f2", 1688.5}, {"f3", 1.2}, {"f6", 5.1e9}, {"f8", 0.9}},
    {{"f12", "000858"}, {"f14", "五粮液"}, {"f2", 150.2}, {"f3", -0.4}, {"f6", 3.2e9}, {"f8", 1.1}},
    {{"f12", "600600"}, {"f14", "*ST 青啤"}, {"f2", 7.5}, {"f3", 5.0}, {"f6", 1.0e8}, {"f8", 2.0}},
    {{"f12", "603589"}, {"f14", "茅台酱香"}, {"f2", 20.0}, {"f3", 0}, {"f6", 9.0e7}, {"f8", 0.5}},
}}}}}.dump();

CommandAnswer search(const api::QuoteSettings& quote, const char* args) {
  CommandContext ctx{};
  ctx.settings.quote = quote;
  return run_command("search_stocks", json::parse(args), ctx);
}

std::vector<std::string> codes_of(const CommandAnswer& answer) {
  std::vector<std::string> codes;
  for (const json& item : json::parse(answer.text)) codes.push_back(item.at("code"));
  return codes;
}

// The page searches while the monitor runs: searches on many threads share nothing but the server.
// Keywords the suggest service knows answer from it, the others from the market-list fallback.
TEST(SearchStocks, ParallelSearchesAnswerEachTheirOwn) {
  QuoteTestServer server;
  server.answer(kSuggestPath, {200, suggest_answer(json::array({suggestion("600519", "贵州茅台", "1.600519")}))});
  server.answer(kListPath, {200, kMarketList});
  const api::QuoteSettings quote = server.settings();
  constexpr int kThreads = 8, kCallsEach = 6;
  std::vector<std::vector<std::string>> results(kThreads * kCallsEach);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        // Odd threads miss the suggestion (an id the search does not keep), so they fall back.
        CommandContext ctx{};
        ctx.settings.quote = quote;
        const char* args = R"({"keyword": "茅台", "limit": 5})";
        if (t % 2) ctx.settings.quote.suggest_base = ctx.settings.quote.suggest_base + "/missing";
        CommandAnswer got = run_command("search_stocks", json::parse(args), ctx);
        if (got.ok()) results[t * kCallsEach + i] = codes_of(got);
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kCallsEach; ++i) {
      SCOPED_TRACE("thread " + std::to_string(t) + " call " + std::to_string(i));
      const std::vector<std::string> want =
          t % 2 ? std::vector<std::string>{"600519", "603589"} : std::vector<std::string>{"600519"};
      EXPECT_EQ(results[t * kCallsEach + i], want);
    }
  EXPECT_GE(server.requests().size(), static_cast<std::size_t>(kThreads * kCallsEach));
}

TEST(SearchStocks, BlankKeywordSendsNoRequest) {
  QuoteTestServer server;
  CommandAnswer got = search(server.settings(), R"({"keyword": " \t\u3000 "})");
  ASSERT_TRUE(got.ok()) << got.text;
  EXPECT_EQ(got.text, "[]");
  EXPECT_TRUE(server.requests().empty());
}

TEST(SearchStocks, AsksTheSuggestServiceWithTheTrimmedEncodedKeyword) {
  struct Case {
    const char* args;
    const char* want_target;
  } cases[] = {
      {R"({"keyword": " 600519 "})",
       "/api/suggest/get?input=600519&type=14&token=7E2A90C4B1D35F86A0E4C29B7D15F3E8&count=20"},
      {R"({"keyword": "贵州茅台", "limit": null})",
       "/api/suggest/get?input=%E8%B4%B5%E5%B7%9E%E8%8C%85%E5%8F%B0&type=14&token=7E2A90C4B1D35F86A0E4C29B7D15F3E8&count=20"},
      {R"({"keyword": "ST 中国", "limit": 3})",
       "/api/suggest/get?input=ST%20%E4%B8%AD%E5%9B%BD&type=14&token=7E2A90C4B1D35F86A0E4C29B7D15F3E8&count=5"},
      {R"({"keyword": "a", "limit": 0})", "/api/suggest/get?input=a&type=14&token=7E2A90C4B1D35F86A0E4C29B7D15F3E8&count=5"},
      {R"({"keyword": "a", "limit": 50})", "/api/suggest/get?input=a&type=14&token=7E2A90C4B1D35F86A0E4C29B7D15F3E8&count=50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    QuoteTestServer server;
    server.answer(kSuggestPath, {200, suggest_answer(json::array({suggestion("600519", "贵州茅台", "1.600519")}))});
    CommandAnswer got = search(server.settings(), c.args);
    ASSERT_TRUE(got.ok()) << got.text;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);  // a usable suggestion means no market list
    EXPECT_EQ(seen[0].target, c.want_target);
  }
}

TEST(SearchStocks, KeepsSuggestionsOfTheTwoKlineMarketsUpToTheLimit) {
  QuoteTestServer server;
  server.answer(kSuggestPath, {200, suggest_answer({
      suggestion("00700", "腾讯控股", "116.00700"),
      suggestion(" 600519 ", " 贵州茅台 ", " 1.600519"),
      suggestion("000001", "", "0.000001"),
      suggestion("000002", 42, "0.000002"),
      {{"Code", "000003"}, {"Name", "无ID"}},
      suggestion("000004", "短ID", "0"),
      suggestion("000858", "五粮液", "0.000858"),
      suggestion("300750", "宁德时代", "0.300750"),
  })});
  CommandAnswer all = search(server.settings(), R"({"keyword": "a"})");
  ASSERT_TRUE(all.ok()) << all.text;
  EXPECT_EQ(all.text,
            R"([{"code":"600519","name":"贵州茅台","price":0.0,"pct":0.0,"amount":0.0,"vol_ratio":0.0},)"
            R"({"code":"000858","name":"五粮液","price":0.0,"pct":0.0,"amount":0.0,"vol_ratio":0.0},)"
            R"({"code":"300750","name":"宁德时代","price":0.0,"pct":0.0,"amount":0.0,"vol_ratio":0.0}])");
  EXPECT_EQ(codes_of(search(server.settings(), R"({"keyword": "a", "limit": 2})")),
            (std::vector<std::string>{"600519", "000858"}));
  EXPECT_EQ(search(server.settings(), R"({"keyword": "a", "limit": 0})").text, "[]");
  for (const auto& req : server.requests()) EXPECT_EQ(req.path, kSuggestPath);
}

// The service answers rows of every kind of listing; only stocks can be watched. Shapes as the
// service sends them for 000001: an index and a fund share the code of 平安银行.
TEST(SearchStocks, KeepsOnlyTheStockRowsOfTheSuggestService) {
  auto row = [](const char* code, const char* name, const char* id, const char* classify, const char* type) {
    return json{{"Code", code}, {"Name", name}, {"QuoteID", id}, {"Classify", classify}, {"SecurityTypeName", type}};
  };
  QuoteTestServer server;
  server.answer(kSuggestPath, {200, suggest_answer({
      row("000001", "上证指数", "1.000001", "Index", "指数"),
      row("000001", "平安银行", "0.000001", "AStock", "深A"),
      row("000001", "华夏成长混合", "150.000001", "OTCFUND", "基金"),
      row("510300", "沪深300ETF", "1.510300", "Fund", "基金"),
      row("835688", "平安环保", "0.835688", "NEEQ", "三板"),
      row("920002", "万达轴承", "0.920002", "NEEQ", "京A"),
      row("920085", "N森峰", "0.920085", "AStock", "京A"),
      row("600519", "贵州茅台", "1.600519", "AStock", "沪A"),
      json{{"Code", "399001"}, {"Name", "深证成指"}, {"QuoteID", "0.399001"}, {"SecurityTypeName", "指数"}},
      json{{"Code", "000002"}, {"Name", "万  科Ａ"}, {"QuoteID", "0.000002"}, {"SecurityTypeName", "深A"}},
      suggestion("000858", "五粮液", "0.000858"),  // a row that names no kind counts as a stock
  })});
  CommandAnswer got = search(server.settings(), R"({"keyword": "000001"})");
  ASSERT_TRUE(got.ok()) << got.text;
  EXPECT_EQ(codes_of(got), (std::vector<std::string>{"000001", "920002", "920085", "600519", "000002", "000858"}));
  EXPECT_EQ(json::parse(got.text)[0]["name"], "平安银行");
  EXPECT_EQ(json::parse(got.text)[4]["name"], "万科A");

  // Indices and funds alone are no match: the market list decides.
  server.answer(kSuggestPath, {200, suggest_answer({row("000001", "上证指数", "1.000001", "Index", "指数"),
                                                    row("510300", "沪深300ETF", "1.510300", "Fund", "基金")})});
  server.answer(kListPath, {200, kMarketList});
  CommandAnswer fallback = search(server.settings(), R"({"keyword": "茅台"})");
  ASSERT_TRUE(fallback.ok()) << fallback.text;
  EXPECT_EQ(codes_of(fallback), (std::vector<std::string>{"600519", "603589"}));
}

// A list from outside is capped where it enters: at most 300 suggestions, names at 64 characters.
TEST(SearchStocks, CapsTheSuggestionsAndTheirNames) {
  json rows = json::array();
  for (int i = 0; i < 400; ++i)
    rows.push_back(suggestion(std::to_string(600000 + i).c_str(), std::string(i == 0 ? 5000 : 2, 'N'), "1.600000"));
  QuoteTestServer server;
  server.answer(kSuggestPath, {200, suggest_answer(rows)});
  CommandAnswer got = search(server.settings(), R"({"keyword": "6", "limit": 1000})");
  ASSERT_TRUE(got.ok()) << got.text;
  const json items = json::parse(got.text);
  EXPECT_EQ(items.size(), 300u);
  EXPECT_EQ(items[0]["name"], std::string(64, 'N'));
}

// The suggest service failing or offering nothing usable is never reported: the market list decides.
TEST(SearchStocks, FallsBackToTheMarketListSilently) {
  struct Case {
    const char* name;
    Reply suggest;
  } cases[] = {
      {"Unreachable404", {404, "", "text/plain"}},
      {"HtmlPage", {200, "<html>busy</html>", "text/html"}},
      {"TooSlow", {200, "{}", "application/json", 3000}},
      {"NoTable", {200, R"({"QuotationCodeTable":null})"}},
      {"DataNotArray", {200, R"({"QuotationCodeTable":{"Data":{"Code":"600519"}}})"}},
      {"OnlyOtherMarkets", {200, suggest_answer(json::array({suggestion("00700", "腾讯控股", "116.00700")}))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuoteTestServer server;
    server.answer(kSuggestPath, c.suggest);
    server.answer(kListPath, {200, kMarketList});
    CommandAnswer got = search(server.settings(300), R"({"keyword": " 茅台 "})");
    ASSERT_TRUE(got.ok()) << got.text;
    EXPECT_EQ(got.text,
              R"([{"code":"600519","name":"贵州茅台","price":1688.5,"pct":1.2,"amount":5.1e+09,"vol_ratio":0.9},)"
              R"({"code":"603589","name":"茅台酱香","price":20.0,"pct":0.0,"amount":9e+07,"vol_ratio":0.5}])");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    // 500 rows in pages of 100; the short first page is the last.
    EXPECT_TRUE(seen[1].target.starts_with("/api/qt/clist/get?pn=1&pz=100&")) << seen[1].target;
  }
}

TEST(SearchStocks, FallbackMatchesCaseInsensitivelyAndHonoursTheLimit) {
  QuoteTestServer server;
  server.answer(kListPath, {200, kMarketList});
  struct Case {
    const char* args;
    std::vector<std::string> want;
  } cases[] = {
      {R"({"keyword": "st"})", {"600600"}},
      {R"({"keyword": "茅台", "limit": 1})", {"600519"}},
      {R"({"keyword": "茅台", "limit": 0})", {}},
      {R"({"keyword": "60"})", {"600519", "600600", "603589"}},
      {R"({"keyword": "白酒"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    CommandAnswer got = search(server.settings(), c.args);
    ASSERT_TRUE(got.ok()) << got.text;
    EXPECT_EQ(codes_of(got), c.want);
  }
}

TEST(SearchStocks, FailsWithTheMarketListsErrorWhenBothServicesFail) {
  {
    QuoteTestServer server;
    server.answer(kListPath, {500, "<html>error</html>", "text/html"});
    CommandAnswer got = search(server.settings(), R"({"keyword": "茅台"})");
    EXPECT_EQ(got.kind, CommandAnswer::Kind::error);
    EXPECT_TRUE(got.text.starts_with("解析市场列表JSON失败: ")) << got.text;
  }
  {
    RefusingPort nobody;
    CommandAnswer got = search(nobody.settings(), R"({"keyword": "茅台"})");
    EXPECT_EQ(got.kind, CommandAnswer::Kind::error);
    EXPECT_TRUE(got.text.starts_with("请求市场列表失败: ")) << got.text;
  }
}

}  // namespace
}  // namespace ferrant::lib
