#pragma once
// The one logger: standard output and a size-limited file, UTC lines "[date][time][target][LEVEL] msg".
#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace ferrant::lib {

inline constexpr std::size_t kLogFileLimit = 40000;
inline constexpr std::size_t kLogMessageLimit = 1000;  // bytes of one message; longer ones end in "…"

/// The line layout, for any sink: "[YYYY-MM-DD][HH:MM:SS][target][INFO] message" in UTC, the
/// message cut at a character boundary after 1000 bytes.
std::unique_ptr<spdlog::formatter> make_log_formatter();

enum class LogConsole { stdout_stream, stderr_stream };

/// Builds and registers the logger `ferrant_lib::updater` (level info) writing to the console
/// stream and to `{log_dir}/ferrant.log` (emptied when it would pass 40000 bytes). A file that
/// cannot be opened leaves only the console. Returns the logger; calling again replaces it.
std::shared_ptr<spdlog::logger> init_logging(const std::string& log_dir,
                                             LogConsole console = LogConsole::stdout_stream);

/// The registered logger, or a logger that discards everything when none was built.
std::shared_ptr<spdlog::logger> app_logger();

}  // namespace ferrant::lib
