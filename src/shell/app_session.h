#pragma once
// What the desktop app does between its start-up and its end, the same on every platform: the
// window's configuration, the backend services, and every call from the page run by the command
// router on a pool of workers (off the UI thread), its answer handed back to the shell.
#include <functional>
#include <optional>
#include <string>

#include "lib/flags.h"
#include "lib/settings.h"
#include "shell/shell.h"

namespace ferrant::shell {

/// The exit code when the command line is answered without a window (a wrong argument, --help,
/// --version: the release script asks the built program what it is); nullopt to go on.
std::optional<int> answer_without_window(const lib::CommandLine& line, const char* usage);

/// The window for this user's settings: the product's names, the data folder, the bridge script
/// (with the account service's base) and, for a driven test (`automation`), its own `test_script`.
ShellConfig app_shell_config(const lib::Settings& settings, bool automation, const std::string& test_script);

/// Starts the backend services and runs `ui` until its window closes (then gives pushes on their
/// way up to 5 s); returns its exit code.
/// `on_restart` runs when the updater (or a driven test) asks for a restart, before the window is
/// closed: the caller starts the program anew once this returns. Exports ask `ui` where to save,
/// unless `automation` (a driven test cannot answer a dialog: its exports go to the downloads).
int run_app_window(Shell& ui, const lib::Settings& settings, bool automation, std::function<void()> on_restart);

}  // namespace ferrant::shell
