#include "api/daily_bars.h"

#include <algorithm>

#include "api/json_read.h"
#include "api/quote_client.h"
#include "api/stock_code.h"

namespace ferrant::api {

namespace {

// Every comma splits, so "a,,b" has three pieces.
std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',', start)) {
    pieces.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// A year is about 250 bars and callers ask for at most 260: of a longer answer the newest are kept.
constexpr std::size_t kMaxBars = 1000;
// A date is written as 2024-05-17; a longer text is cut.
constexpr std::size_t kMaxDateChars = 32;

void keep_newest(std::vector<DailyBar>& bars) {
  if (bars.size() > kMaxBars) bars.erase(bars.begin(), bars.end() - static_cast<std::ptrdiff_t>(kMaxBars));
}

double read_number_text(const nlohmann::json& value) {
  return value.is_string() ? parse_decimal(value.get_ref<const std::string&>()) : 0.0;
}

}  // namespace

// Both services write a bar as date, open, close, high, low, volume (close before high).
std::vector<DailyBar> read_east_money_bars(const nlohmann::json& answer) {
  std::vector<DailyBar> bars;
  const nlohmann::json* klines = read_array(answer, {"data", "klines"});
  if (!klines) return bars;
  bars.reserve(std::min(klines->size(), kMaxBars));
  for (const nlohmann::json& line : *klines) {
    if (!line.is_string()) continue;
    const std::vector<std::string_view> f = split_commas(line.get_ref<const std::string&>());
    if (f.size() < 6) continue;
    bars.push_back(DailyBar{cap_text(f[0], kMaxDateChars), parse_decimal(f[1]), parse_decimal(f[3]),
                            parse_decimal(f[4]), parse_decimal(f[2]), parse_decimal(f[5])});
  }
  keep_newest(bars);
  return bars;
}

std::vector<DailyBar> read_tencent_bars(const nlohmann::json& answer, const std::string& market_code) {
  std::vector<DailyBar> bars;
  // Without adjustments to apply (new listings, some indices) the service writes `day` instead.
  const nlohmann::json* days = read_array(answer, {"data", market_code, "qfqday"});
  if (!days) days = read_array(answer, {"data", market_code, "day"});
  if (!days) return bars;
  bars.reserve(std::min(days->size(), kMaxBars));
  for (const nlohmann::json& day : *days) {
    if (!day.is_array() || day.size() <= 5) continue;
    std::string date = day[0].is_string() ? cap_text(day[0].get_ref<const std::string&>(), kMaxDateChars) : std::string();
    bars.push_back(DailyBar{std::move(date), read_number_text(day[1]), read_number_text(day[3]),
                            read_number_text(day[4]), read_number_text(day[2]), read_number_text(day[5])});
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
