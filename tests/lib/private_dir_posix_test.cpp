/*
 * Checks, on real files in a temporary folder, that make_private_dir and create_files_private
 * leave folders at 0700 and files at 0600. make_private_dir answers with a text, empty on success
 * and otherwise the error, while mode_of reads the result back from disk. The umask belongs to the
 * whole process, so the fixture sets it before each test and puts the old one back after.
 */
#include "lib/private_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace ferrant::lib {
namespace {

namespace fs = std::filesystem;
using ferrant::testing::TempDir;
using ferrant::testing::write_file;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  // lstat looks at a link itself, not at its target.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The process's usual umask, so that the folder's modes come from the code under test.
class PrivateDir : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  TempDir tmp_;
  mode_t old_umask_ = 0;
};

TEST_F(PrivateDir, CreatesMissingFoldersForTheUserOnly) {
  const fs::path dir = tmp_ / "share/com.stock.velmora";
  EXPECT_EQ(make_private_dir(dir.string()), "");
  // Parents made on the way count too: under umask 022 a plain mkdir would leave 0755 here.
  EXPECT_EQ(mode_of(tmp_ / "share"), 0700u);
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(PrivateDir, MendsAFolderThatOlderVersionsLeftOpen) {
  const fs::path dir = tmp_ / "com.stock.velmora";
  fs::create_directories(dir / "webview/localstorage");
  write_file(dir / "notification-permission", "granted\n");
  write_file(dir / "webview/localstorage/ferrant_app_0.localstorage", "token");
  write_file(tmp_ / "elsewhere", "not ours to change");
  // The target lies outside dir. chmod follows links, so a walk that treated the link as a file
  // would turn 0644 into 0600 there.
  fs::create_symlink(tmp_ / "elsewhere", dir / "link");
  for (const fs::path& p : {dir, dir / "webview", dir / "webview/localstorage"}) ::chmod(p.c_str(), 0755);
  ::chmod((dir / "notification-permission").c_str(), 0644);
  ::chmod((dir / "webview/localstorage/ferrant_app_0.localstorage").c_str(), 0664);
  ::chmod((tmp_ / "elsewhere").c_str(), 0644);

  EXPECT_EQ(make_private_dir(dir.string()), "");
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "webview"), 0700u);
  EXPECT_EQ(mode_of(dir / "webview/localstorage"), 0700u);
  EXPECT_EQ(mode_of(dir / "notification-permission"), 0600u);
  EXPECT_EQ(mode_of(dir / "webview/localstorage/ferrant_app_0.localstorage"), 0600u);
  EXPECT_EQ(mode_of(tmp_ / "elsewhere"), 0644u);  // a link is not followed
}

TEST_F(PrivateDir, SaysWhenThePathIsNoFolder) {
  write_file(tmp_ / "file", "x");
  EXPECT_EQ(make_private_dir((tmp_ / "file").string()), (tmp_ / "file").string() + " is not a folder");
  // The parent is a regular file, so creating anything below it fails with ENOTDIR.
  EXPECT_EQ(make_private_dir("/proc/self/status/x"), "cannot create /proc/self/status/x: Not a directory");
}

TEST_F(PrivateDir, LaterFilesOfTheProcessArePrivate) {
  create_files_private();
  write_file(tmp_ / "later", "x");
  fs::create_directory(tmp_ / "later-dir");
  EXPECT_EQ(mode_of(tmp_ / "later"), 0600u);
  EXPECT_EQ(mode_of(tmp_ / "later-dir"), 0700u);
}

}  // namespace
}  // namespace ferrant::lib
