// Linux: the per-user folders follow the XDG base-directory rules.
#include "lib/settings.h"

#include <gtest/gtest.h>

#include "support/env_of.h"

#include "lib/user_folders.h"

namespace ferrant::lib {
namespace {

using testing::env_of;

TEST(UserFolders, DataFolderFollowsXdgDataHome) {
  Settings s = load_settings(env_of({{"HOME", "/home/u"}}));
  EXPECT_EQ(s.data_dir, "/home/u/.local/share/com.stock.velmora");
  EXPECT_EQ(s.log_dir(), "/home/u/.local/share/com.stock.velmora/logs");
  EXPECT_EQ(s.history_path(), "/home/u/.local/share/com.stock.velmora/history.db");
  EXPECT_EQ(load_settings(env_of({{"XDG_DATA_HOME", "/tmp/xdg"}, {"HOME", "/home/u"}})).data_dir,
            "/tmp/xdg/com.stock.velmora");
  // A relative XDG_DATA_HOME is invalid by the XDG rules and ignored.
  EXPECT_EQ(load_settings(env_of({{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}})).data_dir,
            "/h/.local/share/com.stock.velmora");
  EXPECT_EQ(load_settings(env_of({})).data_dir, "./.local/share/com.stock.velmora");  // no home at all
}

TEST(UserFolders, ConfigFolderFollowsXdgConfigHome) {
  EXPECT_EQ(load_settings(env_of({{"HOME", "/home/u"}})).config_dir, "/home/u/.config/com.stock.velmora");
  EXPECT_EQ(load_settings(env_of({{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}})).config_dir, "/cfg/com.stock.velmora");
  EXPECT_EQ(load_settings(env_of({{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/h"}})).config_dir, "/h/.config/com.stock.velmora");
}

}  // namespace
}  // namespace ferrant::lib
