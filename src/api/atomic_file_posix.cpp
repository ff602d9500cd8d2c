/*
 * Builds the new content in a hidden file beside the target and swaps it in with one rename, so a
 * reader opening the path finds either the old file or the complete new one. The constructor opens
 * that file, write() appends, commit() publishes it, and the destructor removes it if it was not
 * published. The first failure stays in error_, which turns later writes into no-ops and makes
 * commit() refuse.
 */
#include "api/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace ferrant::api {

namespace {
std::string errno_text() { return std::strerror(errno); }
}  // namespace

AtomicFile::AtomicFile(std::string path, mode_t mode) : path_(std::move(path)) {
  std::filesystem::path target(path_);
  std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  }
  // For /a/b.json this gives /a/.b.json.tmp-XXXXXX; sharing the folder matters because rename()
  // cannot cross filesystems.
  std::string pattern = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());  // created 0600, so nothing else can read it before the chmod
  if (fd_ < 0) {
    error_ = "cannot create a file in " + dir.string() + ": " + errno_text();
    return;
  }
  temp_ = name.data();
  if (::fchmod(fd_, mode) != 0) error_ = "cannot set the mode of " + temp_ + ": " + errno_text();
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::write(std::string_view bytes) {
  while (ok() && !bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    // A signal arrived before any byte was written, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = "cannot write " + path_ + ": " + errno_text();
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

Result<void> AtomicFile::commit() {
  if (!ok()) return Result<void>::failure(error_.empty() ? "cannot write " + path_ : error_);
  if (::fsync(fd_) != 0) return Result<void>::failure(error_ = "cannot flush " + path_ + ": " + errno_text());
  ::close(fd_);
  // Keeps the destructor from closing a descriptor number that may since have been reused.
  fd_ = -1;
  if (::rename(temp_.c_str(), path_.c_str()) != 0)
    return Result<void>::failure(error_ = "cannot replace " + path_ + ": " + errno_text());
  committed_ = true;
  // The rename is durable only once the folder is synced; the new file is already in place, so a
  // failure here is not reported.
  std::filesystem::path target(path_);
  int dir = ::open(target.has_parent_path() ? target.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace ferrant::api
