#pragma once
// The per-user folders of the platform, as UTF-8 texts.
#include <string>

#include "lib/settings.h"

namespace ferrant::lib {

enum class UserFolder {
  data,       // Linux: $XDG_DATA_HOME or ~/.local/share; Windows: %LOCALAPPDATA%
  config,     // Linux: $XDG_CONFIG_HOME or ~/.config;    Windows: %APPDATA%
  downloads,  // Linux: the XDG download folder or ~/Downloads; Windows: the Downloads known folder
};

/// The folder of `kind`; for data and config the program's own folder inside it, named by the
/// identifier. Linux reads the XDG variables through `env` (a relative one counts as unset; no
/// home: "."); Windows asks the system (SHGetKnownFolderPath). Never empty.
std::string user_folder(UserFolder kind, const EnvLookup& env);

}  // namespace ferrant::lib
