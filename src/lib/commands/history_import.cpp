#include "lib/commands/history_import.h"

#include "api/or_null.h"
#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"
#include "lib/commands/backend_access.h"

namespace ferrant::lib {

namespace {
// The page keeps 200 rows; anything far beyond that is not the page's history.
constexpr std::size_t kMaxRows = 1000;
}  // namespace

std::vector<history::AlertRow> decode_history_import_args(const nlohmann::json& args) {
  const nlohmann::json* rows = ArgReader("history_import", args).sequence("rows");
  std::vector<history::AlertRow> page_rows;
  if (rows)
    for (const auto& item : *rows) {
      if (page_rows.size() == kMaxRows) break;
      history::AlertRow row = history::row_from_page(item);
      if (!row.code.empty()) page_rows.push_back(std::move(row));  // a row without its code is no alert
    }
  return page_rows;
}

nlohmann::ordered_json handle_history_import(const nlohmann::json& args, CommandContext& ctx) {
  const std::vector<history::AlertRow> page_rows = decode_history_import_args(args);
  const std::string prefix = "导入预警历史失败";
  auto imported = history_store(ctx, prefix).import_page_rows(page_rows);
  if (!imported) throw CommandError(prefix + ": " + imported.error());
  nlohmann::ordered_json out;
  out["imported"] = api::or_null(imported.value());
  return out;
}

}  // namespace ferrant::lib
