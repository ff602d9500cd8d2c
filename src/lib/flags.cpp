#include "lib/flags.h"

#include <charconv>
#include <cstdio>

namespace ferrant::lib {

namespace {

const FlagSpec* find_flag(std::span<const FlagSpec> known, std::string_view name) {
  for (const FlagSpec& spec : known)
    if (spec.name == name) return &spec;
  return nullptr;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv, std::span<const FlagSpec> known, bool any_flag) {
  CommandLine line;
  bool only_words = false;
  for (int i = 1; i < argc && line.error.empty(); ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    if (only_words || arg == "-" || arg.empty() || arg.front() != '-') {
      line.words.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      only_words = true;
      continue;
    }
    if (arg.substr(0, 2) != "--" || arg.size() == 2 || arg[2] == '=') {
      line.error = "unknown option " + std::string(arg);
      continue;
    }
    std::size_t eq = arg.find('=');
    std::string name(arg.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2));
    std::optional<std::string> value;
    if (eq != std::string_view::npos) value = std::string(arg.substr(eq + 1));
    const FlagSpec* spec = find_flag(known, name);
    if (!spec && !any_flag) {
      line.error = "unknown option --" + name;
    } else if (spec && spec->takes_value && !value) {
      line.error = "--" + name + " needs a value (--" + name + "=...)";
    } else if (spec && !spec->takes_value && value) {
      line.error = "--" + name + " takes no value";
    } else {
      line.flags[name] = value.value_or("1");
    }
  }
  return line;
}

std::optional<long long> parse_flag_integer(std::string_view text, long long min, long long max) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return std::nullopt;
  return value;
}

int usage_error(std::string_view program, std::string_view message, std::string_view usage) {
  std::fprintf(stderr, "%.*s: %.*s\n%.*s", static_cast<int>(program.size()), program.data(),
               static_cast<int>(message.size()), message.data(), static_cast<int>(usage.size()), usage.data());
  if (!usage.empty() && usage.back() != '\n') std::fputc('\n', stderr);
  return kUsageExit;
}

}  // namespace ferrant::lib
