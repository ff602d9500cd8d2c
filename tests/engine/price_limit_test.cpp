#include "engine/price_limit.h"

#include <gtest/gtest.h>

namespace ferrant::engine {
namespace {

TEST(PriceLimits, ByBoardAndTreatmentRoundedHalfUpToTheFen) {
  struct Case {
    const char* code;
    const char* name;
    double prev_close;
    int percent;
    double up, down;
  } cases[] = {
      {"600519", "贵州茅台", 1650.00, 10, 1815.00, 1485.00},
      {"000001", "平安银行", 10.05, 10, 11.06, 9.05},  // 11.055 and 9.045 round up
      {"002594", "比亚迪", 0.01, 10, 0.01, 0.01},
      {"600777", "ST新潮", 2.20, 10, 2.42, 1.98},  // main-board ST: 10 % since 2025-07-07
      {"000656", "*ST金科", 1.55, 10, 1.71, 1.40},
      {"300750", "宁德时代", 190.00, 20, 228.00, 152.00},
      {"301236", "软通动力", 45.67, 20, 54.80, 36.54},
      {"688981", "中芯国际", 50.00, 20, 60.00, 40.00},
      {"689009", "九号公司", 40.11, 20, 48.13, 32.09},
      {"300313", "*ST天山", 5.00, 20, 6.00, 4.00},  // ChiNext's ST stocks keep 20 %
      {"835185", "贝特瑞", 40.00, 30, 52.00, 28.00},
      {"430047", "诺思兰德", 12.34, 30, 16.04, 8.64},
      {"920118", "太湖远大", 20.00, 30, 26.00, 14.00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(limit_percent(c.code, c.name), c.percent);
    auto limits = price_limits(c.code, c.name, c.prev_close);
    ASSERT_TRUE(limits);
    EXPECT_DOUBLE_EQ(limits->up, c.up);
    EXPECT_DOUBLE_EQ(limits->down, c.down);
  }
}

TEST(PriceLimits, NoneForNewListingsOrWithoutAPreviousClose) {
  EXPECT_EQ(limit_percent("001389", "N广合"), 0);
  EXPECT_FALSE(price_limits("001389", "N广合", 17.38));
  EXPECT_FALSE(price_limits("688775", "C影石", 47.27));
  EXPECT_EQ(limit_percent("000100", "TCL科技"), 10);  // a Latin name that is not a listing mark
  EXPECT_FALSE(price_limits("600519", "贵州茅台", 0));
  EXPECT_FALSE(price_limits("600519", "贵州茅台", -3));
  // A previous close no stock has (an outside answer's error) has no limits, not overflowed ones.
  EXPECT_FALSE(price_limits("600519", "贵州茅台", 1.6222224781458478e16));
  EXPECT_TRUE(price_limits("600519", "贵州茅台", 999999.99));
}

TEST(LimitState, AtTheLimitsOnly) {
  const PriceLimits limits{11.06, 9.05};
  struct Case {
    double price;
    const char* want;
  } cases[] = {{11.06, "涨停"}, {11.0600001, "涨停"}, {11.05, ""}, {10.05, ""}, {9.06, ""},
               {9.05, "跌停"}, {9.0499999, "跌停"}, {0, ""}, {-1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.price);
    EXPECT_EQ(limit_state(c.price, limits), c.want);
  }
}

}  // namespace
}  // namespace ferrant::engine
