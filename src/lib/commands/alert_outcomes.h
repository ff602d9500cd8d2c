#pragma once
// alert_outcomes: how the stored alerts fared, by stock, dates, level and kind: per horizon the
// moves counted, the hits, the hit rate and the mean move (none below five moves).
#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "engine/outcome.h"
#include "history/history_store.h"
#include "lib/command_context.h"

namespace ferrant::lib {

struct AlertOutcomesArgs {
  history::HistoryFilter filter;  // no paging
  bool settle = true;             // ask the minutes of closed days still missing
};

/// The filter's keys (history_filter.h), then settle; a mismatch throws ArgumentError.
AlertOutcomesArgs decode_alert_outcomes_args(const nlohmann::json& args);

/// {count, min_samples, horizons: {move_5, move_15, move_30, move_close: {samples, hits, hit_rate,
/// mean_move}}, settled}. With settle, first: the open outcomes of days before the previous trading
/// day become final; those of later closed days get one minute request per stock (up to 8 stocks
/// a call, each asked once per half hour).
nlohmann::ordered_json alert_outcomes(const AlertOutcomesArgs& args, CommandContext& ctx, std::int64_t now_ms);

/// {move_5, move_15, move_30, move_close: {samples, hits, hit_rate, mean_move}} of four tallies
/// in that order (no rate and no mean below five moves).
nlohmann::ordered_json horizons_json(std::span<const engine::MoveTally, 4> tallies);

}  // namespace ferrant::lib
