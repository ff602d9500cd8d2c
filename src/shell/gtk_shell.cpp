// The GTK 3 + WebKitGTK 4.1 backend of the shell: the only file that includes the toolkit.
#include "shell/shell.h"

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/bridge.h"
#include "shell/desktop_notifier.h"
#include "shell/navigation.h"
#include "shell/notifications.h"

namespace ferrant::shell {

namespace {

// GLib and GObject references are held with g_autoptr / g_autofree where they are taken; the
// window and its web view belong to GTK once shown, so the shell only borrows them.
constexpr const char* kScheme = "ferrant";
constexpr const char* kIconResource = "/com/stock/velmora/icons/icon.png";
constexpr const char* kNotificationChoiceFile = "notification-permission";

// A monitor runs all day behind other windows: a hidden page must keep its timers' pace and its
// audio, so the web view's visibility-based throttling is switched off.
constexpr std::initializer_list<const char*> kThrottlingFeatures = {
    "HiddenPageDOMTimerThrottling",     "HiddenPageDOMTimerThrottlingAutoIncreases",
    "PageVisibilityBasedProcessSuppression", "RequiresPageVisibilityToPlayAudio",
    "InterruptAudioOnPageVisibilityChange",
};

void switch_features_off(WebKitSettings* settings, std::initializer_list<const char*> identifiers) {
  g_autoptr(WebKitFeatureList) features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    for (const char* off : identifiers)
      if (g_strcmp0(webkit_feature_get_identifier(feature), off) == 0)
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
}

// How the web view draws (FERRANT_WEB_ACCELERATION):
// - by default WebKit composites the page's layers with GL, where the dialogs' backdrop blur is
//   drawn, but paints the layers and the canvases with the CPU. Painting with the GPU holds about
//   90 MB more in the web process where GL is Mesa's software renderer (a virtual machine, Xvfb):
//   tile textures and the charts' accelerated canvases, for a page of tables and two small charts
//   that the CPU paints within a frame (bench/web_memory.mjs, tests/shell/measure-detail.mjs);
// - "gpu": WebKit's own choice, painting and canvases on the GPU;
// - "0": no GL at all: no compositing and no backdrop blur (WebKit draws it only when compositing).
enum class WebDrawing { kCpuPainting, kGpu, kNoGl };

WebDrawing web_drawing() {
  const char* choice = g_getenv("FERRANT_WEB_ACCELERATION");
  if (g_strcmp0(choice, "0") == 0) return WebDrawing::kNoGl;
  if (g_strcmp0(choice, "gpu") == 0) return WebDrawing::kGpu;
  return WebDrawing::kCpuPainting;
}

// The web process reads its painting mode from its environment, which it takes from this process
// when WebKit starts it: set before any other thread runs (a user's own value stays).
void choose_web_process_painting() {
  if (web_drawing() == WebDrawing::kCpuPainting) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

void choose_drawing(WebKitSettings* settings) {
  WebDrawing drawing = web_drawing();
  if (drawing == WebDrawing::kNoGl)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (drawing != WebDrawing::kGpu) switch_features_off(settings, {"CanvasUsesAcceleratedDrawing"});
}

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellConfig config)
      : config_(std::move(config)),
        notifications_(config_.data_dir + "/" + kNotificationChoiceFile, config_.automation),
        notifier_(config_.app_name, config_.app_id) {}

