// The argument objects that the page sends: any JSON must decode or answer the argument error.
#include <cstdint>
#include <string>

#include "lib/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::json args = nlohmann::json::parse(data, data + size, nullptr, false);
  if (args.is_discarded()) return 0;
  using namespace ferrant::lib;
  try {
    decode_search_args(args);
  } catch (const ArgumentError&) {
  }
  try {
    decode_analyze_args(args);
  } catch (const ArgumentError&) {
  }
  try {
    decode_detect_args(args);
  } catch (const ArgumentError&) {
  }
  try {
    decode_auto_pick_args(args);
  } catch (const ArgumentError&) {
  }
  return 0;
}
