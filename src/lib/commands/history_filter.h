#pragma once
// The filter history_query, history_export and alert_outcomes share: stock, China dates, level, kind.
#include <nlohmann/json.hpp>

#include "history/history_store.h"

namespace ferrant::lib {

/// code, from and to ("YYYY-MM-DD" China dates, both inclusive), level, kind (the level label),
/// read for `command`;
/// a date that is no such day throws ArgumentError ("invalid value: …, expected a date YYYY-MM-DD").
history::HistoryFilter decode_history_filter(const char* command, const nlohmann::json& args);

}  // namespace ferrant::lib
