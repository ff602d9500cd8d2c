#pragma once
// search_stocks: the suggest service's matches, else the market list filtered by the keyword.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/market_list.h"
#include "lib/command_context.h"

namespace ferrant::lib {

struct SearchArgs {
  std::string keyword;
  std::uint64_t limit = 20;
};

/// keyword (required), limit; a mismatch throws ArgumentError.
SearchArgs decode_search_args(const nlohmann::json& args);

/// At most `limit` matches; throws CommandError when the market-list fallback fails.
nlohmann::ordered_json search_stocks(const SearchArgs& args, CommandContext& ctx);

/// The matches at QuotationCodeTable.Data with a code, a name and a QuoteID starting "0." or "1.",
/// code and name trimmed, in the service's order; none when the path is missing or of another type.
std::vector<api::StockItem> read_suggestions(const nlohmann::json& answer);

}  // namespace ferrant::lib
