#pragma once
// China Standard Time: UTC+8 all year, no daylight saving. Every China day, date and minute of
// the app is counted from this one offset.
#include <chrono>
#include <cstdint>

namespace ferrant::api {

inline constexpr std::int64_t kChinaOffsetSeconds = 8 * 3600;
inline constexpr std::int64_t kChinaOffsetMs = kChinaOffsetSeconds * 1000;

/// Now, in Unix milliseconds (the machine's clock).
inline std::int64_t unix_ms_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace ferrant::api
