#include "shell/desktop_notifier.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "shell/notifications.h"

namespace ferrant::shell {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// The clicks of this many notifications are kept; a service that never says it closed one does
// not make the list grow without end.
constexpr std::size_t kKeptClicks = 64;

}  // namespace

struct DesktopNotifier::Pending {
  DesktopNotifier* notifier;
  std::string title;
  std::string body;
  std::function<void()> on_click;
  GDBusConnection* bus = nullptr;  // borrowed for the duration of one callback
};

DesktopNotifier::DesktopNotifier(std::string app_name, std::string desktop_entry)
    : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)) {}

DesktopNotifier::~DesktopNotifier() {
  if (!bus_) return;
  g_dbus_connection_signal_unsubscribe(bus_, action_signal_);
  g_dbus_connection_signal_unsubscribe(bus_, closed_signal_);
  g_object_unref(bus_);
}

// The service's two signals about the notifications it shows, subscribed on the first bus.
void DesktopNotifier::listen(GDBusConnection* bus) {
  if (bus_) return;
  bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  action_signal_ = g_dbus_connection_signal_subscribe(
      bus_, nullptr, kService, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer self) {
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) return;
        guint32 id = 0;
        const char* action = nullptr;
        g_variant_get(params, "(u&s)", &id, &action);
        if (g_strcmp0(action, "default") == 0) static_cast<DesktopNotifier*>(self)->clicked(id);
      },
      this, nullptr);
  closed_signal_ = g_dbus_connection_signal_subscribe(
      bus_, nullptr, kService, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer self) {
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) return;
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        static_cast<DesktopNotifier*>(self)->closed(id);
      },
      this, nullptr);
}

void DesktopNotifier::clicked(std::uint32_t id) {
  auto it = clicks_.find(id);
  if (it == clicks_.end()) return;
  std::function<void()> click = std::move(it->second);
  clicks_.erase(it);
  if (click) click();
}

void DesktopNotifier::closed(std::uint32_t id) { clicks_.erase(id); }

void DesktopNotifier::show(std::string_view title, std::string_view body, std::function<void()> on_click) {
  auto* pending = new Pending{this, std::string(title), std::string(body), std::move(on_click)};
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
  listen(pending->bus);
  NotificationText text = notification_text(pending->title, pending->body, *body_markup_);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  // The default action is what a click on the notification's body does; its label is shown by
  // the services that draw it as a button.
  const char* const actions[] = {"default", "查看", nullptr};
  // (app name, id to replace, icon, summary, body, actions, hints, time-out: the service's own)
  GVariant* args = g_variant_new("(susss^asa{sv}i)", app_name_.c_str(), 0u, desktop_entry_.c_str(),
                                 text.title.c_str(), text.body.c_str(), actions, &hints, -1);
  GDBusConnection* bus = pending->bus;
  pending->bus = nullptr;
  g_dbus_connection_call(
      bus, kService, kPath, kService, "Notify", args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      +[](GObject* bus, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        if (!reply || !pending->on_click) return;
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        auto& clicks = pending->notifier->clicks_;
        if (clicks.size() >= kKeptClicks) clicks.erase(clicks.begin());
        clicks[id] = std::move(pending->on_click);
      },
      pending.release());
}

}  // namespace ferrant::shell
