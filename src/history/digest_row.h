#pragma once
// One stored session review (午间 / 收盘复盘): its day, session and lines as the app made them.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace ferrant::history {

struct StoredDigest {
  std::int64_t id = 0;
  std::string day;       // China date, "2026-01-05"
  std::string session;   // "midday" or "close"
  std::int64_t made_at = 0;  // Unix milliseconds
  std::string title;
  std::string lines;     // the lines as a JSON array text
};

/// {id, date, session, made_at, title, lines}: `lines` as the JSON it holds ([] when it does not read).
void to_json(nlohmann::ordered_json& out, const StoredDigest& d);

}  // namespace ferrant::history
