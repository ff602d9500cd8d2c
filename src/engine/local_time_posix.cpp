#include "engine/local_time.h"

#include <ctime>

namespace ferrant::engine {

int local_minute_of_day(std::int64_t unix_seconds) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return tm.tm_hour * 60 + tm.tm_min;
}

}  // namespace ferrant::engine
