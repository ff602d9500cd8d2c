#pragma once
// history_export: the matching rows as a CSV file, saved where the user chooses in the shell's save
// dialog, or in the user's download folder where there is no dialog (the command runner, tests).
#include <nlohmann/json.hpp>

#include "history/history_store.h"

namespace ferrant::lib {

/// The filter's keys (history_filter.h), every matching row (no paging); a mismatch throws
/// ArgumentError.
history::HistoryFilter decode_history_export_args(const nlohmann::json& args);

}  // namespace ferrant::lib
