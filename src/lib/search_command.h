#pragma once
// The suggest service's part of search_stocks: which of its matches the search keeps.
#include <vector>

#include <nlohmann/json.hpp>

#include "api/market_list.h"

namespace ferrant::lib {

/// The stock rows at QuotationCodeTable.Data (not indices, funds or 三板 rows, by Classify and
/// SecurityTypeName) with a code, a name and a QuoteID starting "0." or "1.", code trimmed, name
/// folded (fold_name), in the service's order, at most 300; none when the path is missing or of
/// another type.
std::vector<api::StockItem> read_suggestions(const nlohmann::json& answer);

}  // namespace ferrant::lib
