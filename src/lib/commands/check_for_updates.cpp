// check_for_updates: whether the update server offers a newer version, with its log lines.
// The two update commands are the only ones that log.
#include "lib/commands/command_list.h"
#include "lib/commands/update_config.h"
#include "lib/logging.h"
#include "updater/update_records.h"
#include "updater/updater.h"

namespace ferrant::lib {

// Takes no arguments.
nlohmann::ordered_json handle_check_for_updates(const nlohmann::json&, CommandContext& ctx) {
  auto log = app_logger();
  log->info("正在检查应用更新...");
  auto built = updater::Updater::build(updater_config(ctx.settings));
  if (!built) {
    log->error("初始化更新器失败: {}", built.error());
    throw CommandError(built.error());
  }
  auto checked = built.value().check();
  if (!checked) {
    log->warn("检查更新请求失败 (可能无网络或暂无更新配置): {}", checked.error());
    throw CommandError(checked.error());
  }
  updater::UpdateCheckResult result;
  if (const auto& offered = checked.value()) {
    log->info("发现新版本: {} (当前: {})", offered->version, offered->current_version);
    result.available = true;
    result.current_version = offered->current_version;
    result.version = offered->version;
    if (offered->date) result.date = updater::format_release_date(*offered->date);
    result.body = offered->notes;
  } else {
    log->info("当前已是最新版本");
    result.current_version = app_version();
  }
  return result;
}

}  // namespace ferrant::lib
