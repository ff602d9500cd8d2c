// check_for_updates and install_latest_update: the self-updater's steps, their log lines and the
// "update-progress" events. Only these two commands log.
#include "lib/command.h"
#include "lib/logging.h"
#include "updater/update_records.h"
#include "updater/updater.h"

namespace ferrant::lib {

namespace {

updater::UpdaterConfig updater_config(const Settings& settings) {
  updater::UpdaterConfig config;
  config.endpoint = settings.update_endpoint;
  config.pubkey = settings.update_pubkey;
  config.current_version = app_version();
  config.install_target = settings.update_target;
  config.user_agent = std::string(kProgramName) + "/" + app_version();
  return config;
}

}  // namespace

nlohmann::ordered_json check_for_updates(CommandContext& ctx) {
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

nlohmann::ordered_json install_latest_update(CommandContext& ctx) {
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
