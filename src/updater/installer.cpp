#include "updater/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace ferrant::updater {

namespace {

std::string errno_text() { return std::strerror(errno); }

class ReplaceInstaller final : public Installer {
 public:
  explicit ReplaceInstaller(std::filesystem::path target) : target_(std::move(target)) {}

  api::Result<std::filesystem::path> stage() override {
    using R = api::Result<std::filesystem::path>;
    std::filesystem::path target = resolved_target();
    if (target.empty()) return R::failure("cannot tell which file the update should replace");
    // Same folder as the target, so the final rename stays on one file system and is atomic.
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return R::failure("cannot create the update file beside " + target.string() + ": " + errno_text());
    ::close(fd);
    return std::filesystem::path(name.data());
  }

  api::Result<void> install(const std::filesystem::path& staged) override {
    using R = api::Result<void>;
    std::filesystem::path target = resolved_target();
    if (target.empty()) return R::failure("cannot tell which file the update should replace");
    mode_t mode = 0755;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

    int fd = ::open(staged.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return R::failure("cannot open the downloaded update: " + errno_text());
    bool ok = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    std::string error = ok ? "" : errno_text();
    ::close(fd);
    if (!ok) return R::failure("cannot prepare the downloaded update: " + error);

    if (::rename(staged.c_str(), target.c_str()) != 0) return R::failure("cannot replace " + target.string() + ": " + errno_text());
    // Make the rename itself durable; a failure here does not undo the install.
    int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return {};
  }

  void discard(const std::filesystem::path& staged) override {
    std::error_code ignored;
    std::filesystem::remove(staged, ignored);
  }

 private:
  // A symbolic link is followed, so the file it names is replaced and the link kept.
  std::filesystem::path resolved_target() const {
    std::filesystem::path target = target_.empty() ? running_executable() : target_;
    if (target.empty()) return target;
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(target, ec);
    return ec ? std::filesystem::absolute(target, ec) : real;
  }

  std::filesystem::path target_;
};

}  // namespace

std::filesystem::path running_executable() {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return {};
  constexpr std::string_view kDeleted = " (deleted)";  // after an earlier update in this process
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return path;
}

std::unique_ptr<Installer> make_replace_installer(std::filesystem::path target) {
  return std::make_unique<ReplaceInstaller>(std::move(target));
}

}  // namespace ferrant::updater
