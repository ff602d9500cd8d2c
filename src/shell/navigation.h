#pragma once
// Where the window may go, without the toolkit: the page lives at one origin, and only a document
// of that origin gets the bridge and is answered.
#include <string_view>

namespace ferrant::shell {

inline constexpr std::string_view kAppOrigin = "ferrant://app/";

/// Whether `uri` (as the web view reports it, normalised) is a document of the app's origin;
/// false for null-like "", other hosts, ports, user parts and schemes.
bool is_app_uri(std::string_view uri);

enum class Navigation { allow, open_in_browser, refuse };

/// What the window does with a request to show `uri` in a frame or a new window: a document of
/// the app's origin loads; an http, https or mailto address that the user asked for by a click
/// (`user_gesture`) opens in the system browser; everything else is refused.
Navigation navigation_for(std::string_view uri, bool user_gesture);

}  // namespace ferrant::shell
