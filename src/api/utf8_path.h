#pragma once
// Paths from and to the UTF-8 texts the program keeps them in. std::filesystem::path(std::string)
// reads the text in the C library's narrow encoding: UTF-8 on Linux, but bytes taken one by one on
// Windows (mingw's C locale), which misnames every folder with a Chinese name. These convert as UTF-8
// on both.
#include <filesystem>
#include <string>
#include <string_view>

namespace ferrant::api {

/// The path the UTF-8 `text` names (invalid UTF-8: the conversion's own replacement, never a throw).
std::filesystem::path utf8_path(std::string_view text);
/// The UTF-8 text of `path`.
std::string utf8_text(const std::filesystem::path& path);

}  // namespace ferrant::api
