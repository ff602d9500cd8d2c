#include "api/market_list.h"

#include <cstdio>
#include <mutex>

#include <gtest/gtest.h>

#include "api/json_read.h"
#include "api/quote_test_server.h"
#include "support/loopback_server.h"

namespace ferrant::api {
namespace {

using nlohmann::json;
using testing::QuoteTestServer;
using testing::RefusingPort;
using testing::Reply;

std::string dump_rows(const std::vector<StockItem>& rows) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const StockItem& row : rows) out.push_back(row);
  return out.dump();
}

TEST(StockItem, WritesItsKeysInDeclarationOrder) {
  nlohmann::ordered_json out = StockItem{"600519", "贵州茅台", 1688.5, -1.25, 5.2e9, 0.87};
  EXPECT_EQ(out.dump(), R"({"code":"600519","name":"贵州茅台","price":1688.5,"pct":-1.25,"amount":5200000000.0,"vol_ratio":0.87})");
}

TEST(ReadMarketAnswer, ReadsLeniently) {
  struct Case {
    const char* name;
    const char* answer;
    const char* want;  // rows as JSON
  } cases[] = {
      {"DataNull", R"({"data":null})", "[]"},
      {"DiffMissing", R"({"data":{"total":0}})", "[]"},
      {"DiffNotArray", R"({"data":{"diff":{"0":{"f12":"600519","f14":"x"}}}})", "[]"},
      {"NotAnObject", R"([1,2])", "[]"},
      {"TrimsAndZeroesTextFigures",
       R"({"data":{"diff":[{"f12":"600519","f14":" 贵州茅台　","f2":"1688.5","f3":5,"f6":-2.5,"f8":null}]}})",
       R"([{"code":"600519","name":"贵州茅台","price":0.0,"pct":5.0,"amount":-2.5,"vol_ratio":0.0}])"},
      {"SkipsRowsWithoutCodeOrName",
       R"({"data":{"diff":[{"f12":600519,"f14":"a"},{"f12":"1","f14":"  "},{"f14":"b"},"x",
           {"f12":"000001","f14":"平安银行","f2":11.2,"f3":-0.5,"f6":1.5e9,"f8":1.1}]}})",
       R"([{"code":"000001","name":"平安银行","price":11.2,"pct":-0.5,"amount":1500000000.0,"vol_ratio":1.1}])"},
      {"NotFoundEmptyObject", "{}", "[]"},
      {"IntegersBeyond64Bits",
       R"({"svr":18446744073709551616000,"data":{"total":5301,"diff":[{"f12":"600519","f14":"贵州茅台",)"
       R"("f6":123456789012345678901234567890,"f99":-99999999999999999999999}]}})",
       R"([{"code":"600519","name":"贵州茅台","price":0.0,"pct":0.0,"amount":1.2345678901234568e29,"vol_ratio":0.0}])"},
      {"PaddedNamesFolded",
       R"({"data":{"diff":[{"f12":"000002","f14":"万  科Ａ","f2":7.5},{"f12":"000100","f14":"ＴＣＬ科技"}]}})",
       R"([{"code":"000002","name":"万科A","price":7.5,"pct":0.0,"amount":0.0,"vol_ratio":0.0},)"
       R"({"code":"000100","name":"TCL科技","price":0.0,"pct":0.0,"amount":0.0,"vol_ratio":0.0}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = read_market_answer(c.answer);
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(dump_rows(rows.value().rows), nlohmann::ordered_json::parse(c.want).dump());
  }
}

