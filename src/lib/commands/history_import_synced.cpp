#include "lib/commands/history_import_synced.h"

#include <algorithm>

#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"
#include "lib/commands/backend_access.h"

namespace ferrant::lib {

namespace {
// As many as one answer of the account service's history holds.
constexpr std::size_t kMaxRows = 1000;

bool valid_id(const std::string& id) {
  return !id.empty() && id.size() <= 128 &&
         std::all_of(id.begin(), id.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}
}  // namespace

std::vector<history::SyncedRow> decode_history_import_synced_args(const nlohmann::json& args) {
  const nlohmann::json* rows = ArgReader("history_import_synced", args).sequence("rows");
  std::vector<history::SyncedRow> out;
  if (!rows) return out;
  for (const auto& item : *rows) {
    if (out.size() == kMaxRows) break;
    if (!item.is_object()) continue;
    auto id = item.find("id");
    if (id == item.end() || !id->is_string() || !valid_id(id->get<std::string>())) continue;
    history::SyncedRow synced{id->get<std::string>(), history::row_from_page(item)};
    if (synced.row.code.empty()) continue;
    // The time the other machine gave: its detectTime is that machine's local time.
    if (auto at = item.find("at"); at != item.end() && at->is_number_integer() && at->get<std::int64_t>() > 0)
      synced.row.detect_at = at->get<std::int64_t>();
    out.push_back(std::move(synced));
  }
  return out;
}

nlohmann::ordered_json handle_history_import_synced(const nlohmann::json& args, CommandContext& ctx) {
  const std::vector<history::SyncedRow> rows = decode_history_import_synced_args(args);
  const std::string prefix = "导入其他设备的预警历史失败";
  auto imported = history_store(ctx, prefix).import_synced_rows(rows);
  if (!imported) throw CommandError(prefix + ": " + imported.error());
  return {{"stored", imported.value().stored}, {"duplicates", imported.value().duplicates}};
}

}  // namespace ferrant::lib
