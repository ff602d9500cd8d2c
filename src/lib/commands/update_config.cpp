#include "lib/commands/update_config.h"

namespace ferrant::lib {

updater::UpdaterConfig updater_config(const Settings& settings) {
  updater::UpdaterConfig config;
  config.endpoint = settings.update_endpoint;
  config.pubkey = settings.update_pubkey;
  config.product = kProductName;
  config.current_version = app_version();
  config.install_target = settings.update_target;
  config.user_agent = std::string(kProgramName) + "/" + app_version();
  return config;
}

void remove_update_leftovers(const Settings& settings) { updater::remove_staged_leftovers(settings.update_target); }

}  // namespace ferrant::lib
