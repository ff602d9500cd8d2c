#include "api/daily_bars.h"

#include <algorithm>

#include "api/json_read.h"
#include "api/quote_client.h"
#include "api/stock_code.h"

namespace ferrant::api {

namespace {

// The first six pieces between commas (every comma splits, so "a,,b" has three pieces); false
// when there are fewer.
bool first_six_fields(std::string_view text, std::string_view (&fields)[6]) {
  std::size_t start = 0;
  for (std::size_t n = 0; n < 6; ++n) {
    std::size_t end = start;
    while (end < text.size() && text[end] != ',') ++end;
    fields[n] = text.substr(start, end - start);
    if (end == text.size() && n < 5) return false;
    start = end + 1;
  }
  return true;
}

// A year is about 250 bars and callers ask for at most 260: of a longer answer the newest are kept.
constexpr std::size_t kMaxBars = 1000;
// A date is written as 2024-05-17; a longer text is cut.
constexpr std::size_t kMaxDateChars = 32;

void keep_newest(std::vector<DailyBar>& bars) {
  if (bars.size() > kMaxBars) bars.erase(bars.begin(), bars.end() - static_cast<std::ptrdiff_t>(kMaxBars));
}

double read_number_text(JsonValue value) { return value.is_string() ? parse_decimal(text_or_empty(value)) : 0.0; }

}  // namespace

// Both services write a bar as date, open, close, high, low, volume (close before high).
std::vector<DailyBar> read_east_money_bars(const JsonDoc& answer) {
  std::vector<DailyBar> bars;
  const std::optional<JsonArray> klines = read_array(answer.root(), {"data", "klines"});
  if (!klines) return bars;
  bars.reserve(std::min(klines->size(), kMaxBars));
  for (const JsonValue line : *klines) {
    if (!line.is_string()) continue;
    std::string_view f[6];
    if (!first_six_fields(text_or_empty(line), f)) continue;
    bars.push_back(DailyBar{cap_text(f[0], kMaxDateChars), parse_decimal(f[1]), parse_decimal(f[3]),
                            parse_decimal(f[4]), parse_decimal(f[2]), parse_decimal(f[5])});
  }
  keep_newest(bars);
  return bars;
}

std::vector<DailyBar> read_tencent_bars(const JsonDoc& answer, const std::string& market_code) {
  std::vector<DailyBar> bars;
  // Without adjustments to apply (new listings, some indices) the service writes `day` instead.
  std::optional<JsonArray> days = read_array(answer.root(), {"data", market_code, "qfqday"});
  if (!days) days = read_array(answer.root(), {"data", market_code, "day"});
  if (!days) return bars;
  bars.reserve(std::min(days->size(), kMaxBars));
  for (const JsonValue day : *days) {
    if (!day.is_array()) continue;
    // The first six elements: date, open, close, high, low, volume.
    JsonValue f[6];
    std::size_t n = 0;
    for (const JsonValue v : as_array(day)) {
      if (n == 6) break;
      f[n++] = v;
    }
    if (n < 6) continue;
    std::string date = f[0].is_string() ? cap_text(text_or_empty(f[0]), kMaxDateChars) : std::string();
    bars.push_back(DailyBar{std::move(date), read_number_text(f[1]), read_number_text(f[3]), read_number_text(f[4]),
                            read_number_text(f[2]), read_number_text(f[5])});
  }
  keep_newest(bars);
  return bars;
}

Result<std::vector<DailyBar>> fetch_daily_bars(const QuoteSettings& settings, const std::string& code,
                                               std::uint64_t count) {
  const std::string n = std::to_string(count);
  {
    auto answer = build_quote_client(settings)->fetch_json(
        settings.kline_base + "/api/qt/stock/kline/get?secid=" + east_money_secid(code) + "&klt=101&fqt=1&lmt=" + n +
        "&end=20500101&fields1=f1,f2,f3,f4,f5,f6&fields2=f51,f52,f53,f54,f55,f56");
    // East Money's failure is dropped: Tencent is asked instead.
    if (answer) {
      std::vector<DailyBar> bars = read_east_money_bars(answer.value());
      if (!bars.empty()) return bars;
    }
  }
  const std::string market_code = market_prefix(code) + code;
  auto answer = build_quote_client(settings)->fetch_json(settings.tx_kline_base + "/appstock/app/fqkline/get?param=" +
                                                         market_code + ",day,,," + n + ",qfq");
  if (!answer) {
    const FetchFailure& failure = answer.error();
    const char* prefix = failure.kind == FetchFailureKind::request ? "请求腾讯日K失败: " : "解析腾讯日K失败: ";
    return Result<std::vector<DailyBar>>::failure(prefix + failure.description);
  }
  std::vector<DailyBar> bars = read_tencent_bars(answer.value(), market_code);
  if (bars.empty()) return Result<std::vector<DailyBar>>::failure("未获取到股票日K数据: " + code);
  return bars;
}

}  // namespace ferrant::api
