// Windows: an update replaces the program while it runs (a running .exe can be renamed but not
// written over or deleted): the old file goes aside and is removed at a later start; a staged
// download that an install still holds survives another process's sweep.
#include "updater/installer.h"

#include <windows.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "api/utf8_path.h"
#include "support/temp_dir.h"

namespace ferrant::updater {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<std::wstring> names_in(const std::filesystem::path& dir) {
  std::vector<std::wstring> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

// A program that runs until its standard input closes: the command runner in JSON-lines mode.
class RunningProgram {
 public:
  explicit RunningProgram(const std::filesystem::path& exe) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    if (!::CreatePipe(&read_end, &stdin_, &inherit, 0)) return;
    ::SetHandleInformation(stdin_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read_end;
    startup.hStdOutput = startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::wstring line = L"\"" + exe.wstring() + L"\"";
    started_ = ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info_);
    ::CloseHandle(read_end);
  }
  ~RunningProgram() { stop(); }
  bool started() const { return started_; }
  /// Closes its input and waits (at most 20 s) for it to end; true when it ended.
  bool stop() {
    if (stdin_) ::CloseHandle(std::exchange(stdin_, nullptr));
    if (!started_) return false;
    const bool ended = ::WaitForSingleObject(info_.hProcess, 20000) == WAIT_OBJECT_0;
    if (!ended) ::TerminateProcess(info_.hProcess, 1);
    ::CloseHandle(info_.hThread);
    ::CloseHandle(info_.hProcess);
    started_ = false;
    return ended;
  }

 private:
  HANDLE stdin_ = nullptr;
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

TEST(MoveAsideInstaller, ReplacesARunningProgramAndRemovesTheOldOneLater) {
  TempDir dir;
  const auto target = dir / "ferrant.exe";
  std::filesystem::copy_file(running_executable().parent_path() / "ferrant-cli.exe", target);
  RunningProgram program(target);
  ASSERT_TRUE(program.started());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(::DeleteFileW(target.c_str()));  // what a plain replace would run into

  auto installer = make_replace_installer(target);
  ASSERT_TRUE(installer->can_replace());
  auto staged = installer->stage();
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_EQ(staged.value().parent_path(), dir.path());
  write_file(staged.value(), "new program");
  auto installed = installer->install(staged.value());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(target), "new program");

  // The old program still runs from its file, renamed aside; a sweep now cannot remove it.
  auto names = names_in(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].rfind(L".ferrant.exe.old-", 0), 0u) << api::utf8_text(names[0]);
  remove_staged_leftovers(target);
  EXPECT_EQ(names_in(dir.path()).size(), 2u);

  ASSERT_TRUE(program.stop());
  remove_staged_leftovers(target);  // the next start
  EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"ferrant.exe"});
}

TEST(MoveAsideInstaller, AHeldDownloadSurvivesASweepAndDiscardRemovesIt) {
  TempDir dir;
  const auto target = dir.path() / api::utf8_path("程序") / "ferrant.exe";
  std::filesystem::create_directories(target.parent_path());
  write_file(target, "old program");
  auto first = make_replace_installer(target);
  auto staged = first->stage();
  ASSERT_TRUE(staged) << staged.error();
  write_file(staged.value(), "partial download");  // the download's own handle, while the install holds it

  auto second = make_replace_installer(target);
  auto other = second->stage();  // sweeps leftovers first
  ASSERT_TRUE(other) << other.error();
  EXPECT_TRUE(std::filesystem::exists(staged.value()));
  EXPECT_NE(staged.value(), other.value());

  first->discard(staged.value());
  second->discard(other.value());
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::wstring>{L"ferrant.exe"});
  EXPECT_EQ(read_file(target), "old program");
}

TEST(MoveAsideInstaller, AFailedMovePutsTheOldProgramBack) {
  TempDir dir;
  const auto target = dir / "ferrant.exe";
  write_file(target, "old program");
  auto installer = make_replace_installer(target);
  auto staged = installer->stage();
  ASSERT_TRUE(staged) << staged.error();
  installer->discard(staged.value());  // nothing left to move in
  auto installed = installer->install(staged.value());
  EXPECT_FALSE(installed);
  EXPECT_EQ(read_file(target), "old program");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"ferrant.exe"});
}

TEST(RunningExecutableWindows, IsThisTestProgram) {
  EXPECT_EQ(running_executable().filename().wstring(), L"ferrant_tests.exe");
  EXPECT_TRUE(running_executable().is_absolute());
}

}  // namespace
}  // namespace ferrant::updater
