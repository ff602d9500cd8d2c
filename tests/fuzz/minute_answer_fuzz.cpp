// Tencent's minute answer: any body reads to traded minutes or to the JSON reader's description.
#include <cmath>

#include "api/minute_bars.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ferrant::fuzz::require;
  // The stock code is fixed, so the input varies only the body.
  auto answer = ferrant::api::read_minute_answer(ferrant::fuzz::as_text(data, size), "sh600519");
  if (!answer) {
    require(!answer.error().empty(), "a failed read has a description");
    return 0;
  }
  require(answer.value().bars.size() <= 1000, "at most 1000 entries are read");
  for (const ferrant::api::MinuteBar& bar : answer.value().bars) {
    // A comparison with NaN is false, so a NaN volume or amount would stop the run here too; the
    // price has no range to keep and needs its own test below.
    require(bar.volume > 0, "a traded minute has a positive volume");
    require(bar.amount >= 0, "a minute's amount is not negative");
    require(!std::isnan(bar.price), "a price is a number");
  }
  return 0;
}
