// Windows: the per-user folders are the system's known folders, whatever the environment says.
#include "lib/settings.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "api/utf8_path.h"
#include "lib/user_folders.h"

namespace ferrant::lib {
namespace {

// Asks the system directly, as the reference to compare with. The shell allocates the path and the
// caller must free it with CoTaskMemFree, so the text is copied out first; a null path gives an
// empty text.
std::string known(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  EXPECT_EQ(::SHGetKnownFolderPath(id, 0, nullptr, &path), S_OK);
  std::string text = path ? api::utf8_text(std::filesystem::path(path)) : "";
  ::CoTaskMemFree(path);
  return text;
}

TEST(UserFolders, DataLocalConfigRoamingJoinedWithBackslashes) {
  // XDG variables mean nothing here.
  Settings s = load_settings([](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "XDG_DATA_HOME" || std::string(name) == "XDG_CONFIG_HOME") return "/tmp/xdg";
    return std::nullopt;
  });
  const std::string local = known(FOLDERID_LocalAppData), roaming = known(FOLDERID_RoamingAppData);
  ASSERT_FALSE(local.empty());
  // If both folders were the same, the checks below could not tell a swap of data_dir and
  // config_dir.
  ASSERT_NE(local, roaming);
  EXPECT_EQ(s.data_dir, local + "\\com.stock.velmora");
  EXPECT_EQ(s.config_dir, roaming + "\\com.stock.velmora");
  EXPECT_EQ(s.log_dir(), local + "\\com.stock.velmora\\logs");
  EXPECT_EQ(s.history_path(), local + "\\com.stock.velmora\\history.db");
  // Downloads is looked up by its own folder id, not built from the user's home.
  EXPECT_EQ(user_folder(UserFolder::downloads, process_environment()), known(FOLDERID_Downloads));
}

}  // namespace
}  // namespace ferrant::lib
