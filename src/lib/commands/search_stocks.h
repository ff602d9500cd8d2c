#pragma once
// search_stocks: the suggest service's matches, else the market list filtered by the keyword.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/command_context.h"

namespace ferrant::lib {

struct SearchArgs {
  std::string keyword;
  std::uint64_t limit = 20;
};

/// keyword (required), limit; a mismatch throws ArgumentError.
SearchArgs decode_search_stocks_args(const nlohmann::json& args);

/// At most `limit` matches; throws CommandError when the market-list fallback fails.
nlohmann::ordered_json search_stocks(const SearchArgs& args, CommandContext& ctx);

}  // namespace ferrant::lib
