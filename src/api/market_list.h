#pragma once
// East Money's list of A-share stocks by traded amount.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/quote_settings.h"
#include "api/result.h"
#include "api/stock_item.h"

namespace ferrant::api {

/// One kind of market-list request: the sort field (largest first when descending), the boards of
/// the `fs` filter and the fields asked for, each sent as it stands.
struct ListRequest {
  std::string fid = "f6";
  bool descending = true;
  std::string boards = "m:0+t:6,m:0+t:80,m:1+t:2,m:1+t:23";
  std::string fields = "f12,f14,f2,f3,f6,f8";
};

class QuoteClient;

/// The body of page `pn` (`pz` rows) of the request, or "请求市场列表失败: ..." (no answer) /
/// "解析市场列表JSON失败: ..." (an answer that broke off).
Result<std::string> fetch_list_body(QuoteClient& client, const QuoteSettings& settings, const ListRequest& request,
                                    std::uint64_t pn, std::uint64_t pz);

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
