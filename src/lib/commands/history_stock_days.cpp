#include "lib/commands/history_stock_days.h"

#include <algorithm>

#include "api/china_time.h"
#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"
#include "lib/commands/backend_access.h"

namespace ferrant::lib {

HistoryStockDaysArgs decode_history_stock_days_args(const nlohmann::json& args) {
  ArgReader r("history_stock_days", args);
  HistoryStockDaysArgs a;
  a.code = r.required_text("code");
  a.days = static_cast<unsigned>(std::clamp<std::uint64_t>(r.unsigned_int("days").value_or(30), 1, 366));
  return a;
}

nlohmann::ordered_json handle_history_stock_days(const nlohmann::json& args, CommandContext& ctx) {
  const auto [code, days] = decode_history_stock_days_args(args);
  const std::int64_t now = api::unix_ms_now();
  const std::string prefix = "读取预警历史失败";
  auto counted = history_store(ctx, prefix).stock_days(code, now, days);
  if (!counted) throw CommandError(prefix + ": " + counted.error());
  nlohmann::ordered_json out;
  out["code"] = code;
  out["days"] = nlohmann::ordered_json::array();
  for (const auto& d : counted.value())
    out["days"].push_back({{"date", d.date}, {"l1", d.l1}, {"l2", d.l2}, {"l3", d.l3}});
  return out;
}

}  // namespace ferrant::lib
