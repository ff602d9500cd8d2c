#pragma once
// The page side of the shell, independent of the toolkit: the injected script, the message format
// page -> shell, the scripts that carry answers and events back, and the embedded assets' names.
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace ferrant::shell {

/// The script injected before any page script: window.ferrantShell, __ferrantShellInternals and,
/// when `auth_base` is not empty, window.FERRANT_AUTH_BASE. Posts to the handler `kMessageHandler`.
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

struct Asset {
  std::string resource;   // GResource path of the embedded file
  std::string mime_type;
};

/// The embedded file for a request path: one of the four page files, /index.html for any other.
Asset resolve_asset(std::string_view path);

}  // namespace ferrant::shell
