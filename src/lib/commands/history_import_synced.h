#pragma once
// history_import_synced: alert rows another machine of the same user raised, fetched by the sync,
// stored in the lasting history once per row id.
#include <vector>

#include <nlohmann/json.hpp>

#include "history/history_store.h"

namespace ferrant::lib {

/// The rows of `rows` (a list, read leniently): each the page's row (history::row_from_page) with
/// `id` (1 to 128 printable ASCII characters) and `at` (Unix ms, the alert's time; else its
/// detectTime read as local time). At most 1000; rows without an id or a code are left out; a
/// value that is not a list throws ArgumentError.
std::vector<history::SyncedRow> decode_history_import_synced_args(const nlohmann::json& args);

}  // namespace ferrant::lib
