// East Money's daily K-line answer, from the body as the quote client parses it.
#include <variant>

#include "api/daily_bars.h"
#include "api/quote_client.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = ferrant::api::parse_json_body(ferrant::fuzz::as_text(data, size));
  if (auto* failure = std::get_if<ferrant::api::FetchFailure>(&parsed)) {
    ferrant::fuzz::require(failure->kind == ferrant::api::FetchFailureKind::body, "a bad body is a body failure");
    return 0;
  }
  ferrant::api::read_east_money_bars(std::get<nlohmann::json>(parsed));
  return 0;
}
