#include "lib/private_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace ferrant::lib {

namespace {

namespace fs = std::filesystem;

constexpr fs::perms kShared = fs::perms::group_all | fs::perms::others_all;

// Takes the group's and others' permissions from `path` unless it is a symbolic link.
void make_private(const fs::path& path, std::string& error) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (ec || fs::is_symlink(status) || (status.permissions() & kShared) == fs::perms::none) return;
  fs::permissions(path, kShared, fs::perm_options::remove, ec);
  if (ec && error.empty()) error = "cannot make " + path.string() + " private: " + ec.message();
}

}  // namespace

std::string make_private_dir(const std::string& dir) {
  const fs::path top(dir);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(top, ec))) {
    // Each missing folder on the way is created private, whatever the process's umask.
    fs::path partial;
    for (const fs::path& piece : top) {
      partial /= piece;
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + partial.string() + ": " + std::strerror(errno);
    }
    return "";
  }

  if (!fs::is_directory(top, ec)) return dir + " is not a folder";
  if ((fs::status(top, ec).permissions() & kShared) == fs::perms::none) return "";
  std::string error;
  for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    make_private(it->path(), error);
  if (ec && error.empty()) error = "cannot look through " + dir + ": " + ec.message();
  make_private(top, error);
  return error;
}

unsigned create_files_private() { return ::umask(077); }

}  // namespace ferrant::lib
