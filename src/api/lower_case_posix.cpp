// Lower-casing with GLib's Unicode tables.
#include "api/lower_case.h"

#include <glib.h>

#include <memory>
#include <vector>

namespace ferrant::api {

namespace {

struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

bool is_cased(gunichar c) { return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c); }

// Unicode's Case_Ignorable: marks, format characters, modifier letters and symbols, and the
// apostrophes, periods and colons that may sit inside a word.
bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK: case G_UNICODE_ENCLOSING_MARK: case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER: case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default: break;
  }
  switch (c) {
    case 0x27: case 0x2E: case 0x3A: case 0xB7: case 0x387: case 0x55F: case 0x5F4: case 0x2018: case 0x2019:
    case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
      return true;
    default: return false;
  }
}

// Whether a cased letter lies in the direction `step` from `at`, past case-ignorable characters.
bool cased_letter_beside(const std::vector<gunichar>& text, std::size_t at, int step) {
  for (std::size_t i = at; step < 0 ? i-- > 0 : ++i < text.size();) {
    if (is_case_ignorable(text[i])) continue;
    return is_cased(text[i]);
  }
  return false;
}

// Σ lower-cased by Unicode's Final_Sigma rule (GLib's own rule differs): ς at the end of a word
// (after a cased letter and not before one), σ everywhere else.
std::string lower_sigmas(const std::string& text) {
  std::vector<gunichar> chars;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end; p = g_utf8_next_char(p)) chars.push_back(g_utf8_get_char(p));
  std::string out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    gunichar c = chars[i];
    if (c == 0x3A3) c = cased_letter_beside(chars, i, -1) && !cased_letter_beside(chars, i, +1) ? 0x3C2 : 0x3C3;
    char buf[6];
    out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
  }
  return out;
}

}  // namespace

std::string lower_case(std::string_view text) {
  const auto len = static_cast<gssize>(text.size());
  std::string valid = g_utf8_validate(text.data(), len, nullptr)
                          ? std::string(text)
                          : std::string(GText(g_utf8_make_valid(text.data(), len)).get());
  if (valid.find("\xCE\xA3") != std::string::npos) valid = lower_sigmas(valid);
  return GText(g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()))).get();
}

}  // namespace ferrant::api
