#include "lib/json_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace ferrant::lib {
namespace {

TEST(JsonText, FloatsInShortestRoundTripFormAndNonFiniteAsNull) {
  struct Case {
    double value;
    const char* want;
  } cases[] = {
      {0.1, "0.1"}, {1.0, "1.0"}, {100.0, "100.0"}, {-2.5, "-2.5"}, {12.35, "12.35"},
      {0.1 + 0.2, "0.30000000000000004"}, {1e21, "1e+21"}, {5e-324, "5e-324"},
      // From 2^53 up an integral value's exact digits can outnumber the shortest form's.
      {9007199254740992.0, "9007199254740992.0"}, {18014398509481984.0, "18014398509481984.0"},
      {1234567890123456512.0, "1.2345678901234565e+18"}, {-1234567890123456512.0, "-1.2345678901234565e+18"},
      {123456789012345680.0, "123456789012345680.0"}, {1e20, "1e+20"}, {4611686018427387904.0, "4.611686018427388e+18"},
      {std::nan(""), "null"}, {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(to_json_text(nlohmann::ordered_json(c.value)), c.want);
  }
}

TEST(JsonText, KeepsKeyOrderIntegersAndEscapes) {
  nlohmann::ordered_json v{{"z", 1}, {"a", {1.5, nullptr, true}}, {"m", "引号\"</script>\n"}, {"n", -3},
                           {"u", std::uint64_t{18446744073709551615u}}};
  EXPECT_EQ(to_json_text(v),
            R"({"z":1,"a":[1.5,null,true],"m":"引号\"</script>\n","n":-3,"u":18446744073709551615})");
  nlohmann::json sorted{{"z", 0.5}, {"a", std::nan("")}};
  EXPECT_EQ(to_json_text(sorted), R"({"a":null,"z":0.5})");
}

TEST(JsonText, InvalidUtf8IsReplacedNotThrown) {
  EXPECT_EQ(to_json_text(nlohmann::ordered_json(std::string("a\xff" "b"))), "\"a\xEF\xBF\xBD" "b\"");
}

// Strings are written as nlohmann writes them: escapes, multi-byte text, bad sequences of every kind.
TEST(JsonText, StringsMatchTheLibraryWriter) {
  const std::string cases[] = {
      "", "plain", "贵州茅台", "\x01\x1f\x7f\t\n\r\b\f\"\\/", "\xF0\x9F\x93\x88" " emoji",
      "\xE4\xB8" "a", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\x80", "tail\xE4",
      std::string("nul\0inside", 11)};
  for (const std::string& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    EXPECT_EQ(to_json_text(nlohmann::ordered_json(c)),
              nlohmann::json(c).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

}  // namespace
}  // namespace ferrant::lib
