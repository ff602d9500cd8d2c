#include "lib/command_router.h"

#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"
#include "lib/json_text.h"

namespace ferrant::lib {

namespace {

using Handler = nlohmann::ordered_json (*)(const nlohmann::json&, CommandContext&);
using TextHandler = JsonText (*)(const nlohmann::json&, CommandContext&);

struct CommandEntry {
  std::string_view name;
  Handler run = nullptr;            // returns a document
  TextHandler run_text = nullptr;   // writes its answer's text itself
};

#define FERRANT_TABLE_ENTRY(name) CommandEntry{#name, &handle_##name, nullptr},
#define FERRANT_TEXT_TABLE_ENTRY(name) CommandEntry{#name, nullptr, &handle_##name},
constexpr CommandEntry kCommands[] = {FERRANT_COMMANDS(FERRANT_TABLE_ENTRY, FERRANT_TEXT_TABLE_ENTRY)};
#undef FERRANT_TABLE_ENTRY
#undef FERRANT_TEXT_TABLE_ENTRY

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& c : kCommands) names.push_back(c.name);
  return names;
}

CommandAnswer run_command(std::string_view name, const nlohmann::json& args, CommandContext& ctx) {
  const CommandEntry* entry = nullptr;
  for (const auto& c : kCommands)
    if (c.name == name) entry = &c;
  if (!entry) return {CommandAnswer::Kind::unknown_command, "unknown command `" + std::string(name) + "`"};

  // The one place where command failures are caught and turned into answers.
  try {
    if (entry->run_text) return {CommandAnswer::Kind::ok, entry->run_text(args, ctx).text};
    nlohmann::ordered_json result = entry->run(args, ctx);
    return {CommandAnswer::Kind::ok, to_json_text(result)};
  } catch (const ArgumentError& e) {
    return {CommandAnswer::Kind::error, e.text(name)};
  } catch (const CommandError& e) {
    return {CommandAnswer::Kind::error, e.what()};
  } catch (const std::exception& e) {
    return {CommandAnswer::Kind::error, "command " + std::string(name) + " failed: " + e.what()};
  } catch (...) {
    return {CommandAnswer::Kind::error, "command " + std::string(name) + " failed"};
  }
}

}  // namespace ferrant::lib
