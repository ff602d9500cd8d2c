#pragma once
// One stock of a list (the market list, the search suggestions, the pick's universe).
#include <string>

#include <nlohmann/json.hpp>

namespace ferrant::api {

struct StockItem {
  std::string code;
  std::string name;
  double price = 0;
  double pct = 0;
  double amount = 0;
  double vol_ratio = 0;
};

void to_json(nlohmann::ordered_json& out, const StockItem& item);

}  // namespace ferrant::api
