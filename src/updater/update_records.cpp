#include "updater/update_records.h"

#include <algorithm>

#include "api/or_null.h"

namespace ferrant::updater {

using api::or_null;

void to_json(nlohmann::ordered_json& j, const UpdateCheckResult& r) {
  j = nlohmann::ordered_json::object();
  j["available"] = r.available;
  j["current_version"] = r.current_version;
  j["version"] = or_null(r.version);
  j["date"] = or_null(r.date);
  j["body"] = or_null(r.body);
}

void to_json(nlohmann::ordered_json& j, const UpdateProgress& p) {
  j = nlohmann::ordered_json::object();
  j["downloaded_bytes"] = p.downloaded_bytes;
  j["total_bytes"] = or_null(p.total_bytes);
  j["percent"] = p.percent;
}

UpdateProgress make_progress(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  UpdateProgress p{downloaded, total, 0.0};
  if (total && *total > 0)
    p.percent = std::min(static_cast<double>(downloaded) / static_cast<double>(*total) * 100.0, 100.0);
  return p;
}

}  // namespace ferrant::updater
