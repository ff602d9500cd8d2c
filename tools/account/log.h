#pragma once
// The service's logger: "ferrant-account" once main has made it, silent before (tests).
#include <memory>

#include <spdlog/spdlog.h>

namespace ferrant::account {

inline constexpr const char* kLoggerName = "ferrant-account";

/// The registered logger, or one that drops everything.
std::shared_ptr<spdlog::logger> log();

}  // namespace ferrant::account
