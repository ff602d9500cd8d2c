#pragma once
// history_stock_days: one stock's alerts per China day by level, for the last `days` days.
#include <string>

#include <nlohmann/json.hpp>

namespace ferrant::lib {

struct HistoryStockDaysArgs {
  std::string code;
  unsigned days = 30;
};

/// code (required), days (1 to 366, 30 when absent); a mismatch throws ArgumentError.
HistoryStockDaysArgs decode_history_stock_days_args(const nlohmann::json& args);

}  // namespace ferrant::lib
