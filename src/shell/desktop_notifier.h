#pragma once
// The page's notifications, shown through the desktop's notification service
// (org.freedesktop.Notifications on the session bus) with their texts made safe first: the web
// view's own path hands a page's texts to the service raw, and a service that reads markup would
// interpret names and reasons that come from outside.
#include <optional>
#include <string>
#include <string_view>

namespace ferrant::shell {

class DesktopNotifier {
 public:
  /// `app_name` is shown as the sender; `desktop_entry` names the app's .desktop file.
  DesktopNotifier(std::string app_name, std::string desktop_entry);

  /// Hands one notification to the service, without waiting (on the calling thread's main
  /// context). With no service on the bus the notification is dropped.
  void show(std::string_view title, std::string_view body);

 private:
  struct Pending;
  void send(Pending* pending);

  std::string app_name_;
  std::string desktop_entry_;
  std::optional<bool> body_markup_;  // whether the service reads bodies as markup, once asked
};

}  // namespace ferrant::shell
