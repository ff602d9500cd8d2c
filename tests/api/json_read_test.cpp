#include "api/json_read.h"

#include <gtest/gtest.h>

namespace ferrant::api {
namespace {

using nlohmann::json;

TEST(JsonRead, WrongTypesCountAsMissing) {
  json doc = json::parse(R"({"n": 1.5, "i": 7, "s": "12", "z": null, "o": {"a": [1, 2]}, "arr": 3})");
  EXPECT_EQ(read_number(doc, "n"), 1.5);
  EXPECT_EQ(read_number(doc, "i"), 7.0);
  EXPECT_EQ(read_number(doc, "s"), 0.0);  // a text is not a number here
  EXPECT_EQ(read_number(doc, "z"), 0.0);
  EXPECT_EQ(read_number(doc, "missing"), 0.0);
  EXPECT_EQ(read_number(json::array(), "n"), 0.0);
  EXPECT_EQ(read_text(doc, "s"), "12");
  EXPECT_EQ(read_text(doc, "n"), "");
  EXPECT_EQ(read_text(doc, "z"), "");
  ASSERT_NE(read_array(doc, {"o", "a"}), nullptr);
  EXPECT_EQ(read_array(doc, {"o", "a"})->size(), 2u);
  EXPECT_EQ(read_array(doc, {"arr"}), nullptr);
  EXPECT_EQ(read_array(doc, {"o", "a", "deeper"}), nullptr);
  EXPECT_EQ(read_array(doc, {"missing", "a"}), nullptr);
  EXPECT_EQ(read_path(doc, {"z"})->is_null(), true);
}

TEST(JsonRead, ParseDecimalReadsWholeTextsOnly) {
  struct Case {
    const char* text;
    double want;
  } cases[] = {{"12.5", 12.5}, {"-3", -3}, {"+4.25", 4.25}, {"1e3", 1000}, {"", 0}, {" 1", 0},
               {"1 ", 0},      {"abc", 0}, {"1.2.3", 0},    {"+-1", 0},    {"+", 0}, {"-", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal(c.text), c.want);
  }
}

TEST(JsonRead, TrimUnicodeRemovesAllWhiteSpaceKinds) {
  EXPECT_EQ(trim_unicode("  600519\t\n"), "600519");
  EXPECT_EQ(trim_unicode("\xE3\x80\x80贵州茅台\xC2\xA0"), "贵州茅台");  // ideographic space, NBSP
  EXPECT_EQ(trim_unicode("\xE2\x80\x83 a b \xE2\x80\xA8"), "a b");
  EXPECT_EQ(trim_unicode(" \t "), "");
  EXPECT_EQ(trim_unicode("\xFF x"), "\xFF x");  // bad UTF-8 is kept as it is
}

TEST(JsonRead, SplitUnicodeWhiteSpaceDropsEmptyPieces) {
  struct Case {
    const char* text;
    std::vector<std::string_view> want;
  } cases[] = {
      {"0931 10.5 100 1050", {"0931", "10.5", "100", "1050"}},
      {"  a\t\tb  ", {"a", "b"}},
      {"a\xE3\x80\x80" "b\xC2\xA0" "c", {"a", "b", "c"}},  // ideographic space, NBSP
      {"\xE9\x87\x91 \xFFx", {"\xE9\x87\x91", "\xFFx"}},  // a bad byte stays in its piece
      {" \t\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_unicode_white_space(c.text), c.want);
  }
}

// Names as the services pad them: inner blanks, U+3000, full-width letters and digits.
TEST(JsonRead, FoldNameDropsWhiteSpaceAndFoldsFullWidthAscii) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"万  科Ａ", "万科A"},
      {"\u3000万\u3000科\uff21\u3000", "万科A"},
      {"ＴＣＬ科技", "TCL科技"},
      {"＊ＳＴ　金科", "*ST金科"},
      {"\uff01\uff5e\uff5f", "!~\uff5f"},  // U+FF5F is not a full-width form of ASCII
      {"贵州茅台", "贵州茅台"},
      {" \t ", ""},
      {"a\xff b", "a\xff" "b"},  // a bad byte is kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fold_name(c.text), c.want);
  }
}

TEST(JsonRead, CapsCutWholeCharacters) {
  EXPECT_EQ(cap_text("贵州茅台", 2), "贵州");
  EXPECT_EQ(cap_text("ab", 5), "ab");
  EXPECT_EQ(cap_text("a\xff" "bc", 2), "a\xff");
  EXPECT_EQ(cap_text("", 0), "");
  std::string long_name;
  for (int i = 0; i < 1000; ++i) long_name += "茅 ";
  const std::string folded = fold_name(long_name);
  EXPECT_EQ(folded.size(), kMaxNameChars * 3);  // 64 three-byte characters, the blanks dropped
  EXPECT_EQ(folded.substr(0, 6), "茅茅");
}

}  // namespace
}  // namespace ferrant::api
