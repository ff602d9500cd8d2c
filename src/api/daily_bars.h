#pragma once
// Daily K-line bars of one stock: East Money first, Tencent's forward-adjusted bars as the fallback.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/quote_settings.h"
#include "api/result.h"

namespace ferrant::api {

class JsonDoc;  // api/json_read.h

struct DailyBar {
  std::string date;
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  double volume = 0;
};

// Both readers keep the newest 1000 bars of a longer answer and cut dates to 32 characters.

/// The bars of an East Money K-line answer (data.klines); malformed entries are skipped.
std::vector<DailyBar> read_east_money_bars(const JsonDoc& answer);
/// The bars of a Tencent answer at data.{market_code}.qfqday, or at .day when qfqday is not an
/// array; malformed entries are skipped.
std::vector<DailyBar> read_tencent_bars(const JsonDoc& answer, const std::string& market_code);

/// A non-empty list, oldest first, or the error text of the last service asked.
Result<std::vector<DailyBar>> fetch_daily_bars(const QuoteSettings& settings, const std::string& code,
                                               std::uint64_t count);

}  // namespace ferrant::api
