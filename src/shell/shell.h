#pragma once
// The desktop shell as the rest of the app sees it: one window with the embedded page, calls from
// the page in, answers and events out. The toolkit backend lives in its own files (gtk_shell.cpp).
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace ferrant::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string start_page = "index.html";
  int width = 1200, height = 820;          // inner size, logical pixels
  int min_width = 960, min_height = 700;
};

struct ShellConfig {
  std::string app_id;        // also the application's name towards the desktop
  std::string app_name;      // shown as the window title's owner and to the automation driver
  std::string app_version;
  WindowConfig window;
  std::string data_dir;      // per-user folder: the web view's storage and remembered choices live here
  std::string init_script;   // runs in the page at document start, before any page script
  bool automation = false;   // lets WebKitWebDriver drive the web view
  unsigned user_umask = 022;  // file-creation mask for programs started for the user (the browser)
  // Windows: shows a fatal error to the user (a message box) after it is logged; unset, only logged.
  std::function<void(const std::string& message)> report_fatal;
};

/// One call from the page: its promise id, the command name and its arguments (an object).
struct CommandCall {
  std::string id;
  std::string command;
  nlohmann::json args;
};

class Shell {
 public:
  using CallHandler = std::function<void(CommandCall call)>;
  virtual ~Shell() = default;
  /// Opens the window and runs the event loop until the window closes; `on_call` runs on the UI
  /// thread for every call the page makes. Returns the process exit code (1 on a fatal error).
  virtual int run(CallHandler on_call) = 0;
  /// Any thread: resolves (ok, `text` is JSON) or rejects (`text` is the error) the page's call `id`.
  virtual void answer(const std::string& id, bool ok, const std::string& text) = 0;
  /// Any thread: hands `payload_json` to every listener of `event` in the page.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  /// Any thread: closes the window and ends the event loop.
  virtual void quit() = 0;
  /// Any thread but the UI thread: asks the user where to save a file (a save dialog opened in
  /// `folder` with `suggested_name`) and waits for the answer; the chosen path, "" when cancelled.
  virtual std::string choose_save_path(const std::string& suggested_name, const std::string& folder) = 0;
  /// Any thread but the UI thread: asks the user whether the app may show desktop notifications
  /// and waits for the answer. Not asked when a test driver drives the app, nor (unless `again`)
  /// once the user has answered or the question was shown this start. The choice then:
  /// "granted", "denied" or "undecided". A shell without the question answers "undecided".
  virtual std::string ask_notifications(bool again) {
    (void)again;
    return "undecided";
  }
};

/// The platform's shell, or nullptr with `error` set when no display or web view can be had.
std::unique_ptr<Shell> create_shell(const ShellConfig& config, std::string& error);

}  // namespace ferrant::shell
