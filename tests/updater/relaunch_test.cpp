#include "updater/relaunch.h"

#include <gtest/gtest.h>

namespace ferrant::updater {
namespace {

// Each argument comes back unchanged from the C runtime's command-line parser.
TEST(QuoteWindowsArgument, AsTheCRuntimeReadsItBack) {
  struct Case {
    const wchar_t* arg;
    const wchar_t* want;
  };
  const Case cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"C:\\Program Files\\Tidewell\\ferrant.exe", L"\"C:\\Program Files\\Tidewell\\ferrant.exe\""},
      {L"C:\\dir\\", L"C:\\dir\\"},                        // no space: backslashes stay
      {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},            // before the closing quote: doubled
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},                      // a backslash before a quote
      {L"tab\there", L"\"tab\there\""},
      {L"新 版本", L"\"新 版本\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.arg)));
    EXPECT_EQ(quote_windows_argument(c.arg), c.want);
  }
}

}  // namespace
}  // namespace ferrant::updater
