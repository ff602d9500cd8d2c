#pragma once
// The current day's minute data of one stock from Tencent's minute service.
#include <string>
#include <string_view>
#include <vector>

#include "api/quote_settings.h"
#include "api/result.h"

namespace ferrant::api {

struct MinuteBar {
  std::string time;  // "09:35"
  double price = 0;
  double volume = 0;  // traded within the minute, always > 0
  double amount = 0;  // turnover within the minute, >= 0
};

/// "sh", "sz" or "bj" from the code's first byte ("bj" also for 92...); the code is not validated.
std::string market_prefix(std::string_view code);

/// The traded minutes of a minute answer's body at data.{market_code}.data.data (empty when that
/// path is missing), or the JSON reader's description when the body is not JSON. Entries of three
/// tokens count with the amount unknown (0); at most 1000 entries are read, time tokens are cut
/// to 16 characters.
Result<std::vector<MinuteBar>> read_minute_answer(std::string_view body, const std::string& market_code);

/// The traded minutes in service order, or "请求腾讯分时失败: ..." / "解析腾讯分时失败: ...".
Result<std::vector<MinuteBar>> fetch_minute_bars(const QuoteSettings& settings, const std::string& code);

}  // namespace ferrant::api
