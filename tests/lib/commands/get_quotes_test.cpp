// get_quotes through the command router against the in-process quote server.
#include "lib/commands/get_quotes.h"

#include <gtest/gtest.h>

#include "api/quote_test_server.h"
#include "lib/command_router.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;
using testing::QuoteTestServer;
using testing::RefusingPort;
using testing::Reply;

// The service answers in its own order and leaves out codes it does not know.
constexpr const char* kTwoRows = R"({"rc":0,"data":{"total":2,"diff":[
  {"f2":11.06,"f3":10.05,"f4":1.01,"f5":1200345,"f6":1.3e9,"f8":0.62,"f10":2.4,"f12":"000001","f13":0,"f14":"平安银行",
   "f15":11.06,"f16":10.1,"f17":10.12,"f18":10.05,"f22":0.0,"f124":1767580265},
  {"f2":1688.5,"f3":2.43,"f4":40.1,"f5":31234,"f6":5.27e9,"f8":0.25,"f10":1.12,"f12":"600519","f13":1,"f14":"贵州茅台",
   "f15":1690.0,"f16":1645.0,"f17":1650.0,"f18":1648.4,"f22":0.05,"f124":1767580262}]}})";

class GetQuotes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.answer("/api/qt/ulist.np/get", {200, kTwoRows});
    ctx_.settings.quote = server_.settings();
  }
  CommandAnswer run(const json& args) { return run_command("get_quotes", args, ctx_); }
  QuoteTestServer server_;
  CommandContext ctx_{};
};

TEST_F(GetQuotes, AnswersTheAskedOrderWithoutRepeatsOrUnknownCodes) {
  CommandAnswer answer = run({{"codes", {"600519", "000001", "600519", "60O519", " 600519", "300750"}}});
  ASSERT_TRUE(answer.ok()) << answer.text;
  EXPECT_EQ(answer.text,
            R"([{"code":"600519","name":"贵州茅台","price":1688.5,"prev_close":1648.4,"change":40.1,"change_pct":2.43,)"
            R"("open":1650.0,"high":1690.0,"low":1645.0,"volume":31234.0,"amount":5.27e+09,"turnover_rate":0.25,)"
            R"("vol_ratio":1.12,"speed":0.05,"limit_up":1813.24,"limit_down":1483.56,"limit_state":"",)"
            R"("date":"2026-01-05","time":"10:31:02"},)"
            R"({"code":"000001","name":"平安银行","price":11.06,"prev_close":10.05,"change":1.01,"change_pct":10.05,)"
            R"("open":10.12,"high":11.06,"low":10.1,"volume":1200345.0,"amount":1.3e+09,"turnover_rate":0.62,)"
            R"("vol_ratio":2.4,"speed":0.0,"limit_up":11.06,"limit_down":9.05,"limit_state":"涨停",)"
            R"("date":"2026-01-05","time":"10:31:05"}])");
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  // Codes that are not six digits never reach the address; each code is asked once.
  EXPECT_TRUE(seen[0].target.ends_with("&secids=1.600519,0.000001,0.300750")) << seen[0].target;
}

TEST_F(GetQuotes, NoCodesNoRequestAndAHundredToARequest) {
  CommandAnswer none = run({{"codes", json::array()}});
  EXPECT_EQ(none.text, "[]");
  EXPECT_TRUE(server_.requests().empty());

  json codes = json::array();
  for (int i = 0; i < 150; ++i) codes.push_back(std::to_string(600000 + i));
  ASSERT_TRUE(run({{"codes", codes}}).ok());
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(GetQuotes, FailuresAndArgumentErrors) {
  server_.answer("/api/qt/ulist.np/get", {502, "<html>bad gateway</html>", "text/html"});
  CommandAnswer html = run({{"codes", {"600519"}}});
  EXPECT_EQ(html.kind, CommandAnswer::Kind::error);
  EXPECT_TRUE(html.text.starts_with("解析批量行情JSON失败: ")) << html.text;

  RefusingPort nobody;
  ctx_.settings.quote = nobody.settings();
  CommandAnswer refused = run({{"codes", {"600519"}}});
  EXPECT_TRUE(refused.text.starts_with("请求批量行情失败: ")) << refused.text;

  struct Case {
    json args;
    const char* want;
  } cases[] = {
      {json::object(), "invalid args `codes` for command `get_quotes`: command get_quotes missing required key codes"},
      {{{"codes", "600519"}}, R"(invalid args `codes` for command `get_quotes`: invalid type: string "600519", expected a sequence)"},
      {{{"codes", {"600519", 1}}}, "invalid args `codes` for command `get_quotes`: invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(run(c.args).text, c.want);
  }
}

}  // namespace
}  // namespace ferrant::lib
