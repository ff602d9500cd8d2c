#include "api/stock_code.h"

namespace ferrant::api {

bool is_stock_code(std::string_view code) {
  if (code.size() != 6) return false;
  for (char c : code)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string market_prefix(std::string_view code) {
  if (code.empty()) return "sz";
  if (code.starts_with("92")) return "bj";  // 北交所 codes since 2024
  switch (code.front()) {
    case '4': case '8': return "bj";
    case '5': case '6': case '9': return "sh";
    default: return "sz";
  }
}

std::string east_money_secid(std::string_view code) {
  // 北交所 codes since 2024 begin with 92; the other codes beginning with 9 (900: B shares) are Shanghai's.
  const bool shanghai = !code.empty() && (code.front() == '5' || code.front() == '6' || code.front() == '9') &&
                        !code.starts_with("92");
  return (shanghai ? "1." : "0.") + std::string(code);
}

}  // namespace ferrant::api
