#include "shell/desktop_notifier.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "shell/notifications.h"

namespace ferrant::shell {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

}  // namespace

struct DesktopNotifier::Pending {
  DesktopNotifier* notifier;
  std::string title;
  std::string body;
  GDBusConnection* bus = nullptr;  // borrowed for the duration of one callback
};

DesktopNotifier::DesktopNotifier(std::string app_name, std::string desktop_entry)
    : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)) {}

void DesktopNotifier::show(std::string_view title, std::string_view body) {
  auto* pending = new Pending{this, std::string(title), std::string(body)};
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, nullptr);
        if (!bus) return;
        pending->bus = bus;
        pending->notifier->send(pending.release());
      },
      pending);
}

// Asks the service once whether it reads bodies as markup, then sends. A service that does not
// answer gets nothing; the question is asked again with the next notification.
void DesktopNotifier::send(Pending* raw) {
  std::unique_ptr<Pending> pending(raw);
  if (!body_markup_) {
    GDBusConnection* bus = pending->bus;
    g_dbus_connection_call(
        bus, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* bus, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
          if (!reply) return;
          g_autofree const char** capabilities = nullptr;
          g_variant_get(reply, "(^a&s)", &capabilities);
          pending->notifier->body_markup_ = g_strv_contains(capabilities, "body-markup");
          pending->bus = G_DBUS_CONNECTION(bus);
          pending->notifier->send(pending.release());
        },
        pending.release());
    return;
  }
  NotificationText text = notification_text(pending->title, pending->body, *body_markup_);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  const char* const no_actions[] = {nullptr};
  // (app name, id to replace, icon, summary, body, actions, hints, time-out: the service's own)
  GVariant* args = g_variant_new("(susss^asa{sv}i)", app_name_.c_str(), 0u, desktop_entry_.c_str(),
                                 text.title.c_str(), text.body.c_str(), no_actions, &hints, -1);
  g_dbus_connection_call(pending->bus, kService, kPath, kService, "Notify", args, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace ferrant::shell
