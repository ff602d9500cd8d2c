#pragma once
// The list of commands, in the order command_names() gives them. A command NAME lives in
// src/lib/commands/NAME.cpp, which defines handle_NAME: decode the arguments with an ArgReader,
// run the body, return the result (or throw ArgumentError / CommandError; the router catches).
// A new command adds one line here: X(NAME) when it returns a document, W(NAME) when it writes
// its answer's JSON text itself (the large answers, written without a document).
#include <string>

#include <nlohmann/json.hpp>

#include "lib/command_context.h"

#define FERRANT_COMMANDS(X, W) \
  X(search_stocks)           \
  X(analyze_stock)           \
  X(detect_track)            \
  X(auto_pick)               \
  X(check_for_updates)       \
  X(install_latest_update)   \
  X(push_channels)           \
  X(save_push_channel)       \
  X(delete_push_channel)     \
  X(test_push_channel)       \
  X(push_alert)              \
  X(push_log)                \
  X(history_add)             \
  W(history_query)           \
  X(history_export)          \
  X(history_import)          \
  X(history_stock_days)      \
  X(history_clear)           \
  W(get_minute_chart)        \
  W(get_daily_chart)         \
  X(get_quotes)              \
  X(market_status)           \
  W(scan_market_radar)       \
  X(replay_sensitivity)      \
  X(alert_outcomes)          \
  X(history_import_synced)   \
  X(sync_push_channels)

namespace ferrant::lib {

/// An answer's JSON text, as a W command's handler writes it.
struct JsonText {
  std::string text;
};

#define FERRANT_DECLARE_HANDLER(name) \
  nlohmann::ordered_json handle_##name(const nlohmann::json& args, CommandContext& ctx);
#define FERRANT_DECLARE_TEXT_HANDLER(name) JsonText handle_##name(const nlohmann::json& args, CommandContext& ctx);
FERRANT_COMMANDS(FERRANT_DECLARE_HANDLER, FERRANT_DECLARE_TEXT_HANDLER)
#undef FERRANT_DECLARE_HANDLER
#undef FERRANT_DECLARE_TEXT_HANDLER

}  // namespace ferrant::lib
