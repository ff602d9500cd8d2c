// Windows: a folder is private when its access list is its own (nothing inherited from above) and
// lets in only this user and the system. Folders under the user's profile are already so by
// inheritance; the folder is made so explicitly wherever it lives.
#include "lib/private_dir.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "api/utf8_path.h"

namespace ferrant::lib {

namespace {

namespace fs = std::filesystem;

std::string error_text(DWORD code) { return std::system_category().message(static_cast<int>(code)); }

struct LocalFreeDeleter {
  void operator()(void* p) const { ::LocalFree(p); }
};

// "S-1-5-21-..." of the user this process runs as; empty when it cannot be read.
std::wstring current_user_sid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<char[]> buffer(new char[size ? size : 1]);
  std::wstring text;
  if (size && ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
    wchar_t* sid = nullptr;
    if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
      text = sid;
      ::LocalFree(sid);
    }
  }
  ::CloseHandle(token);
  return text;
}

// Full control for this user and the system, inherited by everything inside; nothing from above.
std::string make_private(const fs::path& dir) {
  const std::wstring user = current_user_sid();
  if (user.empty()) return "cannot tell which user runs this program";
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;SY)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return "cannot build the access list of " + api::utf8_text(dir) + ": " + error_text(::GetLastError());
  std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::wstring name = dir.wstring();
  DWORD rc = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                     nullptr, dacl, nullptr);
  if (rc != ERROR_SUCCESS) return "cannot make " + api::utf8_text(dir) + " private: " + error_text(rc);
  return "";
}

}  // namespace

std::string make_private_dir(const std::string& dir) {
  const fs::path top = api::utf8_path(dir);
  std::error_code ec;
  if (fs::exists(top, ec) && !fs::is_directory(top, ec)) return dir + " is not a folder";
  fs::create_directories(top, ec);
  if (ec) return "cannot create " + dir + ": " + ec.message();
  return make_private(top);
}

// Files take their access from the folder they are made in; there is no mask to set.
unsigned create_files_private() { return 0; }

}  // namespace ferrant::lib
