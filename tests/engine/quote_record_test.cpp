#include "engine/quote_record.h"

#include <gtest/gtest.h>

#include "lib/json_text.h"

namespace ferrant::engine {
namespace {

api::BatchQuote quote(const char* code, const char* name, double price, double prev_close) {
  api::BatchQuote q;
  q.code = code;
  q.name = name;
  q.price = price;
  q.prev_close = prev_close;
  return q;
}

TEST(QuoteRecord, WritesItsKeysInOrderWithUnknownFiguresAsNull) {
  api::BatchQuote q = quote("600519", "贵州茅台", 1688.5, 1648.4);
  q.change = 40.1, q.change_pct = 2.43, q.open = 1650, q.high = 1690, q.low = 1645, q.volume = 31234,
  q.amount = 5.27e9, q.turnover_rate = 0.25, q.vol_ratio = 1.12;
  q.quote_time = 1767580265;  // 2026-01-05 10:31:05 in China
  EXPECT_EQ(lib::to_json_text(nlohmann::ordered_json(make_quote_record(q))),
            R"({"code":"600519","name":"贵州茅台","price":1688.5,"prev_close":1648.4,"change":40.1,"change_pct":2.43,)"
            R"("open":1650.0,"high":1690.0,"low":1645.0,"volume":31234.0,"amount":5.27e+09,"turnover_rate":0.25,)"
            R"("vol_ratio":1.12,"speed":null,"limit_up":1813.24,"limit_down":1483.56,"limit_state":"","date":"2026-01-05",)"
            R"("time":"10:31:05"})");
}

TEST(QuoteRecord, LimitStateAndMissingFigures) {
  struct Case {
    const char* name;
    api::BatchQuote q;
    const char* state;
    bool has_limits;
  } cases[] = {
      {"AtTheUpperLimit", quote("000001", "平安银行", 11.06, 10.05), "涨停", true},
      {"AtTheLowerLimitOfAnSTStock", quote("600777", "ST新潮", 1.98, 2.20), "跌停", true},
      {"ChiNextUpTenPercentIsNoLimit", quote("300750", "宁德时代", 209.0, 190.0), "", true},
      {"SuspendedWithoutPrice", quote("000002", "万科A", api::kNoFigure, 7.5), "", true},
      {"NoPreviousClose", quote("600519", "贵州茅台", 1688.5, api::kNoFigure), "", false},
      {"NewListing", quote("001389", "N广合", 40.0, 17.38), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QuoteRecord r = make_quote_record(c.q);
    EXPECT_EQ(r.limit_state, c.state);
    EXPECT_EQ(r.limit_up.has_value(), c.has_limits);
    EXPECT_EQ(r.date, "");  // no quote time given
  }
}

}  // namespace
}  // namespace ferrant::engine
