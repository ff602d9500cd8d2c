#pragma once
// The machine's own time zone, read in one place (China time needs none: market_calendar.h).
#include <cstdint>

namespace ferrant::engine {

/// Minutes since the machine's local midnight (0..1439) at `unix_seconds`; 0 when the C library
/// cannot convert the moment.
int local_minute_of_day(std::int64_t unix_seconds);

}  // namespace ferrant::engine
