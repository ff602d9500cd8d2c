#pragma once
// A-share stock codes: which exchange a code belongs to, as each quote service writes it.
#include <string>
#include <string_view>

namespace ferrant::api {

/// Whether the code is six ASCII digits, the only codes that reach a request's address.
bool is_stock_code(std::string_view code);

/// "sh", "sz" or "bj" from the code's first byte ("bj" also for 92...); the code is not validated.
std::string market_prefix(std::string_view code);

/// "1.{code}" for codes starting with 5, 6 or 9 but not 92; "0.{code}" otherwise (the empty code
/// and 北交所's 92 codes included).
std::string east_money_secid(std::string_view code);

}  // namespace ferrant::api
