#pragma once
// The self-updater's HTTP: the manifest as text, the installer streamed into a file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "api/result.h"

namespace ferrant::updater {

/// Called once per received chunk with its length and the size the server announced (if any).
using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

/// GET over http or https (redirects followed, certificates checked, system proxy used), sending
/// `user_agent` (none when empty): the body, or an error text for a transport failure, a time-out
/// or an HTTP status of 400 and above.
api::Result<std::string> fetch_text(const std::string& url, long timeout_seconds, const std::string& user_agent);

/// Streams `url` into `out` (created or emptied), sending `user_agent`, calling `on_chunk` for each
/// chunk; a failure carries the error text (a broken-off transfer, a stall, an HTTP error, a write
/// failure). A failed call may leave a partial `out` behind for the caller to remove.
api::Result<void> download_to_file(const std::string& url, const std::filesystem::path& out,
                                   const ChunkCallback& on_chunk, const std::string& user_agent);

}  // namespace ferrant::updater
