#include "shell/notifications.h"

#include <glib.h>

namespace ferrant::shell {

namespace {

// The bidirectional controls (U+061C, U+200E/F, U+202A–E, U+2066–9): they could turn a stock's
// name and figures around in what the user reads.
bool bidi_control(gunichar c) {
  return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// Valid UTF-8 with every control character but the kept line break turned into a blank, and the
// bidirectional controls left out.
std::string plain_text(std::string_view text, bool keep_line_breaks) {
  g_autofree char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out;
  out.reserve(text.size());
  for (const char* p = valid; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (c == '\n' && keep_line_breaks) {
      out += '\n';
    } else if (bidi_control(c)) {
      continue;
    } else if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
      out += ' ';
    } else {
      out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
  }
  return out;
}

}  // namespace

NotificationText notification_text(std::string_view title, std::string_view body, bool body_markup) {
  NotificationText text;
  for (char c : plain_text(title, false)) {
    switch (c) {
      case '<': text.title += "\uFF1C"; break;
      case '>': text.title += "\uFF1E"; break;
      case '&': text.title += "\uFF06"; break;
      default: text.title += c;
    }
  }
  text.body = plain_text(body, true);
  if (body_markup) {
    g_autofree char* escaped = g_markup_escape_text(text.body.c_str(), static_cast<gssize>(text.body.size()));
    text.body = escaped;
  }
  return text;
}

}  // namespace ferrant::shell