// Outside texts and lists are capped where they enter: a name at 64 characters, a code at 16,
// at most 1000 rows of one answer; the page also tells how many rows it listed and the total.
TEST(ReadMarketAnswer, CapsNamesCodesAndRowsAndTellsTheTotal) {
  json diff = json::array();
  diff.push_back({{"f12", std::string(100, '6')}, {"f14", std::string(6000000, 'X')}});
  for (int i = 1; i < 1200; ++i) diff.push_back({{"f12", std::to_string(600000 + i)}, {"f14", "股"}});
  diff.push_back({{"f12", "000001"}});  // listed but not usable
  auto page = read_market_answer(json{{"data", {{"total", 5301}, {"diff", diff}}}}.dump());
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page.value().listed, 1201u);
  EXPECT_EQ(page.value().total, std::optional<std::uint64_t>(5301));
  ASSERT_EQ(page.value().rows.size(), 1000u);
  EXPECT_EQ(page.value().rows[0].name, std::string(kMaxNameChars, 'X'));
  EXPECT_EQ(page.value().rows[0].code, std::string(kMaxCodeChars, '6'));

  auto no_total = read_market_answer(R"({"data":{"total":"5301","diff":[]}})");
  ASSERT_TRUE(no_total);
  EXPECT_FALSE(no_total.value().total);
}

TEST(ReadMarketAnswer, BodyThatIsNotJsonIsAnError) {
  for (const char* body : {"", "<html>502</html>", R"({"data":{"diff":[)", "{} x"}) {
    SCOPED_TRACE(body);
    auto rows = read_market_answer(body);
    ASSERT_FALSE(rows);
    EXPECT_FALSE(rows.error().empty());
  }
}

TEST(FetchMarketList, AsksForTheCountInTheServicesExactQuery) {
  QuoteTestServer server;
  server.answer("/api/qt/clist/get", {200, R"({"data":{"diff":[{"f12":"600519","f14":"贵州茅台","f2":1.5}]}})"});
  for (std::uint64_t count : {0u, 100u, 500u}) {
    auto rows = fetch_market_list(server.settings(), count);
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(rows.value().size(), 1u);  // the service decides how many rows come back
  }
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  const std::string rest =
      "&po=1&np=1&ut=a5e07c31f29b48d6e1c05a73b92f6d40&fltt=2&invt=2&fid=f6"
      "&fs=m:0+t:6,m:0+t:80,m:1+t:2,m:1+t:23&fields=f12,f14,f2,f3,f6,f8";
  EXPECT_EQ(seen[0].target, "/api/qt/clist/get?pn=1&pz=0" + rest);
  EXPECT_EQ(seen[1].target, "/api/qt/clist/get?pn=1&pz=100" + rest);
  EXPECT_EQ(seen[2].target, "/api/qt/clist/get?pn=1&pz=100" + rest);  // 500: pages of 100, this one short
}

// A market list of `total` rows ("000000", "000001", ...) answered as the service does: at most
// `cap` rows a page (0: every row in one answer, whatever pn and pz say), `total` beside them.
class PagedList {
 public:
  PagedList(int total, int cap) {
    loopback_.server.Get("/api/qt/clist/get", [this, total, cap](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      asked_.push_back(req.get_param_value("pn") + "/" + req.get_param_value("pz"));
      if (fail_page_ == req.get_param_value("pn")) return res.set_content("<html>busy</html>", "text/html");
      const int pz = std::stoi(req.get_param_value("pz"));
      const int size = cap == 0 ? total : std::min(pz, cap);
      const int first = cap == 0 ? 0 : (std::stoi(req.get_param_value("pn")) - 1) * size;
      json diff = json::array();
      for (int i = first; i < std::min(total, first + size); ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "%06d", i);
        diff.push_back({{"f12", code}, {"f14", std::string("股") + code}, {"f6", total - i}});
      }
      res.set_content(json{{"data", {{"total", total}, {"diff", diff}}}}.dump(), "application/json");
    });
    base_ = loopback_.start();
  }
  QuoteSettings settings() const {
    QuoteSettings s;
    s.list_base = base_;
    s.timeout_ms = 3000;
    return s;
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  void fail_page(const std::string& pn) {
    std::lock_guard lock(mutex_);
    fail_page_ = pn;
  }

 private:
  testing::LoopbackServer loopback_;
  std::string base_;
  std::mutex mutex_;
  std::vector<std::string> asked_;
  std::string fail_page_;
};

