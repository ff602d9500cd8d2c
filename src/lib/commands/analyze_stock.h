#pragma once
// analyze_stock: one stock's daily bars scored by the surge model, with its recent signals.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/surge.h"
#include "lib/command_context.h"

namespace ferrant::lib {

struct AnalyzeArgs {
  std::string code;
  std::optional<std::string> name;  // absent: the code stands for the name
  engine::SurgeOptions surge;
  std::uint64_t top = 10;
};

/// code (required), name, the surge keys, top; a mismatch throws ArgumentError.
AnalyzeArgs decode_analyze_stock_args(const nlohmann::json& args);

/// The analysis of the last 260 bars; throws CommandError when no bars can be fetched.
nlohmann::ordered_json analyze_stock(const AnalyzeArgs& args, CommandContext& ctx);

}  // namespace ferrant::lib
