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

/// What a download may take: its size, its whole duration, and how long it may stall.
struct DownloadLimits {
  std::uint64_t max_bytes = 512ull << 20;
  long total_seconds = 600;
  long stall_seconds = 60;  // fails when under 1 byte/s arrives for this long
};

/// GET over http or https (redirects followed, certificates checked, system proxy used), sending
/// `user_agent` (none when empty): the body, or an error text for a transport failure, a
/// time-out, an HTTP status of 400 and above, or a body (announced or received) of more than
/// `max_bytes`.
api::Result<std::string> fetch_text(const std::string& url, long timeout_seconds, std::uint64_t max_bytes,
                                    const std::string& user_agent);

/// Streams `url` into `out` (created or emptied), sending `user_agent`, calling `on_chunk` for each
/// chunk; a failure carries the error text (a broken-off transfer, a stall, the time limit, an
/// HTTP error, a write failure, more than `limits.max_bytes` announced or received). libcurl stops
/// at the length the server announced: bytes past it never reach `out`. A failed call may leave a
/// partial `out` behind for the caller to remove.
api::Result<void> download_to_file(const std::string& url, const std::filesystem::path& out,
                                   const ChunkCallback& on_chunk, const DownloadLimits& limits,
                                   const std::string& user_agent);

}  // namespace ferrant::updater