TEST(FetchMarketList, FetchesPagesOfAHundredUntilTheCountTheTotalOrAShortPage) {
  struct Case {
    const char* name;
    int total;
    int cap;
    std::uint64_t count;
    std::size_t want_rows;
    std::vector<std::string> want_asked;  // "pn/pz"
  } cases[] = {
      {"FiveHundredOfMany", 5301, 100, 500, 500, {"1/100", "2/100", "3/100", "4/100", "5/100"}},
      {"CutToTheCount", 5301, 100, 250, 250, {"1/100", "2/100", "3/100"}},
      {"ShortPageIsTheLast", 250, 100, 500, 250, {"1/100", "2/100", "3/100"}},
      {"TotalReachedOnAFullPage", 200, 100, 500, 200, {"1/100", "2/100"}},
      {"OnePageUpToAHundred", 5301, 100, 100, 100, {"1/100"}},
      {"ServiceThatDoesNotPage", 300, 0, 250, 250, {"1/100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PagedList list(c.total, c.cap);
    auto rows = fetch_market_list(list.settings(), c.count);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows.value().size(), c.want_rows);
    for (std::size_t i = 0; i < rows.value().size(); ++i) {
      char code[24];
      std::snprintf(code, sizeof code, "%06zu", i);
      ASSERT_EQ(rows.value()[i].code, code);  // every row once, in the service's order
    }
    EXPECT_EQ(list.asked(), c.want_asked);
  }

  PagedList broken(5301, 100);
  broken.fail_page("3");
  auto failed = fetch_market_list(broken.settings(), 500);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("解析市场列表JSON失败: ")) << failed.error();
  EXPECT_EQ(broken.asked().size(), 3u);
}

TEST(FetchMarketList, PrefixesEachFailureKind) {
  QuoteTestServer server;
  server.answer("/api/qt/clist/get", {502, "<html>bad gateway</html>", "text/html"});
  auto html = fetch_market_list(server.settings(), 20);
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().starts_with("解析市场列表JSON失败: ")) << html.error();

  RefusingPort nobody;
  auto refused = fetch_market_list(nobody.settings(), 20);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("请求市场列表失败: ")) << refused.error();
  EXPECT_GT(refused.error().size(), std::string("请求市场列表失败: ").size());
}

TEST(FilterMarketRows, MatchesNameOrCodeIgnoringCaseUpToTheLimit) {
  const std::vector<StockItem> rows = {
      {"600519", "贵州茅台", 1, 0, 0, 0},  {"000858", "五粮液", 2, 0, 0, 0},
      {"600600", "*ST 青啤", 3, 0, 0, 0},  {"002304", "Газпром Äbc", 4, 0, 0, 0},
      {"000596", "古井贡酒", 5, 0, 0, 0},  {"603589", "茅台酱香", 6, 0, 0, 0},
      {"000002", "万  科Ａ", 7, 0, 0, 0},  {"300001", "Σ", 8, 0, 0, 0},
      {"300002", "茅台Σ", 9, 0, 0, 0},    {"300003", "ΑΣ茅台", 10, 0, 0, 0},
  };
  struct Case {
    const char* keyword;
    std::uint64_t limit;
    std::vector<std::string> want_codes;
  } cases[] = {
      {"茅台", 20, {"600519", "603589", "300002", "300003"}},
      {"茅台", 1, {"600519"}},
      {"茅台", 0, {}},
      {"st", 20, {"600600"}},
      {"газПРОМ äBC", 20, {"002304"}},  // Cyrillic and accented capitals lower-case too
      {"600", 20, {"600519", "600600"}},
      {"0005", 20, {"000596"}},
      {"白酒", 20, {}},
      // Padded names match as the trader writes them; so do padded keywords.
      {"万科", 20, {"000002"}},
      {"万科Ａ", 20, {"000002"}},
      {"万 科a", 20, {"000002"}},
      // Σ lower-cases to ς only at the end of a word, as Unicode's final-sigma rule says.
      {"σ", 20, {"300001", "300002"}},
      {"ας", 20, {"300003"}},
      {"ασ", 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    std::vector<std::string> got;
    for (const StockItem& row : filter_market_rows(rows, c.keyword, c.limit)) got.push_back(row.code);
    EXPECT_EQ(got, c.want_codes);
  }
  EXPECT_EQ(filter_market_rows(rows, "五粮", 5).at(0).price, 2);  // rows keep their figures
}

}  // namespace
}  // namespace ferrant::api
