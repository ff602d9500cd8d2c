/*
 * Checks by tables of cases which texts count as a stock code, and which exchange prefix or market
 * number a code gets. The two mappings answer for any text without checking its form, so empty and
 * short inputs have fixed results too.
 */
#include "api/stock_code.h"

#include <gtest/gtest.h>

namespace ferrant::api {
namespace {

// The full-width digits look like a code but take three bytes each in UTF-8, so they are refused.
TEST(IsStockCode, TakesSixAsciiDigitsOnly) {
  struct Case {
    const char* code;
    bool want;
  } cases[] = {{"600519", true},  {"000001", true},   {"60051", false},  {"6005190", false},
               {"60051a", false}, {"６００５１９", false}, {"", false},       {"60 519", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(is_stock_code(c.code), c.want);
  }
}

// A leading 9 needs the second byte as well: 920002 is bj, 930000 is sh. Empty or unknown
// beginnings fall to sz.
TEST(MarketPrefix, DecidesByTheFirstByte) {
  struct Case {
    const char* code;
    const char* want;
  } cases[] = {{"600519", "sh"}, {"000001", "sz"}, {"300750", "sz"}, {"700001", "sz"}, {"430047", "bj"},
               {"830799", "bj"}, {"510300", "sh"}, {"900901", "sh"}, {"", "sz"},       {"x6", "sz"},
               {"920002", "bj"}, {"920819", "bj"}, {"930000", "sh"}, {"9", "sh"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(market_prefix(c.code), c.want);
  }
}

TEST(EastMoneySecid, PutsShanghaiFirstBytesUnderOne) {
  struct Case {
    const char* code;
    const char* want;
  } cases[] = {{"600519", "1.600519"}, {"000001", "0.000001"}, {"830799", "0.830799"}, {"900901", "1.900901"},
               {"510300", "1.510300"}, {"430047", "0.430047"}, {"300750", "0.300750"}, {"", "0."},
               // 北交所 codes since 2024 begin with 92 and belong to market 0; other 9 codes stay Shanghai's.
               {"920002", "0.920002"}, {"920819", "0.920819"}, {"92", "0.92"}, {"9", "1.9"}, {"930000", "1.930000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(east_money_secid(c.code), c.want);
  }
}

}  // namespace
}  // namespace ferrant::api
