#pragma once
// The market's movers: the head of East Money's market list sorted on the server by one field,
// over every A-share board (北交所 included), with the figures the radar reads.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/quote_settings.h"
#include "api/result.h"

namespace ferrant::api {

/// One stock of a sorted list. A figure the service did not send as a number ("-" for a suspended
/// stock) is NaN.
struct MoverRow {
  std::string code;
  std::string name;          // folded (fold_name)
  double price = 0;          // f2, yuan
  double pct = 0;            // f3, the day's change, %
  double amount = 0;         // f6, yuan
  double turnover = 0;       // f8, 换手率, %
  double vol_ratio = 0;      // f10, 量比
  double change_5m = 0;      // f11, 5分钟涨跌, %
  double prev_close = 0;     // f18, yuan
  double speed = 0;          // f22, 涨速, %
  std::int64_t updated = 0;  // f124, the row's time in seconds since the epoch; 0 unknown
  std::string date;          // f297 (20260105) as "2026-01-05"; "" unknown
};

/// Every A-share board of the list's `fs` filter: 深主板, 创业板, 沪主板, 科创板 and 北交所.
inline constexpr const char* kAllShareBoards = "m:0+t:6,m:0+t:80,m:1+t:2,m:1+t:23,m:0+t:81+s:2048";

/// The rows of a market-list answer (data.diff; none when that path is missing or of another
/// type; rows without code or name skipped; at most 1000), or the JSON reader's description.
Result<std::vector<MoverRow>> read_movers_answer(std::string_view body);

/// The first `count` (at most 100, one request) stocks of the whole market by `fid`, largest first
/// when `descending`; or "请求市场列表失败: ..." / "解析市场列表JSON失败: ...".
Result<std::vector<MoverRow>> fetch_movers(const QuoteSettings& settings, std::string_view fid, bool descending,
                                           std::uint64_t count);

}  // namespace ferrant::api
