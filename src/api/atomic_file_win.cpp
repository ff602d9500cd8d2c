// Windows: C rename() does not replace an existing file, so the temporary file is moved over the
// target with MoveFileExW (replace, and write-through: the move is on disk when it returns). The
// file's access comes from its folder's access list; `mode` has no meaning here.
#include "api/atomic_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "api/utf8_path.h"

namespace ferrant::api {

namespace {

std::string errno_text() { return std::strerror(errno); }

// Six characters drawn from 36 letters and digits; the upper bound 35 leaves out the literal's
// terminating zero. Each thread has its own generator, so no lock is needed.
std::wstring random_suffix() {
  static constexpr wchar_t kChars[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, 35);
  std::wstring s;
  for (int i = 0; i < 6; ++i) s += kChars[pick(gen)];
  return s;
}

}  // namespace

AtomicFile::AtomicFile(std::string path, mode_t) : path_(std::move(path)) {
  const std::filesystem::path target = utf8_path(path_);
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) std::filesystem::create_directories(dir, ec);
  // _O_EXCL makes a name already taken fail with EEXIST, and only that failure draws another
  // suffix, for at most 16 names.
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    const std::filesystem::path temp = dir / (L"." + target.filename().wstring() + L".tmp-" + random_suffix());
    // _O_BINARY stops the runtime from turning "\n" into "\r\n"; _O_NOINHERIT keeps child
    // processes from holding the file open.
    fd_ = ::_wopen(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd_ >= 0) temp_ = utf8_text(temp);
    else if (errno != EEXIST) break;
  }
  if (fd_ < 0) error_ = "cannot create a file in " + utf8_text(dir) + ": " + errno_text();
}

// Closing comes first because Windows does not delete a file the C runtime still holds open.
AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::_close(fd_);
  if (!committed_ && !temp_.empty()) ::_wunlink(utf8_path(temp_).c_str());
}

void AtomicFile::write(std::string_view bytes) {
  while (ok() && !bytes.empty()) {
    // _write() returns its count as an int, so a piece is capped at 1 GiB; 2.5 GiB takes at least
    // three passes.
    const unsigned chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes.size());
    int n = ::_write(fd_, bytes.data(), chunk);
    if (n <= 0) {
      error_ = "cannot write " + path_ + ": " + errno_text();
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

Result<void> AtomicFile::commit() {
  // After a successful commit fd_ is -1 and error_ is empty, so a second call fails here with the
  // generic text.
  if (!ok()) return Result<void>::failure(error_.empty() ? "cannot write " + path_ : error_);
  if (::_commit(fd_) != 0) return Result<void>::failure(error_ = "cannot flush " + path_ + ": " + errno_text());
  ::_close(fd_);
  // The handle has to be closed before the move, which would otherwise fail on the open file.
  fd_ = -1;
  // This call reports through GetLastError(), not errno, so its text comes from the system
  // category.
  if (!::MoveFileExW(utf8_path(temp_).c_str(), utf8_path(path_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return Result<void>::failure(error_ = "cannot replace " + path_ + ": " +
                                          std::system_category().message(static_cast<int>(::GetLastError())));
  committed_ = true;
  return {};
}

}  // namespace ferrant::api
