#pragma once
// One stock's quote as the page shows it: the service's figures, the board's price limits and the
// quote's own China date and time.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/batch_quotes.h"

namespace ferrant::engine {

struct QuoteRecord {
  std::string code;
  std::string name;
  double price;          // the figures are NaN when the service has none (written as null)
  double prev_close;
  double change;
  double change_pct;
  double open;
  double high;
  double low;
  double volume;         // 手
  double amount;         // yuan
  double turnover_rate;  // %
  double vol_ratio;      // the market's 量比
  double speed;          // 涨速, %
  std::optional<double> limit_up;
  std::optional<double> limit_down;
  std::string limit_state;  // "涨停", "跌停" or ""
  std::string date;         // "2026-01-05", "" when the service gave no time
  std::string time;         // "10:31:05"
};

/// The record of a service row; limits from the code, name and previous close. Never fails.
QuoteRecord make_quote_record(const api::BatchQuote& quote);

/// Keys in declaration order; unknown figures and absent limits as null.
void to_json(nlohmann::ordered_json& out, const QuoteRecord& r);

}  // namespace ferrant::engine
