#pragma once
// Command lines of the programs we ship: "--name" switches, "--name=value" flags and plain words.
// A command line that cannot be used ends the program with a usage message and exit status 2.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ferrant::lib {

inline constexpr int kUsageExit = 2;

struct FlagSpec {
  std::string_view name;  // without the leading "--"
  bool takes_value;       // "--name=value" when true, the bare switch "--name" otherwise
};

struct CommandLine {
  std::map<std::string, std::string> flags;  // a switch maps to "1"; a repeated flag keeps its last value
  std::vector<std::string> words;            // other arguments in order, and all after a lone "--"
  std::string error;                         // empty when the line is usable
};

/// Reads argv[1..argc) against `known`. The error names the first unknown flag (unless
/// `any_flag`: then it is kept, bare as "1"), a switch given a value, a flag without its value,
/// or a word starting with "-" (other than "-" itself).
CommandLine parse_command_line(int argc, const char* const* argv, std::span<const FlagSpec> known,
                               bool any_flag = false);

/// The whole text as a decimal integer within [min, max]; nullopt for "", a "+", blanks, any
/// other character or a value out of range.
std::optional<long long> parse_flag_integer(std::string_view text, long long min, long long max);

/// Writes "PROGRAM: MESSAGE" and then `usage` to standard error; returns kUsageExit.
int usage_error(std::string_view program, std::string_view message, std::string_view usage);

}  // namespace ferrant::lib
