#include "api/stock_item.h"

namespace ferrant::api {

void to_json(nlohmann::ordered_json& out, const StockItem& item) {
  out = nlohmann::ordered_json{{"code", item.code},     {"name", item.name},     {"price", item.price},
                               {"pct", item.pct},       {"amount", item.amount}, {"vol_ratio", item.vol_ratio}};
}

}  // namespace ferrant::api
