#pragma once
// What the fuzz targets share: the input as text, and a check that stops the run when it fails.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ferrant::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// libFuzzer keeps the input of any abort as a crash file.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::abort();
}

}  // namespace ferrant::fuzz
