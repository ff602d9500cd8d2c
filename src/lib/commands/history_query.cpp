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

JsonText handle_history_query(const nlohmann::json& args, CommandContext& ctx) {
  const HistoryQueryArgs q = decode_history_query_args(args);
  const std::string prefix = "读取预警历史失败";
  history::HistoryStore& store = history_store(ctx, prefix);
  auto found = store.query(q.filter);
  if (!found) throw CommandError(prefix + ": " + found.error());
  JsonText out;
  api::JsonWriter w(out.text);
  w.reserve(256 * found.value().rows.size() + 64);  // about 200 bytes a row
  w.begin_object();
  w.key("total").unsigned_integer(found.value().total);
  w.key("page").unsigned_integer(q.page);
  w.key("page_size").unsigned_integer(q.page_size);
  w.key("rows").begin_array();
  for (const history::AlertRow& row : found.value().rows) history::write_json(w, row);
  w.end_array();
  // A damaged file set aside is told once, with the first page read after it.
  if (std::string notice = store.take_notice(); !notice.empty()) w.key("notice").text(notice);
  w.end_object();
  return out;
}

}  // namespace ferrant::lib
