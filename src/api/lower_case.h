#pragma once
// Unicode lower-casing for matching search keywords against stock names.
#include <string>
#include <string_view>

namespace ferrant::api {

/// `text` in lower case by Unicode's full mapping, Σ by the final-sigma rule (ς at the end of a
/// word, σ elsewhere); a text that is not valid UTF-8 is first repaired with U+FFFD.
std::string lower_case(std::string_view text);

}  // namespace ferrant::api
