// history_query: one page of the lasting history, newest first, by stock, dates and level.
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

nlohmann::ordered_json handle_history_query(const nlohmann::json& args, CommandContext& ctx) {
  history::HistoryFilter f = decode_history_filter("history_query", args);
  ArgReader r("history_query", args);
  const std::uint64_t page = std::max<std::uint64_t>(1, r.unsigned_int("page").value_or(1));
  const std::uint64_t size = std::clamp<std::uint64_t>(r.unsigned_int("pageSize").value_or(kDefaultPageSize), 1, kMaxPageSize);
  f.limit = size;
  f.offset = (page - 1) * size;
  const std::string prefix = "读取预警历史失败";
  auto found = history_store(ctx, prefix).query(f);
  if (!found) throw CommandError(prefix + ": " + found.error());
  nlohmann::ordered_json out;
  out["total"] = found.value().total;
  out["page"] = page;
  out["page_size"] = size;
  out["rows"] = nlohmann::ordered_json::array();
  for (const auto& row : found.value().rows) out["rows"].push_back(row);
  return out;
}

}  // namespace ferrant::lib
