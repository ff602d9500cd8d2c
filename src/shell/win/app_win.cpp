// ferrant.exe: the desktop app on Windows. Start-up order as on Linux: logging, the command router,
// then the window with the embedded page; the process ends when the window closes, and starts
// itself anew when an installed update asks for a restart.
#include <windows.h>

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/commands/update_config.h"
#include "lib/flags.h"
#include "lib/logging.h"
#include "lib/private_dir.h"
#include "lib/settings.h"
#include "shell/app_session.h"
#include "shell/shell.h"
#include "shell/win/com.h"
#include "updater/relaunch.h"

namespace {

namespace lib = ferrant::lib;
namespace shell = ferrant::shell;

constexpr const char* kUsage =
    "usage: ferrant [--no-dialogs]\n"
    "       ferrant --version | --help\n"
    "  --no-dialogs   a start-up error goes to the standard error stream only, without a message box\n";

constexpr lib::FlagSpec kFlags[] = {{"no-dialogs", false}, {"version", false}, {"help", false}};

// The executable's path, read at start: an update renames the running file aside and moves the
// new one in under this name, which the restart runs.
std::filesystem::path own_executable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  lib::CommandLine line = lib::parse_command_line(argc, argv, kFlags);
  if (std::optional<int> rc = shell::answer_without_window(line, kUsage)) return *rc;
  bool dialogs = line.flags.count("no-dialogs") == 0;
  auto report = [dialogs](const std::string& message) {
    std::fprintf(stderr, "ferrant: %s\n", message.c_str());
    std::fflush(stderr);
    if (dialogs)
      MessageBoxW(nullptr, ferrant::shell::win::wide(message).c_str(), ferrant::shell::win::wide(lib::kProductName).c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  };

  // The data folder holds the login token: an access list of the user's own.
  lib::Settings settings = lib::load_settings();
  std::string private_error = lib::make_private_dir(settings.data_dir);
  if (!private_error.empty()) std::fprintf(stderr, "ferrant: %s\n", private_error.c_str());
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto logger = lib::init_logging(settings.log_dir());
  lib::remove_update_leftovers(settings);
  std::filesystem::path executable = own_executable();

  shell::ShellConfig config = shell::app_shell_config(settings, false, "");
  config.report_fatal = report;
  std::string error;
  std::unique_ptr<shell::Shell> ui = shell::create_shell(config, error);
  if (!ui) {
    logger->error("shell: {}", error);
    logger->flush();
    report(error);
    std::_Exit(1);
  }
  std::atomic<bool> restart{false};
  int rc = shell::run_app_window(*ui, settings, false, [&restart] { restart = true; });

  logger->flush();
  std::fflush(nullptr);
  if (restart) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto started = ferrant::updater::relaunch(executable, args);
    if (!started) {
      logger->error("restart failed: {}", started.error());
      logger->flush();
      rc = 1;
    }
  }
  // Calls still running answer a window that is gone; their results are dropped with the process
  // rather than waited for, since no command holds user data.
  std::_Exit(rc);
}
