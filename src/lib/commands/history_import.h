#pragma once
// history_import: the page's own saved rows, moved into the lasting history once per database.
#include <vector>

#include <nlohmann/json.hpp>

#include "history/alert_row.h"

namespace ferrant::lib {

/// The rows of `rows` (a list, read leniently as the page saved them): at most 1000, those
/// without a code left out; a value that is not a list throws ArgumentError.
std::vector<history::AlertRow> decode_history_import_args(const nlohmann::json& args);

}  // namespace ferrant::lib
