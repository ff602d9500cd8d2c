#pragma once
// East Money's list of A-share stocks by traded amount, and the StockItem record.
#include <cstddef>
#include <cstdint>
#include <optional>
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

/// One answer of the market list.
struct MarketPage {
  std::vector<StockItem> rows;      // the usable rows, in the service's order
  std::size_t listed = 0;           // the elements of data.diff, usable or not
  std::optional<std::uint64_t> total;  // data.total: how many rows the whole list has
};

/// The rows in the service's order, or "请求市场列表失败: ..." / "解析市场列表JSON失败: ...". Up to 100
/// rows it is one request with pz = count, as the service decides; beyond, the service answers
/// 100 rows a page, so pages pn = 1, 2, ... of 100 are fetched one after another until `count`
/// rows are there (the list is cut to `count`), a page comes back short or `total` is reached.
Result<std::vector<StockItem>> fetch_market_list(const QuoteSettings& settings, std::uint64_t count);

/// The page in a market-list answer's body (data.diff; no rows when that path is missing or of
/// another type; at most 1000 rows), or the JSON reader's description when the body is not JSON.
Result<MarketPage> read_market_answer(std::string_view body);

/// Rows whose folded (fold_name), lower-cased name, or else lower-cased code, contains the folded,
/// lower-cased keyword; at most `limit`. Σ lower-cases by Unicode's final-sigma rule.
std::vector<StockItem> filter_market_rows(const std::vector<StockItem>& rows, std::string_view keyword,
                                          std::uint64_t limit);

}  // namespace ferrant::api
