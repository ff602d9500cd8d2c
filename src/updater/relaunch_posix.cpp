#include "updater/relaunch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ferrant::updater {

api::Result<void> relaunch(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return api::Result<void>::failure("cannot start " + program.string() + ": " + std::strerror(errno));
}

}  // namespace ferrant::updater
