#pragma once
// What every command shares: its failure value, its context and its decoded arguments.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/surge.h"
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

// The surge parameters that analyze_stock and auto_pick accept; absent means "use the default".
using SurgeOverrides = engine::SurgeOptions;

struct SearchArgs {
  std::string keyword;
  std::uint64_t limit = 20;
};

struct AnalyzeArgs {
  std::string code;
  std::optional<std::string> name;  // absent: the code stands for the name
  SurgeOverrides surge;
  std::uint64_t top = 10;
};

struct DetectArgs {
  std::string code;
  std::optional<std::string> name;
  std::int64_t compare_interval = 10;  // minutes
};

struct AutoPickArgs {
  SurgeOverrides surge;
  std::uint64_t universe_limit = 50;
  std::uint64_t pick_top = 8;
};

// The command bodies. Each returns its result or throws CommandError; the router catches.
nlohmann::ordered_json search_stocks(const SearchArgs& args, CommandContext& ctx);
nlohmann::ordered_json analyze_stock(const AnalyzeArgs& args, CommandContext& ctx);
nlohmann::ordered_json detect_track(const DetectArgs& args, CommandContext& ctx);
nlohmann::ordered_json auto_pick(const AutoPickArgs& args, CommandContext& ctx);
nlohmann::ordered_json check_for_updates(CommandContext& ctx);
nlohmann::ordered_json install_latest_update(CommandContext& ctx);

}  // namespace ferrant::lib
