// The Win32 + WebView2 backend of the shell: one window whose client area is the web view, the page
// served from the executable's resources on one https origin that never reaches the network.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/logging.h"
#include "shell/bridge.h"
#include "shell/navigation.h"
#include "shell/notifications.h"
#include "shell/shell.h"
#include "shell/win/com.h"
#include "shell/win/page_assets.h"
#include "shell/win/tray.h"
#include "shell/win/webview2_loader.h"

// A handler object for WebView2's interface I (its IID is IID_I) from a lambda.
#define WV2_HANDLER(I, ...) ::ferrant::shell::win::handler<I>(IID_##I, __VA_ARGS__)

namespace ferrant::shell {

namespace {

using win::check;
using win::ComPtr;
using win::take_co_string;
using win::wide;

constexpr UINT kRunQueued = WM_APP + 1;    // work handed over from other threads is waiting
constexpr UINT kTrayMessage = WM_APP + 2;  // the notification-area icon and its balloons
constexpr UINT_PTR kQuitTimer = 1;         // quit() does not wait longer than this for the page
constexpr wchar_t kWindowClass[] = L"FerrantMainWindow";
constexpr const char* kNotificationChoiceFile = "notification-permission";

// Autoplay: an alert's tone starts from the scan timer, not from a click. A monitor runs all day
// behind other windows: its timers keep their pace and its audio plays while hidden or covered.
constexpr wchar_t kBrowserArguments[] =
    L"--autoplay-policy=no-user-gesture-required --disable-background-timer-throttling "
    L"--disable-renderer-backgrounding --disable-backgrounding-occluded-windows";
// The SDK's own target (CORE_WEBVIEW_TARGET_PRODUCT_VERSION of the pinned package's
// WebView2EnvironmentOptions.h, third_party/webview2/VERSION): set anew when the pin moves.
constexpr wchar_t kTargetRuntimeVersion[] = L"144.0.3719.77";

HRESULT co_string(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// The environment's options: the browser's arguments, the page's language (it formats dates and
// numbers with Intl in Chinese) and the SDK's target version.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ICoreWebView2EnvironmentOptions) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return co_string(arguments_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return set(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return co_string(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return set(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_string(target_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return set(target_, value); }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

 private:
  static HRESULT set(std::wstring& field, LPCWSTR value) {
    field = value ? value : L"";
    return S_OK;
  }
  std::atomic<ULONG> refs_{1};
  std::wstring arguments_ = kBrowserArguments;
  std::wstring language_ = L"zh-CN";
  std::wstring target_ = kTargetRuntimeVersion;
};

// The web view's own data (storage, cache) in the app's data folder (%LOCALAPPDATA%\<app id>),
// as on Linux: the local, not the roaming, profile, private to the user like the rest of it.
std::wstring web_data_folder(const std::string& data_dir) {
  std::filesystem::path folder = std::filesystem::path(wide(data_dir)) / L"webview";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) lib::app_logger()->error("shell: cannot create {}: {}", win::narrow(folder.wstring()), error.message());
  return folder.wstring();
}

class WinShell final : public Shell {
 public:
  WinShell(ShellConfig config, win::WebView2Loader loader)
      : config_(std::move(config)),
        loader_(loader),
        notifications_(config_.data_dir + "/" + kNotificationChoiceFile, config_.automation) {}

  int run(CallHandler on_call) override {
    on_call_ = std::move(on_call);
    if (!check(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), "CoInitializeEx"))
      return 1;
    int rc = open_window() ? loop() : 1;
    // Everything COM is let go before COM is.
    tray_.reset();
    webview_.Reset();
    controller_.Reset();
    environment_.Reset();
    CoUninitialize();
    if (!fatal_.empty()) {
      lib::app_logger()->error("shell: {}", fatal_);
      if (config_.report_fatal) config_.report_fatal(fatal_);
      return 1;
    }
    return rc;
  }

  void answer(const std::string& id, bool ok, const std::string& text) override {
    post([this, message = wide(answer_message(id, ok, text))] { post_to_page(message); });
  }

  void emit(const std::string& event, const std::string& payload_json) override {
    post([this, message = wide(event_message(event, payload_json))] { post_to_page(message); });
  }

