/*
 * Finds the executable's folder, loads WebView2Loader.dll from it, resolves the two functions the
 * shell calls and asks for the installed runtime's version. Each failure is logged in technical
 * terms, while `error` gets the user's text; on success `error` is left as it was. The module
 * stays loaded after success, because the returned function pointers point into it.
 */
#include "shell/win/webview2_loader.h"

#include <filesystem>

#include "lib/logging.h"

namespace ferrant::shell::win {

const char* const kNoRuntimeMessage =
    "未找到 Microsoft Edge WebView2 运行时，Tidewell 的窗口需要它来显示页面。\n\n"
    "请安装微软的“WebView2 Runtime”（常青版），下载地址：\n"
    "https://developer.microsoft.com/microsoft-edge/webview2/\n\n"
    "Windows 10 和 11 通常已自带；安装完成后重新打开 Tidewell 即可。";

namespace {

std::filesystem::path own_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A truncated path returns the full buffer size, so only a smaller count is complete: 300
    // characters fill 260, then fit in 520.
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::optional<WebView2Loader> load_webview2(std::string& error) {
  // By its full path, and its own dependencies from the system folder only: never a DLL of that
  // name from the current folder or PATH.
  std::filesystem::path dll = own_folder() / L"WebView2Loader.dll";
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    lib::app_logger()->error("shell: cannot load {} (error {})", narrow(dll.wstring()), GetLastError());
    error = "程序目录中缺少 WebView2Loader.dll，Tidewell 无法打开窗口。请重新安装 Tidewell。";
    return std::nullopt;
  }
  WebView2Loader loader;
  // A missing export gives null, which survives both casts and is caught by the check below.
  loader.create_environment = reinterpret_cast<decltype(loader.create_environment)>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader.runtime_version = reinterpret_cast<decltype(loader.runtime_version)>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!loader.create_environment || !loader.runtime_version) {
    lib::app_logger()->error("shell: {} lacks the loader's functions", narrow(dll.wstring()));
    error = "程序目录中的 WebView2Loader.dll 已损坏，Tidewell 无法打开窗口。请重新安装 Tidewell。";
    return std::nullopt;
  }
  LPWSTR version = nullptr;
  // The null folder means the installed runtime, as does the null WinShell later passes to
  // create_environment, so both look for the same one.
  HRESULT hr = loader.runtime_version(nullptr, &version);
  std::string found = take_co_string(version);
  if (FAILED(hr) || found.empty()) {
    lib::app_logger()->error("shell: no WebView2 Runtime installed (0x{:08x})", static_cast<unsigned long>(hr));
    error = kNoRuntimeMessage;
    return std::nullopt;
  }
  lib::app_logger()->info("shell: WebView2 Runtime {}", found);
  return loader;
}

}  // namespace ferrant::shell::win
