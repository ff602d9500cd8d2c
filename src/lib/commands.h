#pragma once
// The command surface: the six commands by name, argument decoding, one JSON-or-error answer.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/command.h"

namespace ferrant::lib {

struct CommandAnswer {
  enum class Kind { ok, error, unknown_command };
  Kind kind;
  std::string text;  // ok: the result's JSON text; error: the CommandError text; unknown: a message
  bool ok() const { return kind == Kind::ok; }
};

/// An argument that does not decode: the key and the reader's reason.
struct ArgumentError {
  std::string key;
  std::string reason;
  /// "invalid args `{key}` for command `{command}`: {reason}"
  std::string text(std::string_view command) const {
    return "invalid args `" + key + "` for command `" + std::string(command) + "`: " + reason;
  }
};

// Typed arguments of the four commands that take any; missing or null optional keys keep their
// defaults, unknown keys are ignored, a mismatch throws ArgumentError.
SearchArgs decode_search_args(const nlohmann::json& args);
AnalyzeArgs decode_analyze_args(const nlohmann::json& args);
DetectArgs decode_detect_args(const nlohmann::json& args);
AutoPickArgs decode_auto_pick_args(const nlohmann::json& args);

/// Removes the staged files that a killed install left beside the program; never fails.
void remove_update_leftovers(const Settings& settings);

/// The six command names in table order.
std::vector<std::string_view> command_names();

/// Decodes `args` (a JSON object; anything else counts as {}) and runs the command. Never throws:
/// an argument mismatch answers "invalid args `{key}` for command `{command}`: {reason}" before
/// the body runs, any exception of the body becomes an error answer.
CommandAnswer run_command(std::string_view name, const nlohmann::json& args, CommandContext& ctx);

}  // namespace ferrant::lib
