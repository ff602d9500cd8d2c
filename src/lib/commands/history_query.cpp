#include "lib/commands/history_query.h"

#include <algorithm>

#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"
#include "lib/commands/history_filter.h"
#include "lib/commands/backend_access.h"

namespace ferrant::lib {

namespace {
constexpr std::uint64_t kDefaultPageSize = 50;
constexpr std::uint64_t kMaxPageSize = 500;
}  // namespace

HistoryQueryArgs decode_history_query_args(const nlohmann::json& args) {
  HistoryQueryArgs q;
  q.filter = decode_history_filter("history_query", args);
  ArgReader r("history_query", args);
  q.page = std::max<std::uint64_t>(1, r.unsigned_int("page").value_or(1));
  q.page_size = std::clamp<std::uint64_t>(r.unsigned_int("pageSize").value_or(kDefaultPageSize), 1, kMaxPageSize);
  q.filter.limit = q.page_size;
  q.filter.offset = (q.page - 1) * q.page_size;
  return q;
}

nlohmann::ordered_json handle_history_query(const nlohmann::json& args, CommandContext& ctx) {
  const HistoryQueryArgs q = decode_history_query_args(args);
  const std::string prefix = "读取预警历史失败";
  auto found = history_store(ctx, prefix).query(q.filter);
  if (!found) throw CommandError(prefix + ": " + found.error());
  nlohmann::ordered_json out;
  out["total"] = found.value().total;
  out["page"] = q.page;
  out["page_size"] = q.page_size;
  out["rows"] = nlohmann::ordered_json::array();
  for (const auto& row : found.value().rows) out["rows"].push_back(row);
  return out;
}

}  // namespace ferrant::lib
