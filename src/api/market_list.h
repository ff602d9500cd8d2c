#pragma once
// East Money's list of A-share stocks by traded amount, and the StockItem record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/quote_settings.h"
#include "api/result.h"

namespace ferrant::api {

struct StockItem {
  std::string code;
  std::string name;
  double price = 0;
  double pct = 0;
  double amount = 0;
  double vol_ratio = 0;
};

void to_json(nlohmann::ordered_json& out, const StockItem& item);

/// The first `count` rows in the service's order, or "请求市场列表失败: ..." / "解析市场列表JSON失败: ...".
Result<std::vector<StockItem>> fetch_market_list(const QuoteSettings& settings, std::uint64_t count);

/// The rows of a market-list answer's body (data.diff; none when that path is missing or of another
/// type), or the JSON reader's description when the body is not JSON.
Result<std::vector<StockItem>> read_market_answer(std::string_view body);

/// Rows whose folded (fold_name), lower-cased name, or else lower-cased code, contains the folded,
/// lower-cased keyword; at most `limit`. Σ lower-cases by Unicode's final-sigma rule.
std::vector<StockItem> filter_market_rows(const std::vector<StockItem>& rows, std::string_view keyword,
                                          std::uint64_t limit);

}  // namespace ferrant::api
