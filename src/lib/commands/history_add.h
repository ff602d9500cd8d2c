#pragma once
// history_add: one alert the page raised, stored in the lasting history.
#include <nlohmann/json.hpp>

#include "history/alert_row.h"
#include "lib/command_context.h"

namespace ferrant::lib {

/// The page's row (detectTime, name, code (required), alertTime, score, volRatio, level,
/// levelLabel, direction, reasons), key and detectAt (Unix ms); a mismatch throws ArgumentError.
history::AlertRow decode_history_add_args(const nlohmann::json& args);

}  // namespace ferrant::lib
