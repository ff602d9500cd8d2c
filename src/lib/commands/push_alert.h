#pragma once
// push_alert: an alert the page raised, queued for every push channel that takes it.
#include <nlohmann/json.hpp>

#include "lib/command_context.h"
#include "push/push_message.h"

namespace ferrant::lib {

/// key and code (required), name, level, levelLabel, alertTime, direction, score, volRatio,
/// changePct, reasons (texts); a mismatch throws ArgumentError.
push::AlertInfo decode_push_alert_args(const nlohmann::json& args);

}  // namespace ferrant::lib
