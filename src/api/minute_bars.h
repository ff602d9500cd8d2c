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

/// What a minute answer tells of one stock's day.
struct MinuteDay {
  std::vector<MinuteBar> bars;  // the traded minutes in service order
  std::string date;             // the trading day as written (YYYYMMDD); "" when missing
  double prev_close = 0;        // the previous close; 0 when missing or unreadable
};

/// The day in a minute answer's body: the minutes at data.{market_code}.data.data (none when that
/// path is missing), the date beside them and the previous close at data.{market_code}.qt.
/// {market_code}[4]; or the JSON reader's description when the body is not JSON. Entries of
/// three tokens count with the amount unknown (0); at most 1000 entries are read, time tokens and
/// the date are cut to 16 characters.
Result<MinuteDay> read_minute_answer(std::string_view body, const std::string& market_code);

/// The stock's day, or "请求腾讯分时失败: ..." / "解析腾讯分时失败: ...".
Result<MinuteDay> fetch_minute_day(const QuoteSettings& settings, const std::string& code);
/// The traded minutes of fetch_minute_day, or its error.
Result<std::vector<MinuteBar>> fetch_minute_bars(const QuoteSettings& settings, const std::string& code);

}  // namespace ferrant::api
