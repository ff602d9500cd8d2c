// ferrant-account: the account service of the app (QR login through the official account,
// tokens, profiles) and its admin command. See `ferrant-account --help`.
#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "log.h"

#include "options.h"

int main(int argc, char** argv) {
  ::umask(077);  // the database holds token hashes and WeChat ids: this user's alone
  std::vector<std::string> args(argv + 1, argv + argc);
  auto logger = spdlog::stdout_logger_mt(ferrant::account::kLoggerName);
  logger->set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%l] %v", spdlog::pattern_time_type::utc);
  logger->flush_on(spdlog::level::info);
  auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  try {
    return ferrant::account::account_main(args, std::cout, std::cerr, env);
  } catch (const std::exception& e) {
    std::cerr << "ferrant-account: " << e.what() << '\n';
    return 1;
  }
}
