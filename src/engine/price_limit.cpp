#include "engine/price_limit.h"

#include <cmath>
#include <cstdint>

namespace ferrant::engine {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::int64_t to_fen(double yuan) { return std::llround(yuan * 100.0); }

}  // namespace

int limit_percent(std::string_view code, std::string_view name) {
  // A new listing: "N" on its first day, "C" on the following days without a limit (N工商, C中芯).
  if (name.size() > 1 && (name[0] == 'N' || name[0] == 'C') && static_cast<unsigned char>(name[1]) >= 0x80) return 0;
  if (!code.empty() && (code[0] == '4' || code[0] == '8' || starts_with(code, "92"))) return 30;
  if (starts_with(code, "300") || starts_with(code, "301") || starts_with(code, "688") || starts_with(code, "689"))
    return 20;
  // The main boards' ST and *ST stocks have had the board's 10 % too since 2025-07-07 (5 % before).
  return 10;
}

std::optional<PriceLimits> price_limits(std::string_view code, std::string_view name, double prev_close) {
  const int percent = limit_percent(code, name);
  // Above a billion yuan (no stock comes near) the fen below would overflow: no limits then.
  if (percent == 0 || !(prev_close > 0) || !(prev_close < 1e9)) return std::nullopt;
  // In whole fen, so that 10.05 × 1.1 rounds as the exchange rounds it, not as binary floats do.
  const std::int64_t prev = to_fen(prev_close);
  const std::int64_t up = (prev * (100 + percent) + 50) / 100;
  const std::int64_t down = (prev * (100 - percent) + 50) / 100;
  return PriceLimits{static_cast<double>(up) / 100.0, static_cast<double>(down) / 100.0};
}

std::string_view limit_state(double price, const PriceLimits& limits) {
  if (!(price > 0) || !(price < 1e9)) return "";
  const std::int64_t fen = to_fen(price);
  if (fen >= to_fen(limits.up)) return "涨停";
  if (fen <= to_fen(limits.down)) return "跌停";
  return "";
}

}  // namespace ferrant::engine
