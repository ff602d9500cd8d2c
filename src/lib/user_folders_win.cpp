#include "lib/user_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "api/utf8_path.h"

namespace ferrant::lib {

namespace {

// The known folder's path, or "" when the system has none for this user.
std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::filesystem::path out;
  if (::SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path) == S_OK) out = path;
  ::CoTaskMemFree(path);
  return out;
}

}  // namespace

std::string user_folder(UserFolder kind, const EnvLookup&) {
  std::filesystem::path base;
  switch (kind) {
    case UserFolder::data: base = known_folder(FOLDERID_LocalAppData); break;
    case UserFolder::config: base = known_folder(FOLDERID_RoamingAppData); break;
    case UserFolder::downloads: base = known_folder(FOLDERID_Downloads); break;
  }
  if (base.empty()) base = known_folder(FOLDERID_Profile);
  if (base.empty()) base = ".";
  if (kind != UserFolder::downloads) base /= kAppIdentifier;
  return api::utf8_text(base);
}

}  // namespace ferrant::lib
