// The suggest service's answer, from the body as the quote client parses it.
#include "api/json_read.h"
#include "api/quote_client.h"
#include "api/suggest.h"
#include "fuzz_support.h"
#include "lib/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ferrant::fuzz::require;
  auto parsed = ferrant::api::parse_json_body(ferrant::fuzz::as_text(data, size));
  if (!parsed) return 0;
  for (const ferrant::api::StockItem& item : ferrant::api::read_suggestions(parsed.value())) {
    require(!item.code.empty() && !item.name.empty(), "a kept match has its code and name");
    // The result goes to the page as JSON text: whatever bytes came in must serialise.
    nlohmann::ordered_json out = item;
    require(!ferrant::lib::to_json_text(out).empty(), "a match serialises");
  }
  return 0;
}
