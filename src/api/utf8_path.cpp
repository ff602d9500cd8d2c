#include "api/utf8_path.h"

namespace ferrant::api {

std::filesystem::path utf8_path(std::string_view text) {
  try {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
  } catch (const std::exception&) {  // not UTF-8 (only possible on Windows): read as the C library would
    return std::filesystem::path(std::string(text));
  }
}

std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace ferrant::api
