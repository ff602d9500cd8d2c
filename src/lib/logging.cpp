#include "lib/logging.h"

#include <filesystem>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "lib/settings.h"

namespace ferrant::lib {

namespace {

// spdlog's own level names are lower case and say "warning"; the log speaks INFO, WARN, ERROR.
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    static constexpr std::string_view kNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "ERROR", "OFF"};
    auto name = kNames[static_cast<int>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

// The message, cut at a character boundary after kLogMessageLimit bytes: error texts quote what
// servers sent, and one line must not fill the log.
class CutMessageFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view text(msg.payload.data(), msg.payload.size());
    if (text.size() > kLogMessageLimit) {
      std::size_t cut = kLogMessageLimit;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
      text = text.substr(0, cut);
    }
    dest.append(text.data(), text.data() + text.size());
    if (text.size() < msg.payload.size()) {
      constexpr std::string_view kMore = "…";
      dest.append(kMore.data(), kMore.data() + kMore.size());
    }
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<CutMessageFlag>(); }
};

}  // namespace

std::unique_ptr<spdlog::formatter> make_log_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, std::string("\n"));
  f->add_flag<UpperLevelFlag>('L').add_flag<CutMessageFlag>('V').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%L] %V");
  return f;
}

std::shared_ptr<spdlog::logger> init_logging(const std::string& log_dir, LogConsole console) {
  std::vector<spdlog::sink_ptr> sinks;
  if (console == LogConsole::stdout_stream)
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  else
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  try {
    const std::filesystem::path dir = api::utf8_path(log_dir);
    std::filesystem::create_directories(dir);
    sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        api::utf8_text(dir / (std::string(kProgramName) + ".log")), kLogFileLimit, 0));
  } catch (const std::exception&) {
    // No writable log folder: keep logging to standard output only.
  }
  auto logger = std::make_shared<spdlog::logger>(kLogTarget, sinks.begin(), sinks.end());
  logger->set_formatter(make_log_formatter());
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  spdlog::drop(kLogTarget);
  spdlog::register_logger(logger);
  return logger;
}

std::shared_ptr<spdlog::logger> app_logger() {
  if (auto logger = spdlog::get(kLogTarget)) return logger;
  static auto silent = std::make_shared<spdlog::logger>(kLogTarget, std::make_shared<spdlog::sinks::null_sink_mt>());
  return silent;
}

}  // namespace ferrant::lib
