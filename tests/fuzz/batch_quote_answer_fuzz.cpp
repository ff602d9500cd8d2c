// East Money's batch-quote answer: any body reads to quotes or to the JSON reader's description,
// and every quote becomes a record the page can take.
#include <cmath>

#include "api/batch_quotes.h"
#include "engine/quote_record.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ferrant::fuzz::require;
  auto answer = ferrant::api::read_batch_quote_answer(ferrant::fuzz::as_text(data, size));
  if (!answer) {
    require(!answer.error().empty(), "a failed read has a description");
    return 0;
  }
  for (const ferrant::api::BatchQuote& q : answer.value()) {
    require(!q.code.empty() && !q.name.empty(), "a kept quote has its code and name");
    require(q.quote_time >= 0, "a quote time is never negative");
    const ferrant::engine::QuoteRecord r = ferrant::engine::make_quote_record(q);
    require(r.limit_state.empty() || r.limit_up.has_value(), "a limit state comes with its limits");
    require(!r.limit_up || (std::isfinite(*r.limit_up) && *r.limit_up >= *r.limit_down), "limits are ordered");
    nlohmann::ordered_json out = r;
    require(out.size() == 19, "every key is written");
  }
  return 0;
}
