// Windows: a private folder has an access list of its own (nothing inherited) that lets in only
// this user and the system, and everything made inside inherits it.
#include "lib/private_dir.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <set>

#include <gtest/gtest.h>

#include "api/utf8_path.h"
#include "support/temp_dir.h"

namespace ferrant::lib {
namespace {

struct Access {
  bool is_protected = false;
  std::set<std::wstring> allowed;  // SIDs with an allow entry
};

Access access_of(const std::filesystem::path& path) {
  Access a;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
    return a;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(sd, &control, &revision);
  a.is_protected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    wchar_t* sid = nullptr;
    if (::ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid)) {
      a.allowed.insert(sid);
      ::LocalFree(sid);
    }
  }
  ::LocalFree(sd);
  return a;
}

std::wstring my_sid() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  char buffer[256];
  DWORD size = sizeof buffer;
  std::wstring text;
  wchar_t* sid = nullptr;
  if (::GetTokenInformation(token, TokenUser, buffer, size, &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
    text = sid;
    ::LocalFree(sid);
  }
  ::CloseHandle(token);
  return text;
}

bool running_under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(PrivateDirWindows, CreatesMissingFoldersOnlyThisUserAndTheSystemMayOpen) {
  testing::TempDir dir;
  const std::string target = api::utf8_text(dir.path()) + "\\数据\\com.stock.velmora";
  ASSERT_EQ(make_private_dir(target), "");
  ASSERT_TRUE(std::filesystem::is_directory(api::utf8_path(target)));
  EXPECT_EQ(make_private_dir(target), "");  // again on the same folder: nothing to do, no error
  Access a = access_of(api::utf8_path(target));
  EXPECT_TRUE(a.allowed.count(my_sid()));
  EXPECT_TRUE(a.allowed.count(L"S-1-5-18"));
  // wine keeps the entries given but neither the protection nor the absence of others (it adds
  // Everyone from the Unix mode); Windows itself keeps exactly what was set.
  if (running_under_wine()) GTEST_SKIP() << "wine reports no protected access list; checked on Windows only";
  EXPECT_TRUE(a.is_protected);
  EXPECT_EQ(a.allowed, (std::set<std::wstring>{my_sid(), L"S-1-5-18"}));
}

TEST(PrivateDirWindows, SaysWhenThePathIsNoFolder) {
  testing::TempDir dir;
  testing::write_file(dir / "file", "x");
  EXPECT_EQ(make_private_dir(api::utf8_text(dir / "file")), api::utf8_text(dir / "file") + " is not a folder");
}

}  // namespace
}  // namespace ferrant::lib