  void quit() override {
    post([this] {
      if (!webview_) return close_window();
      // The page takes messages and scripts in order: once this empty script has come back, every
      // message sent before the quit (an update's last progress) has reached the page. A page that
      // does not answer within a second is not waited for.
      HRESULT hr = webview_->ExecuteScript(L"0", WV2_HANDLER(ICoreWebView2ExecuteScriptCompletedHandler,
                                                             [this](HRESULT, LPCWSTR) -> HRESULT {
                                                               close_window();
                                                               return S_OK;
                                                             }).Get());
      if (!check(hr, "ExecuteScript") || !SetTimer(hwnd_, kQuitTimer, 1000, nullptr)) close_window();
    });
  }

  std::string ask_notifications(bool again) override {
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> chosen = answer->get_future();
    post([this, again, answer] { answer->set_value(ask_notification_choice(again)); });
    try {
      return chosen.get();
    } catch (const std::future_error&) {
      return "undecided";  // the window closed before the question could show
    }
  }

  std::string choose_save_path(const std::string& suggested_name, const std::string& folder) override {
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> chosen = answer->get_future();
    post([this, suggested_name, folder, answer] { answer->set_value(save_dialog(suggested_name, folder)); });
    try {
      return chosen.get();
    } catch (const std::future_error&) {
      return "";  // the window closed before the dialog could open
    }
  }

