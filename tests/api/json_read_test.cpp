#include "api/json_read.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <thread>

#include "fuzz/json_reference.h"

namespace ferrant::api {
namespace {

TEST(JsonRead, WrongTypesCountAsMissing) {
  auto parsed = parse_json(R"({"n": 1.5, "i": 7, "s": "12", "z": null, "o": {"a": [1, 2]}, "arr": 3})");
  ASSERT_TRUE(parsed) << parsed.error();
  const JsonValue doc = parsed.value().root();
  EXPECT_EQ(read_number(doc, "n"), 1.5);
  EXPECT_EQ(read_number(doc, "i"), 7.0);
  EXPECT_EQ(read_number(doc, "s"), 0.0);  // a text is not a number here
  EXPECT_EQ(read_number(doc, "z"), 0.0);
  EXPECT_EQ(read_number(doc, "missing"), 0.0);
  auto array = parse_json("[]");
  ASSERT_TRUE(array);
  EXPECT_EQ(read_number(array.value().root(), "n"), 0.0);
  EXPECT_EQ(read_text(doc, "s"), "12");
  EXPECT_EQ(read_text(doc, "n"), "");
  EXPECT_EQ(read_text(doc, "z"), "");
  ASSERT_TRUE(read_array(doc, {"o", "a"}));
  EXPECT_EQ(read_array(doc, {"o", "a"})->size(), 2u);
  EXPECT_FALSE(read_array(doc, {"arr"}));
  EXPECT_FALSE(read_array(doc, {"o", "a", "deeper"}));
  EXPECT_FALSE(read_array(doc, {"missing", "a"}));
  EXPECT_EQ(read_path(doc, {"z"})->is_null(), true);
}

// What nlohmann's strict parser took before, the reader takes, to the same values: integers
// beyond 64 bits as doubles, the last of a member given twice; and what it refused stays refused.
TEST(ParseJson, ReadsWhatTheStrictReaderReadAndRefusesTheRest) {
  const std::string deep_ok = std::string(1000, '[') + std::string(1000, ']');
  const char* bodies[] = {
      // numbers at and beyond the 64-bit integers, in a row and in a skipped member
      R"([18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809])",
      R"({"svr":123456789012345678901234567890,"a":[-99999999999999999999999, 1]})",
      R"({"k":"123456789012345678901234567890","12345678901234567890123":1})",  // texts stay texts
      R"([1e308,1e-400,-0,-0.0,0.1,1E+2,1.7976931348623157e308])",
      // refused: numbers beyond the doubles, malformed numbers
      "[1e400]", "[-1e400]",
      "[01]", "[-]", "[1.]", "[.5]", "[+1]", "[1e]", "[NaN]", "[Infinity]", "[0x10]",
      "[123456789012345678901234567890x]", "[-123456789012345678901234567890.]",
      // texts: escapes, surrogates, bytes that are no UTF-8, control characters
      R"(["\u00e9\ud83d\ude00\u0000\/\b\f\n\r\t"])", R"(["\ud800"])", R"(["\udc00"])",
      R"(["\ud800\u0041"])", "[\"\xC0\x80\"]", "[\"\xFF\"]", "[\"\xED\xA0\x80\"]", "[\"a\x01\"]",
      "[\"\xF4\x90\x80\x80\"]", "[\"\x7F\"]", R"(["\x"])", R"(["\u12"])",
      // structure
      "", " ", "{}", "[]", "5", "\"x\"", "null", " true ", "{} x", "{}{}", "[1,]", "{\"a\":1,}", "[1 2]",
      "{\"a\"}", "{1:2}", R"({"a":1,"a":[2]})", "[\n\r\t ]", "[\f]", "\xEF\xBB\xBF{}",
      R"({"data":{"diff":[)", "<html>", "tru", "nul", "[true,false,null]",
  };
  std::vector<std::string> cases(std::begin(bodies), std::end(bodies));
  cases.push_back("[1" + std::string(400, '0') + "]");   // an integer beyond the doubles
  cases.push_back("[1" + std::string(300, '0') + "]");   // beyond 64 bits, a double still
  cases.push_back(deep_ok);
  cases.push_back(std::string("[1]\0x", 5));  // the body ends at a NUL, as it always did
  cases.push_back(std::string("[\"a\0\"]", 6));
  cases.push_back(std::string("[1,\0 2]", 7));
  for (const std::string& body : cases) {
    SCOPED_TRACE(body.substr(0, 80));
    EXPECT_EQ(ferrant::fuzz::compare_with_reference(body), "");
  }
}

// The bounds on what a body may make of memory: nesting and the number of values.
TEST(ParseJson, BoundsNestingAndValues) {
  const std::string too_deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  auto deep = parse_json(too_deep);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "the answer nests deeper than 1024 levels");
  // Texts and numbers count alike; the closing of a container does not.
  std::string values = "[";
  for (std::size_t i = 1; i < kMaxJsonValues / 2; ++i) values += "\"x\",1.5,";
  auto at_cap = parse_json(values + "{}]");
  EXPECT_TRUE(at_cap) << at_cap.error();
  auto beyond = parse_json(values + "{},null]");
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), "the answer holds more than 200000 JSON values");
}

// Documents stay readable while they live, however many are parsed on the thread meanwhile, and
// one parsed on a thread can be read and dropped on another.
TEST(ParseJson, DocumentsOutliveLaterParses) {
  std::vector<JsonDoc> docs;
  for (int i = 0; i < 5; ++i) {
    auto doc = parse_json(R"({"n":)" + std::to_string(i) + R"(,"s":")" + std::string(i * 1000, 'x') + "\"}");
    ASSERT_TRUE(doc);
    docs.push_back(std::move(doc).value());
  }
  JsonDoc moved = std::move(docs[2]);
  for (int i = 0; i < 5; ++i) {
    const JsonDoc& doc = i == 2 ? moved : docs[static_cast<std::size_t>(i)];
    EXPECT_EQ(read_number(doc.root(), "n"), i);
    EXPECT_EQ(read_text(doc.root(), "s").size(), static_cast<std::size_t>(i * 1000));
  }
  std::thread([doc = std::move(docs[4])]() mutable { EXPECT_EQ(read_number(doc.root(), "n"), 4); }).join();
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

// Short plain decimals take a quicker path than from_chars: the same double, to the last bit.
TEST(JsonRead, ParseDecimalAgreesWithFromChars) {
  std::mt19937_64 random(29);
  std::vector<std::string> texts = {"0", "-0", "0.", ".0", "-.5", "5.", ".", "-", "999999999999999",
                                    "9999999999999999", "0.000000000000001", "123456789.012345", "1.7976931348623157",
                                    "4.35", "0.1", "-1650.92", "00012.50", "1.2.3", "1-2"};
  for (int i = 0; i < 20000; ++i) {
    const int whole = static_cast<int>(random() % 12), fraction = static_cast<int>(random() % 8);
    std::string text = random() % 4 == 0 ? "-" : "";
    for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + random() % 10);
    if (fraction > 0 || random() % 2) text += '.';
    for (int d = 0; d < fraction; ++d) text += static_cast<char>('0' + random() % 10);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    double want = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), want);
    if (ec != std::errc() || end != text.data() + text.size()) want = 0.0;
    const double got = parse_decimal(text);
    ASSERT_EQ(std::signbit(got), std::signbit(want)) << text;
    ASSERT_EQ(got, want) << text;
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
