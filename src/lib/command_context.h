#pragma once
// What every command body shares: the context it runs in and the failure it reports.
#include <functional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/settings.h"

namespace ferrant::lib {

/// The failure of a command: a plain UTF-8 text ("固定前缀: detail") handed to the page unchanged.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// What a command body may use besides its arguments; supplied by the shell, the CLI or a test.
struct CommandContext {
  Settings settings;
  /// Sends an event to the page (the shell) or as an {"event":...} line (the CLI); may be empty.
  std::function<void(const std::string& event, const nlohmann::ordered_json& payload)> emit;
  /// Restarts the application after an installed update; may be empty (then nothing happens).
  std::function<void()> restart;
};

}  // namespace ferrant::lib
