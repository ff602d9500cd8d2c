#pragma once
// A file written whole or not at all: a temporary file beside the target, flushed, renamed over it.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "api/result.h"

namespace ferrant::api {

class AtomicFile {
 public:
  /// Starts writing `path` (its folder made with mode 0700 when missing); the file gets `mode`.
  /// ok() is false, and error() says why, when the temporary file cannot be made.
  AtomicFile(std::string path, mode_t mode);
  /// Removes the temporary file unless commit() succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const { return fd_ >= 0 && error_.empty(); }
  const std::string& error() const { return error_; }
  /// Appends bytes; a write failure is kept and reported by commit().
  void write(std::string_view bytes);
  /// Flushes to disk and renames over the target; fails with the error text.
  Result<void> commit();

 private:
  std::string path_, temp_;
  int fd_ = -1;
  std::string error_;
  bool committed_ = false;
};

}  // namespace ferrant::api
