/*
 * Keeps one icon in the notification area and shows balloons from it, one at a time. data_ holds
 * the icon's lasting description, of which restore and show send altered copies. show stores a
 * balloon's callbacks, on_message sorts what Windows reports about it, and finish runs at most one
 * of the two. The destructor ends a pending balloon as closed before it removes the icon.
 */
#include "shell/win/tray.h"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "lib/logging.h"
#include "shell/win/com.h"

namespace ferrant::shell::win {

namespace {

// The balloon's fields are fixed arrays: a text is cut at a whole UTF-16 character to fit.
template <std::size_t N>
void copy_text(wchar_t (&field)[N], const std::wstring& text) {
  std::size_t n = std::min(text.size(), N - 1);
  // A cut inside a surrogate pair would leave half a character, so the high half goes too: with N
  // = 64 and 70 units n is 63, or 62 when text[62] is a high surrogate.
  if (n > 0 && n < text.size() && IS_HIGH_SURROGATE(text[n - 1])) --n;
  std::wmemcpy(field, text.data(), n);
  field[n] = L'\0';
}

// Balloons show plain text; control characters (but line breaks in the body) become blanks.
std::wstring plain(const std::string& text, bool keep_line_breaks) {
  std::wstring out = wide(text);
  for (wchar_t& c : out)
    if ((c < 0x20 && !(keep_line_breaks && c == L'\n')) || (c >= 0x7f && c <= 0x9f)) c = L' ';
  return out;
}

}  // namespace

Tray::Tray(HWND window, UINT message, HICON icon, const std::wstring& tip) {
  data_.cbSize = sizeof data_;
  data_.hWnd = window;
  data_.uID = 1;
  data_.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP;
  data_.uCallbackMessage = message;
  data_.hIcon = icon;
  copy_text(data_.szTip, tip);
  restore();
}

Tray::~Tray() {
  finish(false);
  if (added_) Shell_NotifyIconW(NIM_DELETE, &data_);
}

void Tray::restore() {
  NOTIFYICONDATAW add = data_;
  add.uFlags &= ~static_cast<UINT>(NIF_INFO);
  added_ = Shell_NotifyIconW(NIM_ADD, &add) != FALSE;
  if (!added_) {
    lib::app_logger()->error("shell: the notification area refused the app's icon (Shell_NotifyIconW NIM_ADD)");
    return;
  }
  // Version 4: the balloon's click arrives as NIN_BALLOONUSERCLICK in the low word of lParam.
  add.uVersion = NOTIFYICON_VERSION_4;
  // The version belongs to the icon just added, so it is set after every successful NIM_ADD.
  if (!Shell_NotifyIconW(NIM_SETVERSION, &add))
    lib::app_logger()->error("shell: the notification area refused NOTIFYICON_VERSION_4");
}

bool Tray::show(const std::string& title, const std::string& body, std::function<void()> on_click,
                std::function<void()> on_close) {
  finish(false);  // the balloon shown now replaces the one before
  if (!added_) restore();
  if (!added_) {
    if (on_close) on_close();
    return false;
  }
  NOTIFYICONDATAW balloon = data_;
  balloon.uFlags = NIF_INFO | NIF_REALTIME;
  copy_text(balloon.szInfoTitle, plain(title, false));
  copy_text(balloon.szInfo, plain(body, true));
  balloon.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
  balloon.hBalloonIcon = data_.hIcon;
  if (!Shell_NotifyIconW(NIM_MODIFY, &balloon)) {
    lib::app_logger()->error("shell: the notification area refused a balloon (Shell_NotifyIconW NIM_MODIFY)");
    if (on_close) on_close();
    return false;
  }
  // Stored only once Windows has accepted the balloon; the failure paths above have already run
  // on_close, so the caller still learns that it is over.
  on_click_ = std::move(on_click);
  on_close_ = std::move(on_close);
  return true;
}

void Tray::on_message(WPARAM, LPARAM lparam) {
  switch (LOWORD(lparam)) {
    case NIN_BALLOONUSERCLICK: finish(true); break;
    case NIN_BALLOONTIMEOUT:
    case NIN_BALLOONHIDE: finish(false); break;
    default: break;
  }
}

void Tray::finish(bool clicked) {
  // Both members are emptied before a callback runs, so that a callback may call show without its
  // new callbacks being wiped, and a hide message after a click finds nothing left to run.
  std::function<void()> click = std::move(on_click_);
  std::function<void()> close = std::move(on_close_);
  on_click_ = nullptr;
  on_close_ = nullptr;
  if (clicked && click) click();
  if (!clicked && close) close();
}

}  // namespace ferrant::shell::win
