#pragma once
// Test helper: a minute of the day as the quote services write it ("09:30" for 570).
#include <cstdio>
#include <string>

namespace ferrant::testing {

inline std::string minute_clock(int minute_of_day) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", minute_of_day / 60, minute_of_day % 60);
  return buf;
}

}  // namespace ferrant::testing
