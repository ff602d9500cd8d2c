#pragma once
// The exchanges' daily price limits (涨跌停) of A-share stocks, by board and special treatment.
#include <optional>
#include <string_view>

namespace ferrant::engine {

struct PriceLimits {
  double up = 0;    // 涨停价, yuan
  double down = 0;  // 跌停价, yuan
};

/// The limit in percent of the previous close: 10 on the main boards (their ST stocks too), 20 on
/// ChiNext (300/301) and STAR (688/689), 30 on the Beijing exchange (4xx, 8xx, 92x); 0 (no limit)
/// for a new listing's first days, whose names start with "N" or "C".
int limit_percent(std::string_view code, std::string_view name);

/// Both limit prices, rounded half up to the fen as the exchanges do; nullopt without a limit or
/// without a positive previous close.
std::optional<PriceLimits> price_limits(std::string_view code, std::string_view name, double prev_close);

/// "涨停" when the price reaches the upper limit, "跌停" at the lower one, else "" (also for a price
/// that is not above 0).
std::string_view limit_state(double price, const PriceLimits& limits);

}  // namespace ferrant::engine
