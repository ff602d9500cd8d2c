#include "updater/relaunch.h"

#include <windows.h>

#include <system_error>

#include "api/utf8_path.h"

namespace ferrant::updater {

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace

api::Result<void> relaunch(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring line = quote_windows_argument(program.wstring());
  for (const std::string& a : args) line += L" " + quote_windows_argument(widen(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return api::Result<void>::failure("cannot start " + api::utf8_text(program) + ": " +
                                      std::system_category().message(static_cast<int>(::GetLastError())));
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return {};
}

}  // namespace ferrant::updater
