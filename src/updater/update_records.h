#pragma once
// What the update commands hand to the page: the check's answer and the download progress.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ferrant::updater {

struct UpdateCheckResult {
  bool available = false;
  std::string current_version;
  std::optional<std::string> version;
  std::optional<std::string> date;  // as format_release_date writes it
  std::optional<std::string> body;  // the release notes
};

struct UpdateProgress {
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
  double percent = 0.0;
};

void to_json(nlohmann::ordered_json& j, const UpdateCheckResult& r);
void to_json(nlohmann::ordered_json& j, const UpdateProgress& p);

/// Progress after `downloaded` bytes: percent = downloaded / total * 100 capped at 100.0, and
/// 0.0 when no total was announced or it is zero.
UpdateProgress make_progress(std::uint64_t downloaded, std::optional<std::uint64_t> total);

}  // namespace ferrant::updater