 private:
  // Work for the UI thread; run there by the window's kRunQueued message. What is handed over
  // before the window exists waits for it; what is left when it has closed is dropped.
  void post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.push_back(std::move(work));
    if (HWND window = hwnd_.load()) PostMessageW(window, kRunQueued, 0, 0);
  }

  void run_queued() {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      work.swap(queue_);
    }
    for (auto& item : work) item();
  }

  void post_to_page(const std::wstring& message) {
    if (webview_) check(webview_->PostWebMessageAsJson(message.c_str()), "PostWebMessageAsJson");
  }

  int dpi() const { return hwnd_ ? static_cast<int>(GetDpiForWindow(hwnd_)) : 96; }

  bool open_window() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    big_icon_ = win::app_icon(GetSystemMetrics(SM_CXICON));
    small_icon_ = win::app_icon(GetSystemMetrics(SM_CXSMICON));
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &WinShell::window_proc;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.lpszClassName = kWindowClass;
    type.hIcon = big_icon_;
    type.hIconSm = small_icon_;
    if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      fatal_ = "the window class cannot be registered";
      return false;
    }
    HWND window = CreateWindowExW(0, kWindowClass, wide(config_.window.title).c_str(), WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  instance, this);
    if (!window) {
      fatal_ = "the window cannot be created";
      return false;
    }
    // The inner size is in logical pixels: scaled for the monitor the window opened on.
    RECT frame{0, 0, MulDiv(config_.window.width, dpi(), 96), MulDiv(config_.window.height, dpi(), 96)};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(dpi()));
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    tray_ = std::make_unique<win::Tray>(window, kTrayMessage, small_icon_, wide(config_.app_name));
    ShowWindow(window, SW_SHOWDEFAULT);
    UpdateWindow(window);
    create_environment();
    PostMessageW(window, kRunQueued, 0, 0);  // what was handed over before the window existed
    return true;
  }

  int loop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return 0;
  }

  void fail(const std::string& message) {
    if (fatal_.empty()) fatal_ = message;
    close_window();
  }

  void close_window() {
    if (closing_) return;
    closing_ = true;
    if (HWND window = hwnd_.load()) DestroyWindow(window);
  }

  void raise() {
    if (!hwnd_) return;
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    SetForegroundWindow(hwnd_);
  }

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<WinShell*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->hwnd_ = window;
    }
    auto* self = reinterpret_cast<WinShell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->on_message(window, message, wparam, lparam) : DefWindowProcW(window, message, wparam, lparam);
  }

  LRESULT on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case kRunQueued: run_queued(); return 0;
      case kTrayMessage:
        tray_->on_message(wparam, lparam);
        if (LOWORD(lparam) == NIN_SELECT || LOWORD(lparam) == NIN_KEYSELECT) raise();
        return 0;
      case WM_SIZE: fit_web_view(); return 0;  // minimised too: the view stays "visible", unthrottled
      case WM_MOVE:
        if (controller_) controller_->NotifyParentWindowPositionChanged();
        return 0;
      case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_GETMINMAXINFO: {
        RECT frame{0, 0, MulDiv(config_.window.min_width, dpi(), 96), MulDiv(config_.window.min_height, dpi(), 96)};
        AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(dpi()));
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
        return 0;
      }
      case WM_SETFOCUS:
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
      case WM_TIMER:
        if (wparam == kQuitTimer) close_window();
        return 0;
      case WM_CLOSE: close_window(); return 0;
      case WM_DESTROY:
        closing_ = true;
        KillTimer(window, kQuitTimer);
        tray_.reset();
        if (controller_) check(controller_->Close(), "ICoreWebView2Controller::Close");
        hwnd_ = nullptr;
        PostQuitMessage(0);
        return 0;
      default:
        if (message == taskbar_created_ && tray_) tray_->restore();
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  void fit_web_view() {
    if (!controller_ || !hwnd_) return;
    RECT bounds;
    GetClientRect(hwnd_, &bounds);
    if (bounds.right > bounds.left && bounds.bottom > bounds.top)
      check(controller_->put_Bounds(bounds), "ICoreWebView2Controller::put_Bounds");
  }

  // The web view ------------------------------------------------------------------------------

  void create_environment() {
    ComPtr<ICoreWebView2EnvironmentOptions> options;
    options.Attach(new EnvironmentOptions());
    std::wstring folder = web_data_folder(config_.data_dir);
    HRESULT hr = loader_.create_environment(
        nullptr, folder.empty() ? nullptr : folder.c_str(), options.Get(),
        WV2_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                    [this](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
                      if (!check(result, "CreateCoreWebView2EnvironmentWithOptions (completed)") || !environment)
                        return fail("WebView2 的运行环境无法启动（详见日志）"), S_OK;
                      environment_ = environment;
                      create_controller();
                      return S_OK;
                    })
            .Get());
    if (!check(hr, "CreateCoreWebView2EnvironmentWithOptions")) fail("WebView2 的运行环境无法启动（详见日志）");
  }

  void create_controller() {
    if (!hwnd_) return;  // the window closed meanwhile
    HRESULT hr = environment_->CreateCoreWebView2Controller(
        hwnd_, WV2_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                           [this](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                             if (!check(result, "CreateCoreWebView2Controller (completed)") || !controller)
                               return fail("WebView2 的窗口无法创建（详见日志）"), S_OK;
                             if (!hwnd_) return S_OK;
                             controller_ = controller;
                             set_up_web_view();
                             return S_OK;
                           })
                   .Get());
    if (!check(hr, "CreateCoreWebView2Controller")) fail("WebView2 的窗口无法创建（详见日志）");
  }

  void set_up_web_view() {
    if (!check(controller_->get_CoreWebView2(&webview_), "ICoreWebView2Controller::get_CoreWebView2"))
      return fail("WebView2 的窗口无法创建（详见日志）");
    fit_web_view();
    check(controller_->put_IsVisible(TRUE), "ICoreWebView2Controller::put_IsVisible");

    ComPtr<ICoreWebView2Settings> settings;
    if (check(webview_->get_Settings(&settings), "ICoreWebView2::get_Settings")) {
      check(settings->put_IsWebMessageEnabled(TRUE), "put_IsWebMessageEnabled");
      check(settings->put_AreDevToolsEnabled(FALSE), "put_AreDevToolsEnabled");
      check(settings->put_IsStatusBarEnabled(FALSE), "put_IsStatusBarEnabled");
      check(settings->put_AreHostObjectsAllowed(FALSE), "put_AreHostObjectsAllowed");
    }

    // The page's files, and nothing else, answer for the app's origin.
    std::wstring every_file = wide(std::string(kWebView2Origin) + "*");
    check(webview_->AddWebResourceRequestedFilter(every_file.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
          "AddWebResourceRequestedFilter");
    EventRegistrationToken token;
    check(webview_->add_WebResourceRequested(
              WV2_HANDLER(ICoreWebView2WebResourceRequestedEventHandler,
                          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                            serve_page_file(args);
                            return S_OK;
                          }).Get(),
              &token),
          "add_WebResourceRequested");
    check(webview_->add_WebMessageReceived(
              WV2_HANDLER(ICoreWebView2WebMessageReceivedEventHandler,
                          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                            take_call(args);
                            return S_OK;
                          }).Get(),
              &token),
          "add_WebMessageReceived");
    auto navigation = WV2_HANDLER(ICoreWebView2NavigationStartingEventHandler,
                                  [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                                    decide_navigation(args);
                                    return S_OK;
                                  });
    check(webview_->add_NavigationStarting(navigation.Get(), &token), "add_NavigationStarting");
    check(webview_->add_FrameNavigationStarting(navigation.Get(), &token), "add_FrameNavigationStarting");
    check(webview_->add_NewWindowRequested(
              WV2_HANDLER(ICoreWebView2NewWindowRequestedEventHandler,
                          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                            decide_new_window(args);
                            return S_OK;
                          }).Get(),
              &token),
          "add_NewWindowRequested");
    check(webview_->add_PermissionRequested(
              WV2_HANDLER(ICoreWebView2PermissionRequestedEventHandler,
                          [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
                            // Notifications, unless the user refused them; nothing else is granted.
                            COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
                            check(args->get_PermissionKind(&kind), "get_PermissionKind");
                            bool allow = kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS && notifications_.allowed();
                            check(args->put_State(allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                        : COREWEBVIEW2_PERMISSION_STATE_DENY),
                                  "PermissionRequested put_State");
                            return S_OK;
                          }).Get(),
              &token),
          "add_PermissionRequested");
    check(webview_->add_NavigationCompleted(
              WV2_HANDLER(ICoreWebView2NavigationCompletedEventHandler,
                          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
                            BOOL ok = FALSE;
                            check(args->get_IsSuccess(&ok), "get_IsSuccess");
                            if (ok) {
                              page_loaded_ = true;
                            } else {
                              COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                              args->get_WebErrorStatus(&status);
                              lib::app_logger()->error("shell: a navigation failed (web error status {})",
                                                       static_cast<int>(status));
                            }
                            return S_OK;
                          }).Get(),
              &token),
          "add_NavigationCompleted");
    check(webview_->add_ProcessFailed(
              WV2_HANDLER(ICoreWebView2ProcessFailedEventHandler,
                          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                            on_process_failed(args);
                            return S_OK;
                          }).Get(),
              &token),
          "add_ProcessFailed");
    listen_for_notifications();

    // The bridge first, then the notification permission, then the page.
    HRESULT hr = webview_->AddScriptToExecuteOnDocumentCreated(
        wide(config_.init_script).c_str(),
        WV2_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                    [this](HRESULT result, LPCWSTR) -> HRESULT {
                      if (!check(result, "AddScriptToExecuteOnDocumentCreated (completed)"))
                        return fail("页面桥接脚本无法注入（详见日志）"), S_OK;
                      grant_notifications_then_open_page();
                      return S_OK;
                    })
            .Get());
    if (!check(hr, "AddScriptToExecuteOnDocumentCreated")) fail("页面桥接脚本无法注入（详见日志）");
  }

  // The page asks for the notification permission from its scan timer, where no prompt may show;
  // so the shell decides for it, as on Linux (NotificationPolicy): the origin's permission is set
  // before the page loads, so Notification.permission holds the user's remembered answer (else
  // "granted") from the page's first script. A runtime without profiles still asks through
  // PermissionRequested, which answers the same.
  void grant_notifications_then_open_page() {
    ComPtr<ICoreWebView2_13> with_profile;
    ComPtr<ICoreWebView2Profile> profile;
    ComPtr<ICoreWebView2Profile4> permissions;
    if (SUCCEEDED(webview_.As(&with_profile)) && check(with_profile->get_Profile(&profile), "get_Profile") &&
        SUCCEEDED(profile.As(&permissions))) {
      std::string origin(kWebView2Origin.substr(0, kWebView2Origin.size() - 1));  // without the last "/"
      HRESULT hr = permissions->SetPermissionState(
          COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, wide(origin).c_str(),
          notifications_.allowed() ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY,
          WV2_HANDLER(ICoreWebView2SetPermissionStateCompletedHandler, [this](HRESULT result) -> HRESULT {
            check(result, "SetPermissionState (completed)");
            open_page();
            return S_OK;
          }).Get());
      if (check(hr, "SetPermissionState")) return;
    } else {
      lib::app_logger()->warn("shell: this WebView2 runtime has no ICoreWebView2Profile4; notifications ask first");
    }
    open_page();
  }

  // The page asks (at its first alert, or from its button): a small question over the window. A
  // refusal takes effect at once (no balloon shows). Closing the box decides nothing.
  std::string ask_notification_choice(bool again) {
    if (hwnd_ && notifications_.take_question(again)) {
      std::string question = "允许 " + config_.app_name + " 显示桌面通知吗？\n\n放量预警会以桌面通知和提示音提醒你。此选择会被记住。";
      int answer = MessageBoxW(hwnd_, wide(question).c_str(), wide(config_.app_name).c_str(),
                               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1);
      if ((answer == IDYES || answer == IDNO) && !notifications_.remember(answer == IDYES))
        lib::app_logger()->error("shell: the notification choice cannot be saved");
    }
    switch (notifications_.remembered()) {
      case NotificationChoice::granted: return "granted";
      case NotificationChoice::denied: return "denied";
      default: return "undecided";
    }
  }

  void open_page() {
    std::string start = std::string(kWebView2Origin) + config_.window.start_page;
    if (!check(webview_->Navigate(wide(start).c_str()), "ICoreWebView2::Navigate"))
      fail("页面无法打开（详见日志）");
  }

  void serve_page_file(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (!check(args->get_Request(&request), "WebResourceRequested get_Request") ||
        !check(request->get_Uri(&uri), "WebResourceRequest get_Uri"))
      return;
    Asset asset = resolve_asset(path_in_origin(take_co_string(uri), kWebView2Origin),
                                [](const std::string& resource) { return win::page_resource(resource).has_value(); });
    std::string_view bytes = win::page_resource(asset.resource).value_or(std::string_view());
    ComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
    if (!stream) return (void)lib::app_logger()->error("shell: SHCreateMemStream failed for {}", asset.resource);
    std::wstring headers = wide("Content-Type: " + asset.content_type + "\r\nCache-Control: no-store");
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (check(environment_->CreateWebResourceResponse(stream.Get(), 200, L"OK", headers.c_str(), &response),
              "CreateWebResourceResponse"))
      check(args->put_Response(response.Get()), "WebResourceRequested put_Response");
  }

  // Only the app's own document is answered; a message from anything else, or one that is not a
  // text (the bridge posts JSON texts), is dropped.
  void take_call(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    if (!check(args->get_Source(&source), "WebMessageReceived get_Source")) return;
    if (!is_app_uri(take_co_string(source), kWebView2Origin)) return;
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text))) return;
    if (auto call = parse_call_message(take_co_string(text))) on_call_(std::move(*call));
  }

  // The window shows the app's origin and nothing else: a link the user clicks to the web opens
  // in the system browser, every other navigation and every new window is refused.
  void decide_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri_text = nullptr;
    BOOL user = FALSE;
    if (!check(args->get_Uri(&uri_text), "NavigationStarting get_Uri")) {
      check(args->put_Cancel(TRUE), "NavigationStarting put_Cancel");
      return;
    }
    std::string uri = take_co_string(uri_text);
    check(args->get_IsUserInitiated(&user), "NavigationStarting get_IsUserInitiated");
    Navigation verdict = navigation_for(uri, user != FALSE, kWebView2Origin);
    if (verdict == Navigation::allow) return;
    check(args->put_Cancel(TRUE), "NavigationStarting put_Cancel");
    if (verdict == Navigation::open_in_browser) open_in_browser(uri);
  }

  void decide_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    check(args->put_Handled(TRUE), "NewWindowRequested put_Handled");  // handled: no window of ours opens
    LPWSTR uri_text = nullptr;
    BOOL user = FALSE;
    if (!check(args->get_Uri(&uri_text), "NewWindowRequested get_Uri")) return;
    std::string uri = take_co_string(uri_text);
    check(args->get_IsUserInitiated(&user), "NewWindowRequested get_IsUserInitiated");
    // The app's own pages open in its one window, never in a second.
    if (navigation_for(uri, user != FALSE, kWebView2Origin) == Navigation::open_in_browser) open_in_browser(uri);
  }

  static void open_in_browser(const std::string& uri) {
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide(uri).c_str(), nullptr, nullptr,
                                                          SW_SHOWNORMAL));
    if (result <= 32) lib::app_logger()->error("shell: cannot open {} (ShellExecuteW {})", uri, result);
  }

  void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    check(args->get_ProcessFailedKind(&kind), "get_ProcessFailedKind");
    lib::app_logger()->error("shell: a WebView2 process failed (kind {})", static_cast<int>(kind));
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
      return fail("WebView2 的浏览器进程意外退出（详见日志）");
    bool page = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
    if (!page) return;  // a helper (GPU, utility) is restarted by the runtime itself
    if (!page_loaded_) return fail("页面进程在页面载入前退出（详见日志）");
    check(webview_->Reload(), "ICoreWebView2::Reload");
  }

  // The page's notifications become balloons of the app's icon; a click on one brings the window
  // up and gives the page's notification its click event (the page opens the stock it names). A
  // runtime without the event shows them its own way.
  void listen_for_notifications() {
    ComPtr<ICoreWebView2_24> with_notifications;
    if (FAILED(webview_.As(&with_notifications))) {
      lib::app_logger()->warn("shell: this WebView2 runtime has no NotificationReceived; it shows notifications itself");
      return;
    }
    EventRegistrationToken token;
    check(with_notifications->add_NotificationReceived(
              WV2_HANDLER(ICoreWebView2NotificationReceivedEventHandler,
                          [this](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) -> HRESULT {
                            show_notification(args);
                            return S_OK;
                          }).Get(),
              &token),
          "add_NotificationReceived");
  }

  void show_notification(ICoreWebView2NotificationReceivedEventArgs* args) {
    ComPtr<ICoreWebView2Notification> notification;
    if (!check(args->get_Notification(&notification), "NotificationReceived get_Notification")) return;
    check(args->put_Handled(TRUE), "NotificationReceived put_Handled");
    if (!notifications_.allowed()) return;
    LPWSTR title = nullptr;
    LPWSTR body = nullptr;
    check(notification->get_Title(&title), "Notification get_Title");
    check(notification->get_Body(&body), "Notification get_Body");
    if (!tray_) return;
    bool shown = tray_->show(
        take_co_string(title), take_co_string(body),
        [this, notification] {
          raise();
          check(notification->ReportClicked(), "Notification ReportClicked");
        },
        [notification] { check(notification->ReportClosed(), "Notification ReportClosed"); });
    if (shown) check(notification->ReportShown(), "Notification ReportShown");
  }

  // The system's save dialog, opened in `folder` with `suggested_name`; "" when cancelled.
  std::string save_dialog(const std::string& suggested_name, const std::string& folder) {
    if (!hwnd_) return "";
    ComPtr<IFileSaveDialog> dialog;
    if (!check(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)),
               "CoCreateInstance(FileSaveDialog)"))
      return "";
    const COMDLG_FILTERSPEC types[] = {{L"CSV 表格 (*.csv)", L"*.csv"}};
    check(dialog->SetTitle(L"导出预警历史"), "IFileSaveDialog::SetTitle");
    check(dialog->SetFileTypes(1, types), "IFileSaveDialog::SetFileTypes");
    check(dialog->SetDefaultExtension(L"csv"), "IFileSaveDialog::SetDefaultExtension");
    check(dialog->SetFileName(wide(suggested_name).c_str()), "IFileSaveDialog::SetFileName");
    FILEOPENDIALOGOPTIONS options = 0;
    if (check(dialog->GetOptions(&options), "IFileSaveDialog::GetOptions"))
      check(dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST),
            "IFileSaveDialog::SetOptions");
    ComPtr<IShellItem> start;
    if (!folder.empty() &&
        check(SHCreateItemFromParsingName(wide(folder).c_str(), nullptr, IID_PPV_ARGS(&start)),
              "SHCreateItemFromParsingName"))
      check(dialog->SetFolder(start.Get()), "IFileSaveDialog::SetFolder");
    HRESULT shown = dialog->Show(hwnd_);
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED) || !check(shown, "IFileSaveDialog::Show")) return "";
    ComPtr<IShellItem> chosen;
    PWSTR path = nullptr;
    if (!check(dialog->GetResult(&chosen), "IFileSaveDialog::GetResult") ||
        !check(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path), "IShellItem::GetDisplayName"))
      return "";
    return take_co_string(path);
  }

  ShellConfig config_;
  win::WebView2Loader loader_;
  NotificationPolicy notifications_;
  CallHandler on_call_;
  std::atomic<HWND> hwnd_{nullptr};  // read by other threads to hand work over
  UINT taskbar_created_ = 0;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  std::unique_ptr<win::Tray> tray_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::mutex queue_mutex_;
  std::vector<std::function<void()>> queue_;
  bool page_loaded_ = false;
  bool closing_ = false;
  std::string fatal_;
};

}  // namespace

std::unique_ptr<Shell> create_shell(const ShellConfig& config, std::string& error) {
  // Sharp on every monitor, rescaled as the window moves between them (WM_DPICHANGED). Refused
  // when the manifest already chose: then the manifest's choice holds.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  std::optional<win::WebView2Loader> loader = win::load_webview2(error);
  if (!loader) return nullptr;
  return std::make_unique<WinShell>(config, *loader);
}

}  // namespace ferrant::shell
