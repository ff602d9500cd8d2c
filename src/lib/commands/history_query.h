#pragma once
// history_query: one page of the lasting history, newest first, by stock, dates and level.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "history/history_store.h"

namespace ferrant::lib {

struct HistoryQueryArgs {
  history::HistoryFilter filter;  // limit and offset set for the page
  std::uint64_t page = 1;
  std::uint64_t page_size = 50;
};

/// The filter's keys (history_filter.h), page (from 1) and pageSize (1 to 500, 50 when absent); a
/// mismatch throws ArgumentError.
HistoryQueryArgs decode_history_query_args(const nlohmann::json& args);

}  // namespace ferrant::lib
