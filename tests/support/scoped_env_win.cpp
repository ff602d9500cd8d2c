#include "support/scoped_env.h"

#include <stdlib.h>
#include <time.h>

namespace ferrant::testing {

// _putenv_s with an empty value removes the variable.
void set_env(const std::string& name, const std::optional<std::string>& value) {
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
  if (name == "TZ") ::_tzset();
}

}  // namespace ferrant::testing
