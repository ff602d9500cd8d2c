#pragma once
// East Money's suggest service: the stocks whose code or name matches a keyword.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/quote_settings.h"
#include "api/result.h"
#include "api/stock_item.h"

namespace ferrant::api {

class JsonDoc;  // api/json_read.h

/// The stock rows at QuotationCodeTable.Data (not indices, funds or 三板 rows, by Classify and
/// SecurityTypeName) with a code, a name and a QuoteID starting "0." or "1.", code trimmed, name
/// folded (fold_name), 0 in the figures, in the service's order, at most 300; none when the path
/// is missing or of another type.
std::vector<StockItem> read_suggestions(const JsonDoc& answer);

/// The service's stock matches for the keyword (sent encoded, count as given), or the request's
/// or the body's description when the service cannot be read.
Result<std::vector<StockItem>> fetch_suggestions(const QuoteSettings& settings, std::string_view keyword,
                                                 std::uint64_t count);

}  // namespace ferrant::api
