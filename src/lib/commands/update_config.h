#pragma once
// The self-updater's configuration as check_for_updates and install_latest_update build it, and
// the start-up's tidying of what a killed install left.
#include "lib/settings.h"
#include "updater/updater.h"

namespace ferrant::lib {

/// The endpoint, key and target of `settings`, this build's product and version, and
/// "ferrant/{version}" as the user agent; never fails (Updater::build judges the values).
updater::UpdaterConfig updater_config(const Settings& settings);

/// Removes the staged files that a killed install left beside the program; never fails.
void remove_update_leftovers(const Settings& settings);

}  // namespace ferrant::lib
