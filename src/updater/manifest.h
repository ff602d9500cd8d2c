#pragma once
// The update manifest (/updates/latest.json): the offered version, its notes and date, and the
// installer address and signature for one platform.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/result.h"

namespace ferrant::updater {

/// A point in time as written, with the offset it was written in.
struct ReleaseDate {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  int offset_seconds = 0;  // east of UTC
};

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<ReleaseDate> pub_date;
  std::string url;        // the installer for the chosen platform
  std::string signature;  // base64 of its .minisig file
};

/// Reads "2025-03-01T08:00:00Z" / "...T16:00:00.250+08:00" (T, t or blank between date and time);
/// nullopt when any field is missing or out of range.
std::optional<ReleaseDate> parse_rfc3339(std::string_view text);

/// "2025-03-01 8:00:00.0 +00:00:00": hour unpadded, fraction without trailing zeros (at least one
/// digit), offset as sign and hh:mm:ss.
std::string format_release_date(const ReleaseDate& date);

inline constexpr std::size_t kMaxVersionLength = 64;
inline constexpr std::size_t kMaxUrlLength = 2048;

/// The manifest's entry for `platform` (a `platforms` key equal to it or to it plus "-{kind}", or
/// the top-level url and signature when there is no `platforms` object); an error text when the
/// version is missing, longer than 64 characters or not semantic, pub_date does not read, or no
/// url/signature is found, or the url is longer than 2048 characters.
api::Result<Manifest> read_manifest(const nlohmann::json& doc, std::string_view platform);

}  // namespace ferrant::updater
