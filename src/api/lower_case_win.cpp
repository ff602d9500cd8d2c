// Lower-casing with Windows' own tables (LCMapStringEx, locale-independent), and Unicode's
// final-sigma rule on top, which LCMapStringEx does not apply.
#include "api/lower_case.h"

#include <windows.h>

#include <vector>

namespace ferrant::api {

namespace {

WORD char_type(DWORD kind, wchar_t c) {
  WORD type = 0;
  ::GetStringTypeW(kind, &c, 1, &type);
  return type;
}

bool is_cased(wchar_t c) { return (char_type(CT_CTYPE1, c) & (C1_UPPER | C1_LOWER)) != 0; }

// Unicode's Case_Ignorable, as near as Windows' character types come: marks, and the apostrophes,
// periods and colons that may sit inside a word.
bool is_case_ignorable(wchar_t c) {
  if (char_type(CT_CTYPE3, c) & (C3_NONSPACING | C3_DIACRITIC | C3_VOWELMARK)) return true;
  switch (c) {
    case 0x27: case 0x2E: case 0x3A: case 0xB7: case 0x387: case 0x55F: case 0x5F4: case 0x2018: case 0x2019:
    case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
    case 0xAD: case 0x200B: case 0x200C: case 0x200D:
      return true;
    default: return false;
  }
}

bool cased_letter_beside(const std::wstring& text, std::size_t at, int step) {
  for (std::size_t i = at; step < 0 ? i-- > 0 : ++i < text.size();) {
    if (is_case_ignorable(text[i])) continue;
    return is_cased(text[i]);
  }
  return false;
}

}  // namespace

std::string lower_case(std::string_view text) {
  if (text.empty()) return {};
  // Without MB_ERR_INVALID_CHARS every invalid sequence becomes U+FFFD.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  for (std::size_t i = 0; i < wide.size(); ++i)
    if (wide[i] == 0x3A3)
      wide[i] = cased_letter_beside(wide, i, -1) && !cased_letter_beside(wide, i, +1) ? 0x3C2 : 0x3C3;
  const int m = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()),
                                nullptr, 0, nullptr, nullptr, 0);
  std::wstring lower(static_cast<std::size_t>(m), L'\0');
  ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()), lower.data(), m,
                  nullptr, nullptr, 0);
  const int k = ::WideCharToMultiByte(CP_UTF8, 0, lower.data(), m, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(k), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, lower.data(), m, out.data(), k, nullptr, nullptr);
  return out;
}

}  // namespace ferrant::api
