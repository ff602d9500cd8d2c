// East Money's market-list answer: any body reads to rows or to the JSON reader's description.
#include "api/json_read.h"
#include "api/market_list.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ferrant::fuzz::require;
  auto answer = ferrant::api::read_market_answer(ferrant::fuzz::as_text(data, size));
  if (!answer) {
    require(!answer.error().empty(), "a failed read has a description");
    return 0;
  }
  const auto& rows = answer.value().rows;
  require(rows.size() <= answer.value().listed, "no more rows than the answer lists");
  for (const ferrant::api::StockItem& row : rows) {
    require(!row.code.empty() && !row.name.empty(), "a kept row has its code and name");
    require(row.name.size() <= 4 * ferrant::api::kMaxNameChars, "a name is capped");
    // The search filters these rows; the filter must take whatever the reader kept.
    ferrant::api::filter_market_rows(rows, row.name, 3);
  }
  return 0;
}
