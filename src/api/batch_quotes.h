#pragma once
// East Money's batch quote (the market-list host's /api/qt/ulist.np/get): the day's figures of up
// to 100 stocks in one request.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "api/quote_settings.h"
#include "api/result.h"

namespace ferrant::api {

inline constexpr std::size_t kBatchQuoteMaxCodes = 100;
inline constexpr double kNoFigure = std::numeric_limits<double>::quiet_NaN();

/// One stock's quote as the service sends it (fltt=2: prices in yuan, percentages as percent).
/// A figure the service leaves out or sends as "-" (a suspended stock) is NaN.
struct BatchQuote {
  std::string code;                    // f12, trimmed
  std::string name;                    // f14, folded as every stock name is ("万  科Ａ" → "万科A")
  double price = kNoFigure;            // f2  现价
  double change_pct = kNoFigure;       // f3  涨跌幅, %
  double change = kNoFigure;           // f4  涨跌额
  double volume = kNoFigure;           // f5  成交量, 手
  double amount = kNoFigure;           // f6  成交额, yuan
  double turnover_rate = kNoFigure;    // f8  换手率, %
  double vol_ratio = kNoFigure;        // f10 量比
  double high = kNoFigure;             // f15
  double low = kNoFigure;              // f16
  double open = kNoFigure;             // f17
  double prev_close = kNoFigure;       // f18 昨收
  double speed = kNoFigure;            // f22 涨速, %
  std::int64_t quote_time = 0;         // f124, seconds since the epoch; 0 when unknown
};

/// The address of one batch request for the codes (at most kBatchQuoteMaxCodes, not checked).
std::string batch_quote_url(const QuoteSettings& settings, const std::vector<std::string>& codes);

/// The rows of an answer's body at data.diff (an array, or an object of rows), rows without a code
/// or name skipped; none when the path is missing. The JSON reader's description when the body is
/// not JSON.
Result<std::vector<BatchQuote>> read_batch_quote_answer(std::string_view body);

/// The quotes of the codes, kBatchQuoteMaxCodes per request, one request after another, in the
/// services' order; "请求批量行情失败: ..." / "解析批量行情JSON失败: ..." on the first failing request.
Result<std::vector<BatchQuote>> fetch_batch_quotes(const QuoteSettings& settings, const std::vector<std::string>& codes);

}  // namespace ferrant::api
