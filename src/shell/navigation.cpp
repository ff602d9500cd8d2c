#include "shell/navigation.h"

#include <array>

namespace ferrant::shell {

bool is_app_uri(std::string_view uri, std::string_view origin) { return uri.substr(0, origin.size()) == origin; }

std::string path_in_origin(std::string_view uri, std::string_view origin) {
  if (!is_app_uri(uri, origin)) return "";
  std::string_view rest = uri.substr(origin.size());
  return "/" + std::string(rest.substr(0, rest.find_first_of("?#")));
}

Navigation navigation_for(std::string_view uri, bool user_gesture, std::string_view origin) {
  if (is_app_uri(uri, origin)) return Navigation::allow;
  static constexpr std::array<std::string_view, 3> kOutside = {"https://", "http://", "mailto:"};
  if (user_gesture)
    for (std::string_view scheme : kOutside)
      if (uri.substr(0, scheme.size()) == scheme && uri.size() > scheme.size()) return Navigation::open_in_browser;
  return Navigation::refuse;
}

}  // namespace ferrant::shell
