#pragma once
// WebView2Loader.dll, the SDK's redistributable loader, from the executable's own folder: it finds
// the installed WebView2 Runtime and starts its browser process. Loaded at run time, so that a
// missing loader or runtime is a clear message rather than a failed start.
#include <optional>
#include <string>

#include "shell/win/com.h"

namespace ferrant::shell::win {

struct WebView2Loader {
  decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
  decltype(&GetAvailableCoreWebView2BrowserVersionString) runtime_version = nullptr;
};

/// The text shown when no WebView2 Runtime is installed: what it is and where to get it.
extern const char* const kNoRuntimeMessage;

/// The loader, once it is loaded and reports an installed runtime; else nullopt with `error` the
/// user's message (in Chinese: what is missing and what to install).
std::optional<WebView2Loader> load_webview2(std::string& error);

}  // namespace ferrant::shell::win
