// East Money's market-list answer: any body reads to rows or to the JSON reader's description.
#include "api/market_list.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ferrant::fuzz::require;
  auto answer = ferrant::api::read_market_answer(ferrant::fuzz::as_text(data, size));
  if (!answer) {
    require(!answer.error().empty(), "a failed read has a description");
    return 0;
  }
  for (const ferrant::api::StockItem& row : answer.value()) {
    require(!row.code.empty() && !row.name.empty(), "a kept row has its code and name");
    // The search filters these rows; the filter must take whatever the reader kept.
    ferrant::api::filter_market_rows(answer.value(), row.name, 3);
  }
  return 0;
}
