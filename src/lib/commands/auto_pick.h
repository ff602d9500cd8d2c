#pragma once
// auto_pick: the most active stocks of the market, each scored on its daily bars, the best kept.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "engine/surge.h"
#include "lib/command_context.h"

namespace ferrant::lib {

struct AutoPickArgs {
  engine::SurgeOptions surge;
  std::uint64_t universe_limit = 50;
  std::uint64_t pick_top = 8;
};

/// The surge keys, universeLimit, pickTop; a mismatch throws ArgumentError.
AutoPickArgs decode_auto_pick_args(const nlohmann::json& args);

/// At most pick_top picks; throws CommandError when the market list cannot be fetched (a stock
/// whose bars cannot be fetched is skipped).
nlohmann::ordered_json auto_pick(const AutoPickArgs& args, CommandContext& ctx);

}  // namespace ferrant::lib
