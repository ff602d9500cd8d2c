#include "shell/app_session.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include "lib/backend_services.h"
#include "lib/command_router.h"
#include "lib/json_text.h"
#include "lib/task_pool.h"
#include "shell/bridge.h"

namespace ferrant::shell {

namespace {

// Only with --automation, for driven tests: automation_emit sends an event down the same path as
// the updater's and answers with the payload it sent (so arbitrary data also comes back as a
// result); automation_restart restarts the app as an installed update does.
constexpr const char* kAutomationEmit = "automation_emit";
constexpr const char* kAutomationRestart = "automation_restart";
// The page asks whether it may show desktop notifications: {"again": bool} → "granted", "denied"
// or "undecided".
constexpr const char* kAskNotifications = "ask_notifications";

void route(Shell& ui, const CommandCall& call, lib::CommandContext ctx, bool automation) {
  if (automation && call.command == kAutomationEmit) {
    auto event = call.args.find("event");
    if (event == call.args.end() || !event->is_string()) {
      ui.answer(call.id, false, "automation_emit needs a text `event`");
      return;
    }
    nlohmann::ordered_json payload = call.args.value("payload", nlohmann::ordered_json());
    ctx.emit(event->get<std::string>(), payload);
    ui.answer(call.id, true, lib::to_json_text(payload));
    return;
  }
  if (automation && call.command == kAutomationRestart) {
    ctx.restart();
    return;
  }
  // The notification question is the window's own (a dialog over it), not a backend command.
  if (call.command == kAskNotifications) {
    auto again = call.args.find("again");
    const std::string choice = ui.ask_notifications(again != call.args.end() && again->is_boolean() && again->get<bool>());
    ui.answer(call.id, true, nlohmann::json(choice).dump());
    return;
  }
  lib::CommandAnswer answer = lib::run_command(call.command, call.args, ctx);
  ui.answer(call.id, answer.ok(), answer.text);
}

}  // namespace

std::optional<int> answer_without_window(const lib::CommandLine& line, const char* usage) {
  std::string error = line.error;
  if (error.empty() && !line.words.empty()) error = "unexpected argument " + line.words.front();
  if (!error.empty()) return lib::usage_error(lib::kProgramName, error, usage);
  if (line.flags.count("help")) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (line.flags.count("version")) {
    std::printf("%s\n", lib::version_text().c_str());
    return 0;
  }
  return std::nullopt;
}

ShellConfig app_shell_config(const lib::Settings& settings, bool automation, const std::string& test_script) {
  ShellConfig config;
  config.app_id = lib::kAppIdentifier;
  config.app_name = lib::kProductName;
  config.app_version = lib::app_version();
  config.window.title = lib::kProductName;
  config.data_dir = settings.data_dir;
  config.init_script = bridge_script(settings.auth_base);
  if (automation) config.init_script += "\n;" + test_script;
  config.automation = automation;
  return config;
}

int run_app_window(Shell& ui, const lib::Settings& settings, bool automation, std::function<void()> on_restart) {
  // Commands wait on the network, so several run at once: the monitor's scans beside a search.
  // Pushes have workers of their own: a phone bot that never answers holds none of these. The
  // pool and the context are never freed:
  // calls still running when the window closes answer a window that is gone, and the caller ends
  // the process without waiting for them (no command holds user data).
  auto& pool = *new lib::TaskPool(8);
  auto& ctx = *new lib::CommandContext{};
  ctx.settings = settings;
  lib::start_backend_services(ctx);
  if (!automation)
    ctx.choose_save_path = [&ui](const std::string& name, const std::string& folder) {
      return ui.choose_save_path(name, folder);
    };
  ctx.emit = [&ui](const std::string& event, const nlohmann::ordered_json& payload) {
    ui.emit(event, lib::to_json_text(payload));
  };
  ctx.restart = [&ui, on_restart = std::move(on_restart)] {
    on_restart();
    ui.quit();
  };
  int rc = ui.run([&ui, &pool, &ctx, automation](CommandCall call) {
    pool.submit([&ui, &ctx, automation, call = std::move(call)] { route(ui, call, ctx, automation); });
  });
  // Alerts still on their way get a moment; what cannot go is named in the log.
  if (ctx.push) ctx.push->stop(std::chrono::seconds(5));
  return rc;
}

}  // namespace ferrant::shell
