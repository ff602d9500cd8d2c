// East Money's daily K-line answer, from the body as the quote client parses it.
#include "api/daily_bars.h"
#include "api/json_read.h"
#include "api/quote_client.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = ferrant::api::parse_json_body(ferrant::fuzz::as_text(data, size));
  if (!parsed) {
    ferrant::fuzz::require(parsed.error().kind == ferrant::api::FetchFailureKind::body, "a bad body is a body failure");
    return 0;
  }
  ferrant::api::read_east_money_bars(parsed.value());
  return 0;
}
