#include "updater/installer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ferrant::updater {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

std::size_t files_in(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file() || e.is_symlink();
  return n;
}

TEST(ReplaceInstaller, ReplacesTheTargetKeepingItsMode) {
  TempDir dir;
  auto target = dir / "ferrant";
  write_file(target, "old program");
  ::chmod(target.c_str(), 0750);
  auto installer = make_replace_installer(target);

  auto staged = installer->stage();
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_EQ(staged.value().parent_path(), dir.path());  // same file system: the rename is atomic
  write_file(staged.value(), "new program");
  EXPECT_EQ(read_file(target), "old program");  // staging touches nothing

  auto installed = installer->install(staged.value());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(target), "new program");
  EXPECT_EQ(mode_of(target), 0750u);
  EXPECT_FALSE(std::filesystem::exists(staged.value()));
  EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(ReplaceInstaller, ALinkedTargetReplacesTheFileAndKeepsTheLink) {
  TempDir dir;
  auto real = dir / "ferrant-1.0.1";
  auto link = dir / "ferrant";
  write_file(real, "old");
  ::chmod(real.c_str(), 0755);
  std::filesystem::create_symlink(real, link);
  auto installer = make_replace_installer(link);
  auto staged = installer->stage();
  ASSERT_TRUE(staged);
  write_file(staged.value(), "new");
  auto installed = installer->install(staged.value());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(real), "new");
  EXPECT_EQ(mode_of(real), 0755u);
}

TEST(ReplaceInstaller, FailuresLeaveTheOldFileAndDiscardCleansUp) {
  TempDir dir;
  auto target = dir / "ferrant";
  write_file(target, "old program");
  auto installer = make_replace_installer(target);

  auto missing = installer->install(dir / "never-downloaded");
  ASSERT_FALSE(missing);
  EXPECT_EQ(read_file(target), "old program");

  auto staged = installer->stage();
  ASSERT_TRUE(staged);
  write_file(staged.value(), "half a down");
  installer->discard(staged.value());
  EXPECT_EQ(read_file(target), "old program");
  EXPECT_EQ(files_in(dir.path()), 1u);

  // A folder where the program should be: the rename fails and the folder stays.
  auto folder_target = dir / "folder";
  std::filesystem::create_directories(folder_target / "inside");
  auto over_folder = make_replace_installer(folder_target);
  auto staged2 = over_folder->stage();
  ASSERT_TRUE(staged2);
  EXPECT_FALSE(over_folder->install(staged2.value()));
  EXPECT_TRUE(std::filesystem::is_directory(folder_target / "inside"));

  auto nowhere = make_replace_installer(dir / "no-such-folder" / "ferrant");
  EXPECT_FALSE(nowhere->stage());
}

TEST(ReplaceInstaller, RefusesProgramsOfThePackageManagerAndFoldersItCannotWrite) {
  TempDir dir;
  write_file(dir / "ferrant", "program");
  std::filesystem::create_symlink("/usr/bin/env", dir / "linked");  // only asked, never replaced
  std::filesystem::create_directories(dir / "locked");
  ::chmod((dir / "locked").c_str(), 0555);
  struct Case {
    const char* name;
    std::filesystem::path target;
    bool want;
  } cases[] = {
      {"a folder of the user's", dir / "ferrant", true},
      {"the package's program", "/usr/bin/ferrant", false},
      {"anywhere under /usr", "/usr/lib/tidewell-none/ferrant", false},
      {"a path that leads into /usr", "/usr/local/../bin/ferrant", false},
      {"a link to the package's program", dir / "linked", false},
      // Root may write anywhere, so this case only shows for another user.
      {"a folder the user may not write to", dir / "locked" / "ferrant", ::geteuid() == 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(make_replace_installer(c.target)->can_replace(), c.want);
  }
}

TEST(ReplaceInstaller, LeftoversOfKilledInstallsGoAtStageOrStartButNotThoseOfRunningOnes) {
  TempDir dir;
  TempDir elsewhere;
  auto target = dir / "ferrant";
  write_file(target, "program");
  write_file(elsewhere / "precious", "not ours");
  auto plant = [&] { write_file(dir / ".ferrant.update-K1lled", "half a download"); };
  plant();
  write_file(dir / ".ferrant.update-Runs00", "being downloaded");
  int running = ::open((dir / ".ferrant.update-Runs00").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(running, LOCK_EX), 0);  // as the install downloading into it holds it
  const char* kept[] = {".ferrant.update-Runs00", ".ferrant.update-notes.txt", ".other.update-K1lled",
                        "ferrant.update-K1lled", ".ferrant.update-L1nk00", ".ferrant.update-D1r000"};
  for (const char* name : {kept[1], kept[2], kept[3]}) write_file(dir / name, "someone else's");
  std::filesystem::create_symlink(elsewhere / "precious", dir / kept[4]);
  std::filesystem::create_directories(dir / kept[5]);

  auto installer = make_replace_installer(target);
  auto staged = installer->stage();
  ASSERT_TRUE(staged);
  EXPECT_FALSE(std::filesystem::exists(dir / ".ferrant.update-K1lled"));
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir / name))) << name;
  EXPECT_TRUE(std::filesystem::exists(staged.value()));
  EXPECT_EQ(read_file(elsewhere / "precious"), "not ours");

  // At start: the same, and the file this installer holds stays too.
  plant();
  remove_staged_leftovers(target);
  EXPECT_FALSE(std::filesystem::exists(dir / ".ferrant.update-K1lled"));
  EXPECT_TRUE(std::filesystem::exists(staged.value()));
  EXPECT_TRUE(std::filesystem::exists(dir / kept[0]));
  installer->discard(staged.value());

  // Once the other install ends without cleaning up (killed), its file goes as well.
  ::close(running);
  remove_staged_leftovers(target);
  EXPECT_FALSE(std::filesystem::exists(dir / kept[0]));
  EXPECT_EQ(read_file(target), "program");
}

TEST(RunningExecutable, IsThisTestProgram) {
  EXPECT_EQ(running_executable().filename(), "ferrant_tests");
}

}  // namespace
}  // namespace ferrant::updater
