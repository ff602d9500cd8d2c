// Windows: the restart after an update starts the program anew with its arguments intact, from a
// folder whose name has spaces and Chinese in it.
#include "updater/relaunch.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "api/utf8_path.h"
#include "support/temp_dir.h"
#include "updater/installer.h"

namespace ferrant::updater {
namespace {

TEST(RelaunchWindows, StartsTheProgramWithItsArguments) {
  ferrant::testing::TempDir dir;
  const auto folder = dir.path() / api::utf8_path("新 版本");
  std::filesystem::create_directories(folder);
  const auto program = folder / "ferrant_tests.exe";
  std::filesystem::copy_file(running_executable(), program);
  const auto report = folder / api::utf8_path("报告 1.json");

  // This test program again: it lists no test and writes its report where the argument says.
  auto started = relaunch(program, {"--gtest_filter=NoSuchSuite.NoSuchTest", "--gtest_output=json:" + api::utf8_text(report)});
  ASSERT_TRUE(started) << started.error();
  for (int i = 0; i < 200 && !std::filesystem::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(std::filesystem::exists(report));
  for (int i = 0; i < 100 && std::filesystem::file_size(report) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(ferrant::testing::read_file(report).find("\"tests\": 0"), std::string::npos);
  // Let it end before the folder goes.
  // Windows refuses to delete a running program: try again until it has ended.
  std::error_code busy;
  for (int i = 0; i < 100 && !std::filesystem::remove(program, busy); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(program)) << busy.message();
}

TEST(RelaunchWindows, AMissingProgramIsAnError) {
  ferrant::testing::TempDir dir;
  auto started = relaunch(dir / "missing.exe", {});
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("cannot start"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace ferrant::updater
