#include "updater/installer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

namespace ferrant::updater {

namespace {

std::string errno_text() { return std::strerror(errno); }

// A symbolic link is followed, so the file it names is replaced and the link kept.
std::filesystem::path resolve_target(const std::filesystem::path& target_or_empty) {
  std::filesystem::path target = target_or_empty.empty() ? running_executable() : target_or_empty;
  if (target.empty()) return target;
  std::error_code ec;
  std::filesystem::path real = std::filesystem::weakly_canonical(target, ec);
  return ec ? std::filesystem::absolute(target, ec) : real;
}

// Staged files are ".{name}.update-XXXXXX" beside the target; the install that made one holds a
// lock on it until it is installed or discarded.
std::string staged_prefix(const std::filesystem::path& target) { return "." + target.filename().string() + ".update-"; }
constexpr std::size_t kStagedSuffix = 6;  // mkstemp's XXXXXX

// Where only the system's package manager installs: /usr but for /usr/local, and the merged /bin, /sbin.
bool in_package_manager_tree(const std::filesystem::path& path) {
  const std::string& p = path.native();
  auto under = [&p](std::string_view dir) { return p.compare(0, dir.size(), dir) == 0; };
  return (under("/usr/") && !under("/usr/local/")) || under("/bin/") || under("/sbin/");
}

class ReplaceInstaller final : public Installer {
 public:
  explicit ReplaceInstaller(std::filesystem::path target) : target_(std::move(target)) {}
  ~ReplaceInstaller() override {
    for (auto& [path, fd] : held_) ::close(fd);
  }
  ReplaceInstaller(const ReplaceInstaller&) = delete;
  ReplaceInstaller& operator=(const ReplaceInstaller&) = delete;

  api::Result<std::filesystem::path> stage() override {
    using R = api::Result<std::filesystem::path>;
    std::filesystem::path target = resolve_target(target_);
    if (target.empty()) return R::failure("cannot tell which file the update should replace");
    remove_staged_leftovers(target);
    // Same folder as the target, so the final rename stays on one file system and is atomic.
    std::string pattern = (target.parent_path() / (staged_prefix(target) + std::string(kStagedSuffix, 'X'))).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return R::failure("cannot create the update file beside " + target.string() + ": " + errno_text());
    ::flock(fd, LOCK_EX | LOCK_NB);  // a new file: nobody else can hold it
    std::lock_guard lock(mutex_);
    held_[name.data()] = fd;
    return std::filesystem::path(name.data());
  }

  api::Result<void> install(const std::filesystem::path& staged) override {
    auto done = replace_with(staged);
    release(staged);
    return done;
  }

  void discard(const std::filesystem::path& staged) override {
    std::error_code ignored;
    std::filesystem::remove(staged, ignored);
    release(staged);
  }

  bool can_replace() override {
    std::filesystem::path target = resolve_target(target_);
    if (target.empty()) return true;  // stage() says why it cannot go on
    if (in_package_manager_tree(target)) return false;
    std::filesystem::path dir = target.parent_path();
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    // In a sticky folder (such as /tmp) only the owner of the file or of the folder may rename over it.
    struct stat dir_st {}, file_st {};
    uid_t me = ::geteuid();
    if (me != 0 && ::stat(dir.c_str(), &dir_st) == 0 && (dir_st.st_mode & S_ISVTX) && dir_st.st_uid != me &&
        ::stat(target.c_str(), &file_st) == 0 && file_st.st_uid != me)
      return false;
    return true;
  }

 private:
  api::Result<void> replace_with(const std::filesystem::path& staged) {
    using R = api::Result<void>;
    std::filesystem::path target = resolve_target(target_);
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

  void release(const std::filesystem::path& staged) {
    std::lock_guard lock(mutex_);
    if (auto it = held_.find(staged.string()); it != held_.end()) {
      ::close(it->second);
      held_.erase(it);
    }
  }

  std::filesystem::path target_;
  std::mutex mutex_;
  std::map<std::string, int> held_;  // staged file -> its locked descriptor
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

void remove_staged_leftovers(const std::filesystem::path& target_or_empty) {
  std::filesystem::path target = resolve_target(target_or_empty);
  if (target.empty()) return;
  const std::string prefix = staged_prefix(target);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    std::string name = path.filename().string();
    if (name.size() != prefix.size() + kStagedSuffix || name.compare(0, prefix.size(), prefix) != 0) continue;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A lock that cannot be had belongs to an install still running.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
}

}  // namespace ferrant::updater
