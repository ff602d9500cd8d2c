#pragma once
// China Standard Time: UTC+8 all year, no daylight saving. Every China day, date and minute of
// the app is counted from this one offset.
#include <cstdint>

namespace ferrant::api {

inline constexpr std::int64_t kChinaOffsetSeconds = 8 * 3600;
inline constexpr std::int64_t kChinaOffsetMs = kChinaOffsetSeconds * 1000;

}  // namespace ferrant::api
