#pragma once
// The platform's install step behind one interface: where a download is staged, how a verified
// download becomes the installed program. Linux replaces the executable file atomically.
#include <filesystem>
#include <memory>
#include <string>

#include "api/result.h"

namespace ferrant::updater {

class Installer {
 public:
  virtual ~Installer() = default;
  /// A new empty file to download into, beside what will be replaced; an error text when none can be made.
  virtual api::Result<std::filesystem::path> stage() = 0;
  /// Installs the verified `staged` file; a failure carries the error text, with the installed
  /// program left as it was.
  virtual api::Result<void> install(const std::filesystem::path& staged) = 0;
  /// Removes a staged file that will not be installed; never fails.
  virtual void discard(const std::filesystem::path& staged) = 0;
  /// False when this user may not replace the program: a file of the system's package manager,
  /// or a folder this user cannot write to.
  virtual bool can_replace() = 0;
};

/// The running executable (from /proc/self/exe, " (deleted)" dropped); empty when unknown.
std::filesystem::path running_executable();

/// Replaces `target` (empty: the running executable): staged beside it, flushed to disk, given
/// its mode, renamed over it, so an interrupted update leaves the old file whole. Staging first
/// removes what killed installs left beside the target.
std::unique_ptr<Installer> make_replace_installer(std::filesystem::path target);

/// Removes staged files beside `target` (empty: the running executable) that no running install
/// holds any more, left by an install that was killed; never fails.
void remove_staged_leftovers(const std::filesystem::path& target);

}  // namespace ferrant::updater
