// Placeholder until the market-data readers land: every fetch fails with its own prefix.
#include "api/daily_bars.h"
#include "api/market_list.h"
#include "api/minute_bars.h"

namespace ferrant::api {

void to_json(nlohmann::ordered_json& out, const StockItem& item) {
  out = nlohmann::ordered_json{{"code", item.code}, {"name", item.name}, {"price", item.price},
                               {"pct", item.pct},   {"amount", item.amount}, {"vol_ratio", item.vol_ratio}};
}
Result<std::vector<StockItem>> fetch_market_list(const QuoteSettings&, std::uint64_t) {
  return Result<std::vector<StockItem>>::failure("请求市场列表失败: not yet available");
}
std::vector<StockItem> filter_market_rows(const std::vector<StockItem>&, std::string_view, std::uint64_t) {
  return {};
}
std::string east_money_secid(std::string_view code) { return std::string("0.") + std::string(code); }
Result<std::vector<DailyBar>> fetch_daily_bars(const QuoteSettings&, const std::string&, std::uint64_t) {
  return Result<std::vector<DailyBar>>::failure("请求日K失败: not yet available");
}
std::string market_prefix(std::string_view) { return "sz"; }
Result<std::vector<MinuteBar>> fetch_minute_bars(const QuoteSettings&, const std::string&) {
  return Result<std::vector<MinuteBar>>::failure("请求腾讯分时失败: not yet available");
}

}  // namespace ferrant::api
