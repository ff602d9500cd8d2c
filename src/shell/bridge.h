#pragma once
// The page side of the shell, independent of the toolkit: the injected script, the message format
// page -> shell, the scripts that carry answers and events back, and the embedded assets' names.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace ferrant::shell {

/// The script injected before any page script (src/shell/bridge.js): window.ferrantShell,
/// __ferrantShellInternals and, when `auth_base` is not empty, window.FERRANT_AUTH_BASE. Posts to
/// the handler `kMessageHandler`, or to chrome.webview where the page has it.
std::string bridge_script(const std::string& auth_base);

inline constexpr const char* kMessageHandler = "ferrant";

/// Reads a posted {"id","command","args"} text; nullopt when it is not JSON, has no text id or no
/// text command. Args that are missing or not an object become {}.
std::optional<CommandCall> parse_call_message(std::string_view text);

/// Script that settles the page's call `id`: the answer travels as a JSON string literal that the
/// page parses (ok) or hands over as the rejection text, so it is never run as code.
std::string answer_script(const std::string& id, bool ok, const std::string& text);

/// Script that hands `payload_json` (a JSON text) to the page's listeners of `event`.
std::string event_script(const std::string& event, const std::string& payload_json);

/// The same two as web messages, for a web view that carries JSON to the page (WebView2): the
/// JSON text of {"kind":"answer","id","ok","text"} and of {"kind":"event","event","payload"}, the
/// answer and the payload kept as texts that the page parses as it does the scripts' literals.
std::string answer_message(const std::string& id, bool ok, const std::string& text);
std::string event_message(const std::string& event, const std::string& payload_json);

struct Asset {
  std::string resource;      // GResource path of the embedded file
  std::string mime_type;     // by the file name's extension
  std::string content_type;  // the Content-Type header: the MIME type, with "; charset=utf-8" for text
};

/// The MIME type for a file name's extension (text/javascript for .js and .mjs);
/// application/octet-stream for an unknown or missing extension.
std::string mime_type_for(std::string_view path);

/// The embedded page file a request path names, when `is_embedded(resource)` says the build holds
/// it; /index.html for any other path, and for one with an empty, "." or ".." segment.
Asset resolve_asset(std::string_view path, const std::function<bool(const std::string&)>& is_embedded);

}  // namespace ferrant::shell
