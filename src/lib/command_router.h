#pragma once
// The command surface: every command by name, one JSON-or-error answer per call.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/command_context.h"

namespace ferrant::lib {

struct CommandAnswer {
  enum class Kind { ok, error, unknown_command };
  Kind kind;
  std::string text;  // ok: the result's JSON text; error: the CommandError text; unknown: a message
  bool ok() const { return kind == Kind::ok; }
};

/// The command names in table order.
std::vector<std::string_view> command_names();

/// Decodes `args` (a JSON object; anything else counts as {}) and runs the command. Never throws:
/// an argument mismatch answers "invalid args `{key}` for command `{command}`: {reason}" before
/// the body runs, any exception of the body becomes an error answer.
CommandAnswer run_command(std::string_view name, const nlohmann::json& args, CommandContext& ctx);

}  // namespace ferrant::lib
