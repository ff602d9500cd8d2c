// The Linux programs started as processes: a bad command line ends each with a usage message.
#include "lib/flags.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace ferrant::lib {
namespace {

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
