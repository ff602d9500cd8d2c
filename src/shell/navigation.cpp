#include "shell/navigation.h"

#include <array>

namespace ferrant::shell {

bool is_app_uri(std::string_view uri) { return uri.substr(0, kAppOrigin.size()) == kAppOrigin; }

Navigation navigation_for(std::string_view uri, bool user_gesture) {
  if (is_app_uri(uri)) return Navigation::allow;
  static constexpr std::array<std::string_view, 3> kOutside = {"https://", "http://", "mailto:"};
  if (user_gesture)
    for (std::string_view scheme : kOutside)
      if (uri.substr(0, scheme.size()) == scheme && uri.size() > scheme.size()) return Navigation::open_in_browser;
  return Navigation::refuse;
}

}  // namespace ferrant::shell
