#pragma once
// Where the window may go, without the toolkit: the page lives at one origin, and only a document
// of that origin gets the bridge and is answered.
#include <string>
#include <string_view>

namespace ferrant::shell {

// The GTK shell's origin: a scheme of the app's own. WebView2 serves only http(s) origins, so the
// Windows shell's is a virtual host on https that never reaches the network.
inline constexpr std::string_view kAppOrigin = "ferrant://app/";
inline constexpr std::string_view kWebView2Origin = "https://app.ferrant.example/";

/// Whether `uri` (as the web view reports it, normalised) is a document of the app's `origin`;
/// false for null-like "", other hosts, ports, user parts and schemes.
bool is_app_uri(std::string_view uri, std::string_view origin = kAppOrigin);

/// The path that a request for `uri` of `origin` names, as resolve_asset takes it: "/" and what
/// follows the origin, without the query and the fragment; "" when `uri` is not of `origin`.
std::string path_in_origin(std::string_view uri, std::string_view origin);

enum class Navigation { allow, open_in_browser, refuse };

/// What the window does with a request to show `uri` in a frame or a new window: a document of
/// the app's origin loads; an http, https or mailto address that the user asked for by a click
/// (`user_gesture`) opens in the system browser; everything else is refused.
Navigation navigation_for(std::string_view uri, bool user_gesture, std::string_view origin = kAppOrigin);

}  // namespace ferrant::shell
