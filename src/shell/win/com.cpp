/*
 * Converts text between the app's UTF-8 and Windows' UTF-16, and turns failed COM calls into log
 * lines. take_co_string and check both use narrow for text that Windows hands back.
 */
#include "shell/win/com.h"

#include "lib/logging.h"

namespace ferrant::shell::win {

std::wstring wide(std::string_view text) {
  // The Windows conversion calls fail on a length of 0, so empty text returns early, here and in
  // narrow.
  if (text.empty()) return {};
  // The first call only counts the UTF-16 units and the second fills the string; with an explicit
  // length no terminating null is counted.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string take_co_string(LPWSTR text) {
  if (!text) return {};
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

bool check(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return true;
  wchar_t* message = nullptr;
  // FormatMessageW allocates this buffer itself, hence the LocalFree below; message stays null
  // when the system has no text for the code.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = message ? narrow(message) : std::string();
  if (message) LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  lib::app_logger()->error("shell: {} failed: 0x{:08x} {}", what, static_cast<unsigned long>(hr), text);
  return false;
}

}  // namespace ferrant::shell::win
