#include "lib/user_folders.h"

#include <glib.h>

namespace ferrant::lib {

namespace {

std::string home_dir(const EnvLookup& env) {
  std::string home = env("HOME").value_or("");
  return home.empty() ? "." : home;
}

// $XDG_..._HOME/{identifier} when the variable holds an absolute path, else ~/{fallback}/{identifier}.
std::string xdg_dir(const EnvLookup& env, const char* variable, const char* fallback) {
  if (auto xdg = env(variable); xdg && !xdg->empty() && xdg->front() == '/') return *xdg + "/" + kAppIdentifier;
  return home_dir(env) + "/" + fallback + "/" + kAppIdentifier;
}

}  // namespace

std::string user_folder(UserFolder kind, const EnvLookup& env) {
  switch (kind) {
    case UserFolder::data: return xdg_dir(env, "XDG_DATA_HOME", ".local/share");
    case UserFolder::config: return xdg_dir(env, "XDG_CONFIG_HOME", ".config");
    case UserFolder::downloads: break;
  }
  // xdg-user-dirs' setting (user-dirs.dirs), which GLib reads.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir) return dir;
  return std::string(g_get_home_dir()) + "/Downloads";
}

}  // namespace ferrant::lib
