// The history database is private to its user: a new file gets mode 0600.
#include "history/history_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ferrant::history {
namespace {

TEST(HistoryStoreFile, IsCreatedReadableByItsUserOnly) {
  testing::TempDir dir;
  const auto path = dir / "history.db";
  ASSERT_TRUE(HistoryStore::open(path.string()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(HistoryStoreFile, TheNewFileAfterADamagedOneIsPrivateToo) {
  testing::TempDir dir;
  const auto path = dir / "history.db";
  testing::write_file(path, std::string(4096, 'x'));
  ASSERT_TRUE(HistoryStore::open(path.string()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace ferrant::history
