#include "api/minute_day.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/quote_test_server.h"

namespace ferrant::api {
namespace {

using nlohmann::json;
using testing_support::QuoteTestServer;
using testing_support::RefusingPort;

// The shape of the service's answer: the entries and date under data.data, the quote array beside.
json day_answer(const json& date, const json& quote) {
  json inner = {{"data", {"0930 10.50 100 105000.00"}}};
  if (!date.is_null()) inner["date"] = date;
  json symbol = {{"data", inner}};
  if (!quote.is_null()) symbol["qt"] = {{"sh600519", quote}};
  return {{"code", 0}, {"data", {{"sh600519", symbol}}}};
}

TEST(ReadMinuteDay, DateAndPreviousCloseBesideTheMinutes) {
  const json quote = {"1", "贵州茅台", "600519", "1705.20", "1688.00", "1690.00"};
  struct Case {
    const char* name;
    json answer;
    const char* date;
    double prev_close;  // 0: absent
  } cases[] = {
      {"Both", day_answer("20240517", quote), "20240517", 1688.0},
      {"NoDate", day_answer(nullptr, quote), "", 1688.0},
      {"DateNotText", day_answer(20240517, quote), "", 1688.0},
      {"NoQuote", day_answer("20240517", nullptr), "20240517", 0},
      {"QuoteTooShort", day_answer("20240517", {"1", "贵州茅台", "600519", "1705.20"}), "20240517", 0},
      {"CloseAsNumber", day_answer("20240517", {"1", "x", "600519", "1", 12.5}), "20240517", 12.5},
      {"CloseUnreadable", day_answer("20240517", {"1", "x", "600519", "1", "--"}), "20240517", 0},
      {"CloseZero", day_answer("20240517", {"1", "x", "600519", "1", "0.00"}), "20240517", 0},
      {"QuoteNotArray", day_answer("20240517", "1688.00"), "20240517", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto day = read_minute_day(c.answer.dump(), "sh600519");
    ASSERT_TRUE(day) << day.error();
    ASSERT_EQ(day.value().bars.size(), 1u);
    EXPECT_EQ(day.value().bars[0].time, "09:30");
    EXPECT_EQ(day.value().date, c.date);
    EXPECT_EQ(day.value().prev_close.value_or(0), c.prev_close);
  }
  auto other = read_minute_day(R"({"data":{"sz000001":{}}})", "sh600519");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other.value().bars.empty() && other.value().date.empty() && !other.value().prev_close);
}

TEST(FetchMinuteDay, AsksOnceAndPrefixesEachFailureKind) {
  QuoteTestServer server;
  server.answer("/appstock/app/minute/query", {200, day_answer("20240517", {"1", "x", "600519", "1", "9.90"}).dump()});
  auto day = fetch_minute_day(server.settings(), "600519");
  ASSERT_TRUE(day) << day.error();
  EXPECT_EQ(day.value().prev_close.value_or(0), 9.9);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/appstock/app/minute/query?code=sh600519");

  server.answer("/appstock/app/minute/query", {200, "<html>busy</html>", "text/html"});
  auto html = fetch_minute_day(server.settings(), "600519");
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().starts_with("解析腾讯分时失败: ")) << html.error();

  RefusingPort nobody;
  auto refused = fetch_minute_day(nobody.settings(), "600519");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("请求腾讯分时失败: ")) << refused.error();
}

}  // namespace
}  // namespace ferrant::api
