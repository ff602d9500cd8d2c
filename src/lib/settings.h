#pragma once
// The backend's settings: compiled defaults, overridable by FERRANT_* environment variables.
#include <functional>
#include <optional>
#include <string>

#include "api/quote_settings.h"
#include "api/utf8_path.h"

namespace ferrant::lib {

inline constexpr const char* kProductName = "Tidewell";
inline constexpr const char* kAppIdentifier = "com.stock.velmora";
inline constexpr const char* kProgramName = "ferrant";
inline constexpr const char* kLogTarget = "ferrant_lib::updater";
const char* app_version();  // "1.0.1"
/// "Tidewell 1.0.1 linux-x86_64": the product, this build's version and the platform it updates as.
std::string version_text();

struct Settings {
  api::QuoteSettings quote;
  std::string update_endpoint;  // full address of the update manifest
  std::string update_pubkey;    // base64 of a minisign public-key file
  std::string update_target;    // the file an installed update replaces; empty: the running program
  std::string auth_base;        // the page's account-service base address
  std::string data_dir;         // per-user data folder named by the identifier
  std::string config_dir;       // per-user configuration folder named by the identifier
  bool simulated_session = false;  // market_status: in session at every moment, as the simulator's session runs
  std::string log_dir() const { return api::utf8_text(api::utf8_path(data_dir) / "logs"); }
  std::string history_path() const { return api::utf8_text(api::utf8_path(data_dir) / "history.db"); }
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

/// Compiled defaults with the variables that `env` knows laid over them (per-service bases win
/// over FERRANT_QUOTE_BASE; an empty variable counts as unset).
Settings load_settings(const EnvLookup& env);
/// load_settings over the process environment.
Settings load_settings();
/// The process environment as an EnvLookup.
EnvLookup process_environment();

}  // namespace ferrant::lib
