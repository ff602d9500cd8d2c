#pragma once
// The market's movers: the head of East Money's market list sorted on the server by one field,
// over every A-share board (北交所 included), with the figures the radar reads.
#include <cstdint>
#include <string_view>
#include <vector>

#include "api/batch_quotes.h"
#include "api/quote_settings.h"
#include "api/result.h"

namespace ferrant::api {

/// Every A-share board of the list's `fs` filter: 深主板, 创业板, 沪主板, 科创板 and 北交所.
inline constexpr const char* kAllShareBoards = "m:0+t:6,m:0+t:80,m:1+t:2,m:1+t:23,m:0+t:81+s:2048";

/// The first `count` (at most 100: one request) stocks of the whole market by `fid`, largest first
/// when `descending`, each with 现价, 涨跌幅, 成交额, 换手率, 量比, 5分钟涨跌, 昨收, 涨速, its time and
/// date (read as the batch quote's rows); or "请求市场列表失败: ..." / "解析市场列表JSON失败: ...".
Result<std::vector<BatchQuote>> fetch_movers(const QuoteSettings& settings, std::string_view fid, bool descending,
                                             std::uint64_t count);

}  // namespace ferrant::api
