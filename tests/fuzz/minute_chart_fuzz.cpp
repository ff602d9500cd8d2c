// A whole minute answer as the intraday chart reads it: any body gives a chart or the JSON
// reader's description, and the chart keeps to the session and to sane averages.
#include <cmath>

#include "api/minute_bars.h"
#include "engine/minute_chart.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ferrant::fuzz::require;
  auto day = ferrant::api::read_minute_answer(ferrant::fuzz::as_text(data, size), "sh600519");
  if (!day) {
    require(!day.error().empty(), "a failed read has a description");
    return 0;
  }
  const auto chart = ferrant::engine::build_minute_chart("600519", day.value().bars,
                                                         ferrant::engine::chart_date(day.value().date),
                                                         day.value().prev_close);
  require(!chart.prev_close || *chart.prev_close > 0, "a previous close is a price");
  for (const auto& m : chart.minutes) {
    const int minute = ferrant::engine::minute_of_day(m.time);
    require(minute >= 0 && minute <= 15 * 60, "every minute is on the clock and not after 15:00");
    require(m.volume > 0, "a charted minute traded");
    require(!m.avg_price || (std::isfinite(*m.avg_price) && *m.avg_price >= 0), "an average price is a price");
  }
  return 0;
}
