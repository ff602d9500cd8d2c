#include "lib/settings.h"

#include <cstdlib>

#include "lib/user_folders.h"
#include "updater/updater.h"

namespace ferrant::lib {

namespace {

void override_with(const EnvLookup& env, const char* name, std::string& target) {
  if (auto value = env(name); value && !value->empty()) target = *value;
}

}  // namespace

std::string version_text() {
  return std::string(kProductName) + " " + app_version() + " " + updater::platform_key();
}

Settings load_settings(const EnvLookup& env) {
  Settings s;
  s.update_endpoint = FERRANT_DEFAULT_UPDATE_ENDPOINT;
  s.update_pubkey = FERRANT_DEFAULT_UPDATE_PUBKEY;
  s.auth_base = FERRANT_DEFAULT_AUTH_BASE;
  s.data_dir = user_folder(UserFolder::data, env);
  s.config_dir = user_folder(UserFolder::config, env);

  api::QuoteSettings& q = s.quote;
  for (std::string* base : {&q.suggest_base, &q.list_base, &q.quotes_base, &q.kline_base, &q.tx_kline_base, &q.tx_minute_base})
    override_with(env, "FERRANT_QUOTE_BASE", *base);
  override_with(env, "FERRANT_EM_SUGGEST_BASE", q.suggest_base);
  override_with(env, "FERRANT_EM_LIST_BASE", q.list_base);
  override_with(env, "FERRANT_EM_QUOTES_BASE", q.quotes_base);
  override_with(env, "FERRANT_EM_KLINE_BASE", q.kline_base);
  override_with(env, "FERRANT_TX_KLINE_BASE", q.tx_kline_base);
  override_with(env, "FERRANT_TX_MINUTE_BASE", q.tx_minute_base);
  override_with(env, "FERRANT_UPDATE_ENDPOINT", s.update_endpoint);
  override_with(env, "FERRANT_UPDATE_PUBKEY", s.update_pubkey);
  override_with(env, "FERRANT_UPDATE_TARGET", s.update_target);
  override_with(env, "FERRANT_AUTH_BASE", s.auth_base);
  if (auto v = env("FERRANT_SIMULATED_SESSION"); v && !v->empty() && *v != "0") s.simulated_session = true;
  return s;
}

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
}

Settings load_settings() { return load_settings(process_environment()); }

}  // namespace ferrant::lib
