// install_latest_update: download, verify and install the offered update, with its log lines
// and "update-progress" events, then restart.
#include "lib/commands/command_list.h"
#include "lib/commands/update_config.h"
#include "lib/logging.h"
#include "updater/update_records.h"
#include "updater/updater.h"

namespace ferrant::lib {

// Takes no arguments.
nlohmann::ordered_json handle_install_latest_update(const nlohmann::json&, CommandContext& ctx) {
  auto log = app_logger();
  log->info("开始下载并安装最新版本...");
  auto built = updater::Updater::build(updater_config(ctx.settings));
  if (!built) throw CommandError(built.error());
  const updater::Updater& up = built.value();
  auto checked = up.check();
  if (!checked) throw CommandError(checked.error());
  if (!checked.value()) {
    log->warn("未检测到可用的更新包");
    return nullptr;
  }

  std::uint64_t downloaded = 0;  // over this whole call, all chunks together
  auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> total) {
    downloaded += length;
    if (ctx.emit) ctx.emit("update-progress", updater::make_progress(downloaded, total));
  };
  auto on_finished = [&] { log->info("更新包下载完毕，准备执行解密与覆盖安装..."); };
  if (auto installed = up.download_and_install(*checked.value(), on_chunk, on_finished); !installed) {
    log->error("下载安装更新失败: {}", installed.error());
    throw CommandError(installed.error());
  }
  log->info("更新完成，正在重启应用...");
  log->flush();
  // The shell's restart ends this process; it returns only where there is no process control
  // (the command runner, tests), and then the call answers null.
  if (ctx.restart) ctx.restart();
  return nullptr;
}

}  // namespace ferrant::lib
