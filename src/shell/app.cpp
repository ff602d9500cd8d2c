// ferrant: the desktop app. Start-up order: logging, process control, the command router, then
// the window with the embedded page; the process ends when the window closes.
#include <curl/curl.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/commands/update_config.h"
#include "lib/flags.h"
#include "lib/logging.h"
#include "lib/private_dir.h"
#include "lib/settings.h"
#include "shell/app_session.h"
#include "shell/shell.h"

namespace {

namespace lib = ferrant::lib;
namespace shell = ferrant::shell;

constexpr const char* kUsage =
    "usage: ferrant [--automation [--automation-script=FILE]]\n"
    "       ferrant --version | --help\n"
    "  --automation               lets WebKitWebDriver drive the window (also FERRANT_AUTOMATION=1)\n"
    "  --automation-script=FILE   with --automation: runs FILE in the page before its own scripts\n";

constexpr lib::FlagSpec kFlags[] = {
    {"automation", false}, {"automation-script", true}, {"version", false}, {"help", false}};

bool automation_requested(const lib::CommandLine& line) {
  if (line.flags.count("automation")) return true;
  const char* env = std::getenv("FERRANT_AUTOMATION");
  return env && std::strcmp(env, "1") == 0;
}

// Only with --automation: --automation-script=FILE runs a driven test's own script in the page
// right after the bridge, before any page script (e.g. a faster clock for the page's long timers).
// "" when the option is absent; nullopt when the file cannot be read.
std::optional<std::string> automation_script(const lib::CommandLine& line) {
  auto option = line.flags.find("automation-script");
  if (option == line.flags.end()) return "";
  std::ifstream file(option->second, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The executable's path, read at start: after an update has replaced the file, a restart must run
// the new file, which /proc/self/exe (the old, replaced one) would not.
std::string own_executable() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "/proc/self/exe";
  return std::string(path, static_cast<std::size_t>(n));
}

// Process control: quit and restart, for the updater.
struct ProcessControl {
  std::string executable;
  std::atomic<bool> restart_requested{false};
};

// The web view's helper processes are this process's children; ended and reaped before an exec,
// they would otherwise stay as zombies of the new image, which does not know them.
void end_child_processes() {
  std::vector<pid_t> children;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* task = readdir(tasks)) {
      if (task->d_name[0] == '.') continue;
      std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
      for (pid_t pid; list >> pid;) children.push_back(pid);
    }
    closedir(tasks);
  }
  for (pid_t pid : children) kill(pid, SIGTERM);
  for (pid_t pid : children) {
    for (int tries = 0; tries < 40 && waitpid(pid, nullptr, WNOHANG) == 0; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  lib::CommandLine line = lib::parse_command_line(argc, argv, kFlags);
  if (std::optional<int> rc = shell::answer_without_window(line, kUsage)) return *rc;
  bool automation = automation_requested(line);
  std::optional<std::string> test_script = automation ? automation_script(line) : "";
  if (!test_script)
    return lib::usage_error(lib::kProgramName, "cannot read --automation-script=" + line.flags["automation-script"], kUsage);

  // The data folder holds the login token; it and everything the app and its web processes
  // write into it are the user's alone.
  unsigned user_umask = lib::create_files_private();
  lib::Settings settings = lib::load_settings();
  std::string private_error = lib::make_private_dir(settings.data_dir);
  if (!private_error.empty()) std::fprintf(stderr, "ferrant: %s\n", private_error.c_str());
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto logger = lib::init_logging(settings.log_dir());
  lib::remove_update_leftovers(settings);

  ProcessControl process{own_executable(), {}};

  shell::ShellConfig config = shell::app_shell_config(settings, automation, *test_script);
  config.user_umask = user_umask;

  std::string error;
  std::unique_ptr<shell::Shell> ui = shell::create_shell(config, error);
  if (!ui) {
    std::fprintf(stderr, "ferrant: fatal start-up error: %s\n", error.c_str());
    return 1;
  }
  int rc = shell::run_app_window(*ui, settings, automation, [&process] { process.restart_requested = true; });
  logger->flush();
  std::fflush(nullptr);
  if (process.restart_requested) {
    end_child_processes();
    execv(process.executable.c_str(), argv);
    std::fprintf(stderr, "ferrant: restart failed: %s\n", std::strerror(errno));
    rc = 1;
  }
  // Calls still running answer a window that is gone; their results are dropped with the process
  // rather than waited for, since no command holds user data.
  std::_Exit(rc);
}