  int run(CallHandler on_call) override {
    on_call_ = std::move(on_call);
    // Each start is its own process (a restart execs anew while the old one ends), so the
    // application does not claim a single-instance name on the session bus.
    g_autoptr(GtkApplication) app = gtk_application_new(config_.app_id.c_str(), G_APPLICATION_NON_UNIQUE);
    app_ = app;
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                       static_cast<GtkShell*>(self)->open_window();
                     }),
                     this);
    int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    app_ = nullptr;
    if (!fatal_.empty()) {
      std::fprintf(stderr, "ferrant: fatal start-up error: %s\n", fatal_.c_str());
      return 1;
    }
    return status;
  }

  void answer(const std::string& id, bool ok, const std::string& text) override {
    dispatch_to_ui([this, script = answer_script(id, ok, text)] { evaluate(script); });
  }

  void emit(const std::string& event, const std::string& payload_json) override {
    dispatch_to_ui([this, script = event_script(event, payload_json)] { evaluate(script); });
  }

  void quit() override {
    dispatch_to_ui([this] {
      if (!view_) return close_window();
      // The web process runs scripts in order: once this empty one has come back, every event sent
      // before the quit (an update's last progress) has reached the page. A web process that does
      // not answer within a second is not waited for.
      webkit_web_view_evaluate_javascript(
          view_, "0", -1, nullptr, nullptr, nullptr,
          +[](GObject*, GAsyncResult*, gpointer shell) { static_cast<GtkShell*>(shell)->close_window(); }, this);
      g_timeout_add(1000, +[](gpointer shell) -> gboolean {
        static_cast<GtkShell*>(shell)->close_window();
        return G_SOURCE_REMOVE;
      }, this);
    });
  }

  std::string choose_save_path(const std::string& suggested_name, const std::string& folder) override {
    using Answer = std::shared_ptr<std::promise<std::string>>;
    Answer answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> chosen = answer->get_future();
    dispatch_to_ui([this, suggested_name, folder, answer] {
      if (!window_) return answer->set_value("");
      // The native chooser: the desktop's own dialog (through the portal when there is one).
      GtkFileChooserNative* dialog = gtk_file_chooser_native_new("导出预警历史", GTK_WINDOW(window_),
                                                                 GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
      GtkFileFilter* csv = gtk_file_filter_new();
      gtk_file_filter_set_name(csv, "CSV 表格 (*.csv)");
      gtk_file_filter_add_pattern(csv, "*.csv");
      gtk_file_chooser_add_filter(chooser, csv);  // the chooser takes the filter's floating reference
      g_signal_connect_data(
          dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
            std::string path;
            if (response == GTK_RESPONSE_ACCEPT) {
              g_autofree char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
              if (file) path = file;
            }
            (*static_cast<Answer*>(data))->set_value(path);
            g_object_unref(d);
          }),
          new Answer(answer), +[](gpointer data, GClosure*) { delete static_cast<Answer*>(data); }, GConnectFlags(0));
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    return chosen.get();
  }

 private:
  void close_window() {
    if (closing_) return;
    closing_ = true;
    if (window_) gtk_widget_destroy(window_);
    if (app_) g_application_quit(G_APPLICATION(app_));
  }

  // All toolkit work happens on the GTK thread; other threads hand it over here.
  static void dispatch_to_ui(std::function<void()> work) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void evaluate(const std::string& script) {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  void fail(const std::string& message) {
    fatal_ = message;
    if (window_) gtk_widget_destroy(window_);
    if (app_) g_application_quit(G_APPLICATION(app_));
  }

  void open_window() {
    if (window_) return;
    std::string web_data = config_.data_dir + "/webview";
    g_autoptr(WebKitWebsiteDataManager) data_manager = webkit_website_data_manager_new(
        "base-data-directory", web_data.c_str(), "base-cache-directory", (web_data + "/cache").c_str(), nullptr);
    g_autoptr(WebKitWebContext) context = webkit_web_context_new_with_website_data_manager(data_manager);
    if (!context) return fail("the web view's context cannot be created");

    webkit_web_context_register_uri_scheme(context, kScheme, &GtkShell::on_asset_request, this, nullptr);
    // Secure, so that the page has local storage, notifications and HTTPS fetch; CORS-enabled so
    // that it may call loopback and HTTPS services that answer with CORS headers.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    // The page is in Chinese and formats its dates and numbers with Intl; under LANG=C the web
    // view would report the language "C", which Intl refuses.
    const char* const languages[] = {"zh-CN", nullptr};
    webkit_web_context_set_preferred_languages(context, languages);
    g_signal_connect(context, "initialize-notification-permissions",
                     G_CALLBACK(&GtkShell::on_initialize_notification_permissions), this);
    if (config_.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
    }

    // The bridge goes only into documents of the app's origin (the window never shows another).
    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    const std::string app_documents = std::string(kAppOrigin) + "*";
    const char* const allowed[] = {app_documents.c_str(), nullptr};
    g_autoptr(WebKitUserScript) bridge =
        webkit_user_script_new(config_.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    g_signal_connect(content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                     G_CALLBACK(&GtkShell::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, config_.automation);
    switch_features_off(settings, kThrottlingFeatures);
    choose_drawing(settings);
    // An alert's tone starts from the scan timer, not from a click: without this the web view
    // keeps such audio suspended, silently.
    g_autoptr(WebKitWebsitePolicies) policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, "settings", settings,
                                              "website-policies", policies, "is-controlled-by-automation",
                                              config_.automation ? TRUE : FALSE, nullptr));
    if (!view) return fail("the web view cannot be created");
    view_ = WEBKIT_WEB_VIEW(view);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkShell::on_permission_request), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated), this);
    g_signal_connect(view_, "show-notification", G_CALLBACK(&GtkShell::on_show_notification), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       auto* self = static_cast<GtkShell*>(data);
                       // For start-up measurements: CLOCK_MONOTONIC, comparable with the launcher's clock.
                       if (!self->page_loaded_ && g_getenv("FERRANT_TRACE_STARTUP"))
                         std::fprintf(stderr, "ferrant: page loaded at monotonic %" G_GINT64_FORMAT " us\n",
                                      g_get_monotonic_time());
                       self->page_loaded_ = true;
                     }),
                     this);

    window_ = gtk_application_window_new(app_);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* shell = static_cast<GtkShell*>(self);
                       shell->window_ = nullptr;
                       shell->view_ = nullptr;
                       // A question still open when the window goes decided nothing.
                       for (const auto& waiting : shell->waiting_) waiting->set_value("undecided");
                       shell->waiting_.clear();
                       shell->question_ = nullptr;
                     }),
                     this);
    gtk_widget_set_name(window_, config_.window.label.c_str());
    gtk_window_set_role(GTK_WINDOW(window_), config_.window.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window_), config_.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config_.window.width, config_.window.height);
    // The minimum is the web view's, so it bounds the inner size whatever the decorations.
    gtk_widget_set_size_request(view, config_.window.min_width, config_.window.min_height);
    if (g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_resource(kIconResource, nullptr))
      gtk_window_set_icon(GTK_WINDOW(window_), icon);
    gtk_container_add(GTK_CONTAINER(window_), view);
    webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + config_.window.start_page).c_str());
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(view);
  }

  static void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    Asset asset = resolve_asset(path ? path : "/", [](const std::string& resource) {
      return g_resources_get_info(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr) != FALSE;
    });
    g_autoptr(GError) error = nullptr;
    g_autoptr(GBytes) bytes = g_resources_lookup_data(asset.resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    if (!bytes) return webkit_uri_scheme_request_finish_error(request, error);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, asset.mime_type.c_str());
    g_autoptr(SoupMessageHeaders) headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", asset.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, static_cast<SoupMessageHeaders*>(g_steal_pointer(&headers)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
  }

  // Only the app's own document is answered; a message from anything else is dropped.
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (!uri || !is_app_uri(uri)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    g_autofree char* text = jsc_value_to_string(value);
    // A message without an id cannot be answered; the page's bridge never sends one.
    if (auto call = parse_call_message(text)) self->on_call_(std::move(*call));
  }

  // The window shows the app's origin and nothing else: a link the user clicks to the web opens
  // in the system browser, every other navigation and every new window is refused.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    Navigation verdict = navigation_for(uri ? uri : "", webkit_navigation_action_is_user_gesture(action));
    if (verdict == Navigation::allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    if (verdict == Navigation::open_in_browser) static_cast<GtkShell*>(data)->open_in_browser(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The system's handler for the address (the browser) starts with the user's own file-creation
  // mask, not the app's private one.
  void open_in_browser(const char* uri) {
    g_autofree char* scheme = g_uri_parse_scheme(uri);
    g_autoptr(GAppInfo) handler = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
    if (!handler || !G_IS_DESKTOP_APP_INFO(handler)) {
      std::fprintf(stderr, "ferrant: no program opens %s\n", uri);
      return;
    }
    g_autoptr(GdkAppLaunchContext) launch = gdk_display_get_app_launch_context(gdk_display_get_default());
    gdk_app_launch_context_set_timestamp(launch, gtk_get_current_event_time());
    GList uris = {const_cast<char*>(uri), nullptr, nullptr};
    g_autoptr(GError) error = nullptr;
    if (!g_desktop_app_info_launch_uris_as_manager(
            G_DESKTOP_APP_INFO(handler), &uris, G_APP_LAUNCH_CONTEXT(launch), G_SPAWN_SEARCH_PATH,
            +[](gpointer mask) { umask(static_cast<mode_t>(GPOINTER_TO_UINT(mask))); },
            GUINT_TO_POINTER(config_.user_umask), nullptr, nullptr, &error))
      std::fprintf(stderr, "ferrant: cannot open %s: %s\n", uri, error->message);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->config_.app_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(self->config_.app_version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) {
                       return static_cast<GtkShell*>(shell)->view_;
                     }),
                     self);
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (!self->page_loaded_) return self->fail("the web view's process ended before the page loaded");
    webkit_web_view_reload(view);
  }

  // Notifications ----------------------------------------------------------------------------
  //
  // The permission is decided for the page's origin before the web process starts (see
  // NotificationPolicy); a refusal given this start takes effect at once, the page sees it from
  // the next start on. Shown notifications go to the desktop through DesktopNotifier.

  static void on_initialize_notification_permissions(WebKitWebContext* context, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    g_autoptr(WebKitSecurityOrigin) origin = webkit_security_origin_new_for_uri(kAppOrigin.data());
    g_autoptr(GList) origins = g_list_append(nullptr, origin);
    bool allowed = self->notifications_.allowed();
    webkit_web_context_initialize_notification_permissions(context, allowed ? origins : nullptr,
                                                           allowed ? nullptr : origins);
  }

  // A click on the desktop's notification brings the window up and tells the page, whose
  // notification gets its `click` event (the page opens the stock it names).
  static gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (!self->notifications_.allowed()) return TRUE;
    std::shared_ptr<WebKitNotification> held(WEBKIT_NOTIFICATION(g_object_ref(notification)), g_object_unref);
    self->notifier_.show(webkit_notification_get_title(notification), webkit_notification_get_body(notification),
                         [self, held] {
                           if (self->window_) gtk_window_present(GTK_WINDOW(self->window_));
                           webkit_notification_clicked(held.get());
                         });
    return TRUE;  // handled here: the web view's own path would pass the texts on raw
  }

  // A request can still come from a user gesture; it gets the same decision.
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && self->notifications_.allowed()) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  static const char* choice_text(NotificationChoice choice) {
    switch (choice) {
      case NotificationChoice::granted: return "granted";
      case NotificationChoice::denied: return "denied";
      case NotificationChoice::undecided: break;
    }
    return "undecided";
  }

  // A small question over the page, when the page asks for it (the page waits until none of its
  // own dialogs is open). One at a time: a second call while it is shown gets the same answer.
  std::string ask_notifications(bool again) override {
    using Answer = std::shared_ptr<std::promise<std::string>>;
    Answer answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> chosen = answer->get_future();
    dispatch_to_ui([this, again, answer] {
      if (question_) return waiting_.push_back(answer);
      if (!window_ || !notifications_.take_question(again)) return answer->set_value(choice_text(notifications_.remembered()));
      waiting_.push_back(answer);
      question_ = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                         "允许 %s 显示桌面通知吗？", config_.app_name.c_str());
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question_),
                                               "放量预警会以桌面通知和提示音提醒你。此选择会被记住。");
      gtk_dialog_add_buttons(GTK_DIALOG(question_), "不允许", GTK_RESPONSE_REJECT, "允许", GTK_RESPONSE_ACCEPT, nullptr);
      gtk_dialog_set_default_response(GTK_DIALOG(question_), GTK_RESPONSE_ACCEPT);
      g_signal_connect(question_, "response", G_CALLBACK(+[](GtkDialog* box, gint response, gpointer data) {
                         auto* self = static_cast<GtkShell*>(data);
                         // Closing the box without an answer decides nothing: it is asked again later.
                         if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT)
                           self->notifications_.remember(response == GTK_RESPONSE_ACCEPT);
                         const std::string choice = choice_text(self->notifications_.remembered());
                         for (const auto& waiting : self->waiting_) waiting->set_value(choice);
                         self->waiting_.clear();
                         self->question_ = nullptr;
                         gtk_widget_destroy(GTK_WIDGET(box));
                       }),
                       this);
      gtk_widget_show(question_);
    });
    return chosen.get();
  }

  ShellConfig config_;
  NotificationPolicy notifications_;
  GtkWidget* question_ = nullptr;  // the notification question while it is shown
  std::vector<std::shared_ptr<std::promise<std::string>>> waiting_;  // the calls it answers
  DesktopNotifier notifier_;
  CallHandler on_call_;
  GtkApplication* app_ = nullptr;  // while run() runs
  GtkWidget* window_ = nullptr;    // owned by GTK; null once destroyed
  WebKitWebView* view_ = nullptr;  // inside window_
  bool page_loaded_ = false;
  bool closing_ = false;  // quit() has closed the window
  std::string fatal_;
};

}  // namespace

std::unique_ptr<Shell> create_shell(const ShellConfig& config, std::string& error) {
  g_set_prgname("ferrant");
  g_set_application_name(config.app_name.c_str());
  choose_web_process_painting();
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)";
    return nullptr;
  }
  return std::make_unique<GtkShell>(config);
}

}  // namespace ferrant::shell
