#include "api/suggest.h"

#include <algorithm>
#include <iterator>

#include "api/json_read.h"
#include "api/quote_client.h"

namespace ferrant::api {

namespace {

// More than a search shows; the service itself answers a few dozen at most.
constexpr std::size_t kMaxSuggestions = 300;

// The service offers every kind of listing; only stocks can be watched. A row names its kind by
// `Classify` ("AStock"; "NEEQ" for 北交所 and 三板 alike; "Index", "OTCFUND", "Fund", ...) and
// `SecurityTypeName` ("沪A", "深A", "京A", "三板", "指数", "基金", ...). Rows that name neither
// are taken as stocks.
bool is_stock_row(JsonValue element) {
  const std::string classify = trim_unicode(read_text(element, "Classify"));
  const std::string type = trim_unicode(read_text(element, "SecurityTypeName"));
  static const char* const kStockTypes[] = {"沪A", "深A", "京A", "沪B", "深B", "科创板", "创业板"};
  const bool stock_type = std::any_of(std::begin(kStockTypes), std::end(kStockTypes),
                                      [&](const char* t) { return type == t; });
  if (classify == "NEEQ") return type == "京A";  // 北交所 stocks, not 三板 companies
  if (classify == "AStock" || classify == "BStock") return true;
  if (!classify.empty()) return false;
  return type.empty() || stock_type;
}

}  // namespace

// The suggest service's stock matches that the daily K-line service can also serve (ids "0." and "1.").
std::vector<StockItem> read_suggestions(const JsonDoc& answer) {
  std::vector<StockItem> kept;
  const std::optional<JsonArray> data = read_array(answer.root(), {"QuotationCodeTable", "Data"});
  if (!data) return kept;
  for (const JsonValue element : *data) {
    if (kept.size() == kMaxSuggestions) break;
    if (!is_stock_row(element)) continue;
    StockItem item;
    item.code = cap_text(trim_unicode(read_text(element, "Code")), kMaxCodeChars);
    item.name = fold_name(read_text(element, "Name"));
    const std::string id = trim_unicode(read_text(element, "QuoteID"));
    const bool known_market = id.size() >= 2 && (id.starts_with("0.") || id.starts_with("1."));
    if (!item.code.empty() && !item.name.empty() && known_market) kept.push_back(std::move(item));
  }
  return kept;
}

Result<std::vector<StockItem>> fetch_suggestions(const QuoteSettings& settings, std::string_view keyword,
                                                 std::uint64_t count) {
  const std::string url = settings.suggest_base + "/api/suggest/get?input=" + encode_query_value(keyword) +
                          "&type=14&token=" + settings.suggest_token + "&count=" + std::to_string(count);
  auto answer = build_quote_client(settings)->fetch_json(url);
  if (!answer) return Result<std::vector<StockItem>>::failure(answer.error().description);
  return read_suggestions(answer.value());
}

}  // namespace ferrant::api
