// The atomic write: the target is replaced whole (Windows' C rename() would refuse an existing
// target), or left as it was; no temporary file stays behind; UTF-8 names reach the disk as such.
#include "api/atomic_file.h"

#include <gtest/gtest.h>

#include "api/utf8_path.h"
#include "support/temp_dir.h"

namespace ferrant::api {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::size_t entries_in(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(AtomicFile, ReplacesAnExistingFileWhole) {
  TempDir dir;
  const auto target = dir / "push.json";
  write_file(target, "old contents, longer than the new ones");
  AtomicFile file(utf8_text(target), 0600);
  ASSERT_TRUE(file.ok()) << file.error();
  file.write("new ");
  file.write("contents");
  EXPECT_EQ(read_file(target), "old contents, longer than the new ones");  // nothing seen before commit
  auto committed = file.commit();
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(read_file(target), "new contents");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicFile, WithoutCommitTheOldFileStaysAndTheTemporaryGoes) {
  TempDir dir;
  const auto target = dir / "push.json";
  write_file(target, "old");
  {
    AtomicFile file(utf8_text(target), 0600);
    ASSERT_TRUE(file.ok()) << file.error();
    file.write("half written");
  }
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicFile, ChineseFolderAndFileNames) {
  TempDir dir;
  const std::string folder = utf8_text(dir.path()) + "/预警 历史";
  const std::string path = folder + "/设置.json";
  AtomicFile file(path, 0600);  // the missing folder is made too
  ASSERT_TRUE(file.ok()) << file.error();
  file.write("{}");
  auto committed = file.commit();
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(read_file(utf8_path(path)), "{}");
  // The names on disk are the UTF-8 ones, not their bytes read in another code page.
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(utf8_text(e.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"预警 历史"});
}

TEST(AtomicFile, AFolderInTheWayIsAnError) {
  TempDir dir;
  std::filesystem::create_directories(dir / "taken" / "inner");
  AtomicFile file(utf8_text(dir / "taken"), 0600);
  ASSERT_TRUE(file.ok()) << file.error();
  file.write("x");
  auto committed = file.commit();
  ASSERT_FALSE(committed);
  EXPECT_NE(committed.error().find("cannot replace"), std::string::npos) << committed.error();
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken" / "inner"));
}

}  // namespace
}  // namespace ferrant::api
