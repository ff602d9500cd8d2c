#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-pre][+build]) and their precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrant::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers; empty for a release
  std::string build;             // build metadata, ignored by the ordering
};

/// Reads "1.2.3", "1.2.3-rc.1+b5" (a leading "v" and surrounding blanks allowed); nullopt when
/// the text is not a semantic version (missing parts, leading zeros, empty identifiers).
std::optional<SemVer> parse_semver(std::string_view text);

/// Semantic-version precedence: pre-releases below their release, numeric identifiers below
/// alphanumeric ones, build metadata ignored.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace ferrant::updater
