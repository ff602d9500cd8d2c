#pragma once
// The page's notifications, shown through the desktop's notification service
// (org.freedesktop.Notifications on the session bus) with their texts made safe first: the web
// view's own path hands a page's texts to the service raw, and a service that reads markup would
// interpret names and reasons that come from outside.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ferrant::shell {

class DesktopNotifier {
 public:
  /// `app_name` is shown as the sender; `desktop_entry` names the app's .desktop file.
  DesktopNotifier(std::string app_name, std::string desktop_entry);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  /// Hands one notification to the service, without waiting (on the calling thread's main
  /// context), with a default action: `on_click` runs when the user clicks the notification, at
  /// most once, and never after the service closed it. With no service on the bus it is dropped.
  void show(std::string_view title, std::string_view body, std::function<void()> on_click = {});

 private:
  struct Pending;
  void send(Pending* pending);
  void listen(GDBusConnection* bus);
  void clicked(std::uint32_t id);
  void closed(std::uint32_t id);

  std::string app_name_;
  std::string desktop_entry_;
  std::optional<bool> body_markup_;  // whether the service reads bodies as markup, once asked
  GDBusConnection* bus_ = nullptr;  // held while its two signals are subscribed
  unsigned action_signal_ = 0;
  unsigned closed_signal_ = 0;
  std::map<std::uint32_t, std::function<void()>> clicks_;  // the service's id → what a click does
};

}  // namespace ferrant::shell
