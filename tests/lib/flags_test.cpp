#include "lib/flags.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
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

// Each program we ship, started with a bad command line, ends at once with exit status 2 and a
// message naming the fault (no display is needed: the app reads its flags before the window).
TEST(ProgramsRefuseBadFlags, WithAUsageMessageAndExitTwo) {
  const std::filesystem::path build = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  struct Case {
    const char* program;
    const char* args;
    const char* message;
  } cases[] = {
      {"ferrant-sim", "--port=abc", "ferrant-sim: --port needs a number from 0 to 65535, not abc"},
      {"ferrant-sim", "--port=70000", "ferrant-sim: --port needs a number from 0 to 65535, not 70000"},
      {"ferrant-sim", "--port", "ferrant-sim: --port needs a value (--port=...)"},
      {"ferrant-sim", "8790", "ferrant-sim: unexpected argument 8790"},
      {"ferrant-cli", "--port=abc", "ferrant-cli: unknown option --port"},
      {"ferrant-cli", "search_stocks {} extra", "ferrant-cli: unexpected argument extra"},
      {"ferrant", "--automation=yes", "ferrant: --automation takes no value"},
      {"ferrant", "--automation --automation-script=/nonexistent/x.js",
       "ferrant: cannot read --automation-script=/nonexistent/x.js"},
      {"ferrant", "--bogus", "ferrant: unknown option --bogus"},
      {"ferrant", "index.html", "ferrant: unexpected argument index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const std::filesystem::path program = build / c.program;
    if (!std::filesystem::exists(program)) continue;  // the app is not built in the sanitizer trees
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 " + program.string() + " " + c.args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    std::array<char, 512> chunk;
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) out.append(chunk.data(), n);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kUsageExit);
    EXPECT_EQ(out.substr(0, out.find('\n')), c.message);
    EXPECT_NE(out.find("\nusage: "), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace ferrant::lib
