#include "lib/flags.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace ferrant::lib {
namespace {

constexpr FlagSpec kKnown[] = {{"port", true}, {"verbose", false}};

CommandLine parse(std::initializer_list<const char*> args, bool any_flag = false) {
  std::vector<const char*> argv{"prog"};
  argv.insert(argv.end(), args);
  return parse_command_line(static_cast<int>(argv.size()), argv.data(), kKnown, any_flag);
}

TEST(ParseCommandLine, ReadsFlagsSwitchesAndWords) {
  CommandLine line = parse({"run", "--port=8080", "--verbose", "--port=", "-", "--", "--port=1", "-x"});
  EXPECT_EQ(line.error, "");
  EXPECT_EQ(line.flags, (std::map<std::string, std::string>{{"port", ""}, {"verbose", "1"}}));
  EXPECT_EQ(line.words, (std::vector<std::string>{"run", "-", "--port=1", "-x"}));

  CommandLine open = parse({"--seed=7", "--fast", "--port=1"}, /*any_flag=*/true);
  EXPECT_EQ(open.error, "");
  EXPECT_EQ(open.flags, (std::map<std::string, std::string>{{"fast", "1"}, {"port", "1"}, {"seed", "7"}}));
}

TEST(ParseCommandLine, NamesTheFirstUnusableArgument) {
  struct Case {
    std::initializer_list<const char*> args;
    bool any_flag;
    const char* error;
  } cases[] = {
      {{"--prot=1", "--bogus"}, false, "unknown option --prot"},
      {{"-p"}, false, "unknown option -p"},
      {{"--"}, false, ""},
      {{"--=3"}, true, "unknown option --=3"},
      {{"--port"}, true, "--port needs a value (--port=...)"},
      {{"--verbose=yes"}, true, "--verbose takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(parse(c.args, c.any_flag).error, c.error);
  }
}

TEST(ParseFlagInteger, TakesOnlyAWholeNumberInRange) {
  struct Case {
    const char* text;
    std::optional<long long> want;
  } cases[] = {
      {"0", 0},        {"65535", 65535}, {"8790", 8790}, {"65536", std::nullopt}, {"-1", std::nullopt},
      {"abc", std::nullopt}, {"", std::nullopt}, {"12x", std::nullopt}, {" 1", std::nullopt},
      {"+1", std::nullopt},  {"1.5", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_flag_integer(c.text, 0, 65535), c.want);
  }
  EXPECT_EQ(parse_flag_integer("-5", -10, 10), -5);
}

}  // namespace
}  // namespace ferrant::lib
