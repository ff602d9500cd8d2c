#pragma once
// The self-updater's configuration as check_for_updates and install_latest_update build it.
#include "lib/settings.h"
#include "updater/updater.h"

namespace ferrant::lib {

/// The endpoint, key and target of `settings`, this build's version, and "ferrant/{version}" as
/// the user agent; never fails (Updater::build judges the values).
updater::UpdaterConfig updater_config(const Settings& settings);

}  // namespace ferrant::lib
