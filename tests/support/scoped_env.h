#pragma once
// Test helper: an environment variable set for a scope and put back after it.
#include <optional>
#include <string>

namespace ferrant::testing {

/// Sets (a value) or removes (nullopt) the variable `name`. For TZ, also makes the C library read
/// it again. TZ in the form "CST-8" (zone name, hours west of UTC) is read alike by glibc and by
/// Windows' C runtime, which knows no names such as "Asia/Shanghai".
void set_env(const std::string& name, const std::optional<std::string>& value);

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace ferrant::testing
