#pragma once
// One minute answer read whole: the traded minutes with the trading date and the previous close
// that the same answer carries.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/minute_bars.h"
#include "api/quote_settings.h"
#include "api/result.h"

namespace ferrant::api {

struct MinuteDay {
  std::vector<MinuteBar> bars;       // as read_minute_answer reads them
  std::string date;                  // data.{market_code}.data.date as written ("20240517"), else ""
  std::optional<double> prev_close;  // data.{market_code}.qt.{market_code}[4] when it reads above 0
};

/// The day of a minute answer's body (missing members leave their defaults), or the JSON
/// reader's description when the body is not JSON.
Result<MinuteDay> read_minute_day(std::string_view body, const std::string& market_code);

/// The day of the code's minute answer, or "请求腾讯分时失败: ..." / "解析腾讯分时失败: ...".
Result<MinuteDay> fetch_minute_day(const QuoteSettings& settings, const std::string& code);

}  // namespace ferrant::api
