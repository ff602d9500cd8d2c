#pragma once
// What every command body shares: the context it runs in and the failure it reports.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "history/history_store.h"
#include "lib/settings.h"
#include "push/push_service.h"

namespace ferrant::lib {

/// The failure of a command: a plain UTF-8 text ("固定前缀: detail") handed to the page unchanged.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The lasting alert history, opened by the first command that reads or writes it: a process whose
/// commands never touch it (a one-call analyze_stock) does not open the database. Shared by the
/// copies of a context; safe to call from any thread.
class HistoryOnDemand {
 public:
  explicit HistoryOnDemand(std::string path) : path_(std::move(path)) {}
  /// The store, opened at the first call; null when it cannot be opened (error() says why).
  history::HistoryStore* get();
  /// The store when an earlier call opened it, else null (never opens it).
  history::HistoryStore* if_open() const { return opened_.load() ? store_.get() : nullptr; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::once_flag once_;
  std::atomic<bool> opened_{false};
  std::shared_ptr<history::HistoryStore> store_;
  std::string error_;
};

/// What a command body may use besides its arguments; supplied by the shell, the CLI or a test.
struct CommandContext {
  Settings settings;
  /// Sends an event to the page (the shell) or as an {"event":...} line (the CLI); may be empty.
  std::function<void(const std::string& event, const nlohmann::ordered_json& payload)> emit;
  /// Restarts the application after an installed update; may be empty (then nothing happens).
  std::function<void()> restart;
  /// The push channels and their delivery thread; null: the push commands say it is not running.
  std::shared_ptr<push::PushService> push;
  /// The lasting alert history; null: it is opened through `history_on_demand` when that is set,
  /// else the history commands fail with `history_error`.
  std::shared_ptr<history::HistoryStore> history;
  std::shared_ptr<HistoryOnDemand> history_on_demand;
  std::string history_error;
  /// Asks the user where to save a file (a save dialog of the shell): the path, "" when cancelled.
  /// Empty (the command runner, tests): files go to the XDG download folder.
  std::function<std::string(const std::string& suggested_name, const std::string& folder)> choose_save_path;
};

}  // namespace ferrant::lib
