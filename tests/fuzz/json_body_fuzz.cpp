// Any body: the answer reader and nlohmann's strict parser, which read every answer before, agree
// on whether it is JSON and on its values, but for the reader's own bounds on nesting and values.
#include <string>

#include "fuzz_support.h"
#include "json_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = ferrant::fuzz::as_text(data, size);
  auto parsed = ferrant::api::parse_json(body);
  if (!parsed) {
    ferrant::fuzz::require(!parsed.error().empty(), "a refused body has a description");
    if (parsed.error().rfind("parse error", 0) != 0) return 0;  // nesting or values beyond the bounds
  }
  const std::string difference = ferrant::fuzz::compare_with_reference(body);
  if (!difference.empty()) std::fprintf(stderr, "%s\n", difference.c_str());
  ferrant::fuzz::require(difference.empty(), "the reader agrees with nlohmann's strict parser");
  return 0;
}
