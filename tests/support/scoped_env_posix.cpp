#include "support/scoped_env.h"

#include <stdlib.h>
#include <time.h>

namespace ferrant::testing {

void set_env(const std::string& name, const std::optional<std::string>& value) {
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
  if (name == "TZ") ::tzset();
}

}  // namespace ferrant::testing
