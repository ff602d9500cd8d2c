// Windows: the programs' manifest makes the narrow (char) calls take UTF-8, whatever the system's
// code page; without it a Chinese system (code page 936) opens the wrong file for a UTF-8 name.
// tests/windows/run runs the tests under a Chinese locale, so wine's code page is 936 there.
#include <windows.h>

#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "api/utf8_path.h"
#include "support/temp_dir.h"

namespace ferrant::lib {
namespace {

TEST(CodePageWindows, NarrowFileCallsTakeUtf8) {
  EXPECT_EQ(::GetACP(), static_cast<UINT>(CP_UTF8));
  testing::TempDir dir;
  const std::string name = api::utf8_text(dir.path()) + "\\预警 历史.csv";
  std::FILE* f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("代码,名称\n", f);
  std::fclose(f);
  std::vector<std::wstring> names;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().wstring());
  EXPECT_EQ(names, std::vector<std::wstring>{L"预警 历史.csv"});
  EXPECT_EQ(testing::read_file(api::utf8_path(name)), "代码,名称\n");
}

}  // namespace
}  // namespace ferrant::lib
