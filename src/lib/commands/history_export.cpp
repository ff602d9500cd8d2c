#include "lib/commands/history_export.h"

#include <cctype>

#include "api/china_time.h"
#include "lib/commands/command_list.h"
#include "lib/commands/history_filter.h"
#include "lib/commands/backend_access.h"
#include "lib/user_folders.h"

namespace ferrant::lib {

namespace {

// "预警历史-600519-20260105-103200.csv" (China time; the code only when the export is for one stock).
std::string file_name(const history::HistoryFilter& f) {
  const std::int64_t now = api::unix_ms_now();
  std::string stamp = history::china_time(now);  // "YYYY-MM-DD HH:MM:SS"
  std::string compact;
  for (char c : stamp)
    if (c >= '0' && c <= '9') compact += c;
  compact.insert(8, "-");
  bool plain_code = !f.code.empty() && f.code.size() <= 12;
  for (char c : f.code) plain_code = plain_code && std::isalnum(static_cast<unsigned char>(c));
  return "预警历史-" + (plain_code ? f.code + "-" : std::string()) + compact + ".csv";
}

}  // namespace

history::HistoryFilter decode_history_export_args(const nlohmann::json& args) {
  history::HistoryFilter f = decode_history_filter("history_export", args);
  f.limit = 0;
  return f;
}

nlohmann::ordered_json handle_history_export(const nlohmann::json& args, CommandContext& ctx) {
  const history::HistoryFilter f = decode_history_export_args(args);
  const std::string prefix = "导出预警历史失败";
  history::HistoryStore& store = history_store(ctx, prefix);
  const std::string folder = user_folder(UserFolder::downloads, process_environment());
  std::string path;
  if (ctx.choose_save_path) {
    path = ctx.choose_save_path(file_name(f), folder);
    if (path.empty()) return {{"path", nullptr}, {"rows", 0}};  // the user cancelled
  } else {
    path = api::utf8_text(api::utf8_path(folder) / api::utf8_path(file_name(f)));
  }
  auto written = store.export_csv(f, path);
  if (!written) throw CommandError(prefix + ": " + written.error());
  return {{"path", path}, {"rows", written.value()}};
}

}  // namespace ferrant::lib
