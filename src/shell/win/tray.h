#pragma once
// The app's icon in the notification area and its balloons: how the page's notifications reach
// the user on Windows. One balloon shows at a time; a newer one replaces it.
#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>

namespace ferrant::shell::win {

class Tray {
 public:
  /// Messages about the icon arrive at `window` as `message` (pass them to on_message).
  Tray(HWND window, UINT message, HICON icon, const std::wstring& tip);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  /// Shows a balloon. `on_click` runs when the user clicks it, `on_close` when it goes without a
  /// click (timed out, dismissed, replaced by the next one or the icon removed); one of the two
  /// runs, once. False when the icon cannot show it (on_close has run).
  bool show(const std::string& title, const std::string& body, std::function<void()> on_click,
            std::function<void()> on_close);

  /// Takes a message sent for the icon (its lParam and wParam).
  void on_message(WPARAM wparam, LPARAM lparam);

  /// Adds the icon again (after the taskbar restarted: the message RegisterWindowMessage
  /// "TaskbarCreated" names).
  void restore();

 private:
  void finish(bool clicked);
  NOTIFYICONDATAW data_{};
  bool added_ = false;
  std::function<void()> on_click_;
  std::function<void()> on_close_;
};

}  // namespace ferrant::shell::win
