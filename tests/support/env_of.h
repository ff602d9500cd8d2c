#pragma once
// Test helper: a fixed environment for the settings' loader, instead of the process's own.
#include <map>
#include <optional>
#include <string>

#include "lib/settings.h"

namespace ferrant::testing {

/// An environment holding exactly `vars`.
inline lib::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

}  // namespace ferrant::testing
