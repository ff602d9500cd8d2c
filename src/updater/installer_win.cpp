// Windows: a running program's file cannot be written over or deleted, but it can be renamed. An
// install renames the old program aside (".{name}.old-XXXXXX", removed at a later start once no
// process runs it), then moves the verified download into its place; a failure on the way puts
// the old file back. A staged download is held open without delete sharing, so a leftover sweep
// of another process cannot remove it while its install runs.
#include "updater/installer.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <random>
#include <system_error>

#include "api/utf8_path.h"

namespace ferrant::updater {

namespace {

std::string last_error_text(DWORD code = ::GetLastError()) { return std::system_category().message(static_cast<int>(code)); }

std::filesystem::path resolve_target(const std::filesystem::path& target_or_empty) {
  std::filesystem::path target = target_or_empty.empty() ? running_executable() : target_or_empty;
  if (target.empty()) return target;
  std::error_code ec;
  std::filesystem::path real = std::filesystem::weakly_canonical(target, ec);
  return ec ? std::filesystem::absolute(target, ec) : real;
}

constexpr std::size_t kSuffix = 6;
std::wstring staged_prefix(const std::filesystem::path& target) { return L"." + target.filename().wstring() + L".update-"; }
std::wstring aside_prefix(const std::filesystem::path& target) { return L"." + target.filename().wstring() + L".old-"; }

std::wstring random_suffix() {
  static constexpr wchar_t kChars[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, 35);
  std::wstring s;
  for (std::size_t i = 0; i < kSuffix; ++i) s += kChars[pick(gen)];
  return s;
}

bool move_file(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) {
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  return ::MoveFileExW(from.c_str(), to.c_str(), flags) != 0;
}

// Removes the files beside `target` named `prefix` + six characters; one still open (a staged
// download whose install runs, an old program still running) cannot be deleted and stays.
void remove_named(const std::filesystem::path& target, const std::wstring& prefix) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::wstring name = it->path().filename().wstring();
    if (name.size() != prefix.size() + kSuffix || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (it->is_regular_file(ec)) ::DeleteFileW(it->path().c_str());
  }
}

class MoveAsideInstaller final : public Installer {
 public:
  explicit MoveAsideInstaller(std::filesystem::path target) : target_(std::move(target)) {}
  ~MoveAsideInstaller() override {
    for (auto& [path, handle] : held_) ::CloseHandle(handle);
  }
  MoveAsideInstaller(const MoveAsideInstaller&) = delete;
  MoveAsideInstaller& operator=(const MoveAsideInstaller&) = delete;

  api::Result<std::filesystem::path> stage() override {
    using R = api::Result<std::filesystem::path>;
    std::filesystem::path target = resolve_target(target_);
    if (target.empty()) return R::failure("cannot tell which file the update should replace");
    remove_staged_leftovers(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::filesystem::path staged = target.parent_path() / (staged_prefix(target) + random_suffix());
      // No access of its own and no delete sharing: the download writes through its own handle,
      // nobody deletes or renames the file while this one is open.
      HANDLE h = ::CreateFileW(staged.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_FILE_EXISTS) continue;
        return R::failure("cannot create the update file beside " + api::utf8_text(target) + ": " + last_error_text());
      }
      std::lock_guard lock(mutex_);
      held_[staged.wstring()] = h;
      return staged;
    }
    return R::failure("cannot create the update file beside " + api::utf8_text(target) + ": every name is taken");
  }

  api::Result<void> install(const std::filesystem::path& staged) override {
    release(staged);  // the move below needs the file free
    return replace_with(staged);
  }

  void discard(const std::filesystem::path& staged) override {
    release(staged);
    ::DeleteFileW(staged.c_str());
  }

  bool can_replace() override {
    std::filesystem::path target = resolve_target(target_);
    if (target.empty()) return true;  // stage() says why it cannot go on
    // Whether this user may create files in the program's folder (not so under Program Files for
    // an installation for all users).
    std::filesystem::path probe = target.parent_path() / (L".write-test-" + random_suffix());
    HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
  }

 private:
  api::Result<void> replace_with(const std::filesystem::path& staged) {
    using R = api::Result<void>;
    std::filesystem::path target = resolve_target(target_);
    if (target.empty()) return R::failure("cannot tell which file the update should replace");
    // The download on disk before it becomes the program.
    HANDLE h = ::CreateFileW(staged.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return R::failure("cannot open the downloaded update: " + last_error_text());
    const bool flushed = ::FlushFileBuffers(h) != 0;
    const DWORD flush_error = ::GetLastError();
    ::CloseHandle(h);
    if (!flushed) return R::failure("cannot prepare the downloaded update: " + last_error_text(flush_error));

    std::error_code ec;
    std::filesystem::path aside;
    if (std::filesystem::exists(target, ec)) {
      aside = target.parent_path() / (aside_prefix(target) + random_suffix());
      if (!move_file(target, aside, false)) return R::failure("cannot move " + api::utf8_text(target) + " aside: " + last_error_text());
    }
    if (!move_file(staged, target, true)) {
      const std::string why = last_error_text();
      if (!aside.empty()) move_file(aside, target, false);
      return R::failure("cannot replace " + api::utf8_text(target) + ": " + why);
    }
    // The old program goes now when nothing runs it, else at a later start.
    if (!aside.empty()) ::DeleteFileW(aside.c_str());
    return {};
  }

  void release(const std::filesystem::path& staged) {
    std::lock_guard lock(mutex_);
    if (auto it = held_.find(staged.wstring()); it != held_.end()) {
      ::CloseHandle(it->second);
      held_.erase(it);
    }
  }

  std::filesystem::path target_;
  std::mutex mutex_;
  std::map<std::wstring, HANDLE> held_;  // staged file -> the handle that keeps it
};

}  // namespace

std::filesystem::path running_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::unique_ptr<Installer> make_replace_installer(std::filesystem::path target) {
  return std::make_unique<MoveAsideInstaller>(std::move(target));
}

void remove_staged_leftovers(const std::filesystem::path& target_or_empty) {
  std::filesystem::path target = resolve_target(target_or_empty);
  if (target.empty()) return;
  remove_named(target, staged_prefix(target));
  remove_named(target, aside_prefix(target));
}

}  // namespace ferrant::updater
