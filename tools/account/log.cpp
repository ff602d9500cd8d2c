#include "log.h"

#include <spdlog/sinks/null_sink.h>

namespace ferrant::account {

std::shared_ptr<spdlog::logger> log() {
  if (auto logger = spdlog::get(kLoggerName)) return logger;
  static auto silent = std::make_shared<spdlog::logger>(kLoggerName, std::make_shared<spdlog::sinks::null_sink_mt>());
  return silent;
}

}  // namespace ferrant::account
