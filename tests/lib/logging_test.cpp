#include "lib/logging.h"

#include <filesystem>
#include <fstream>
#include <cctype>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace ferrant::lib {
namespace {

std::string format_line(spdlog::level::level_enum level, const std::string& message) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_formatter(make_log_formatter());
  spdlog::logger logger("ferrant_lib::updater", sink);
  logger.log(level, message);
  return out.str();
}

TEST(LogLine, LayoutIsUtcDateTimeTargetUpperLevelMessage) {
  // "[2026-01-05][01:30:00][ferrant_lib::updater][INFO] ..." with digits where the template has 9.
  const std::string layout = "[9999-99-99][99:99:99][ferrant_lib::updater][INFO] 检查更新 ok\n";
  std::string line = format_line(spdlog::level::info, "检查更新 ok");
  ASSERT_EQ(line.size(), layout.size()) << line;
  for (std::size_t i = 0; i < layout.size(); ++i)
    EXPECT_TRUE(layout[i] == '9' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : layout[i] == line[i])
        << "at " << i << ": " << line;
  EXPECT_NE(format_line(spdlog::level::warn, "w").find("][WARN] w"), std::string::npos);
  EXPECT_NE(format_line(spdlog::level::err, "e").find("][ERROR] e"), std::string::npos);

  // The time is UTC: compare with gmtime now (allowing for a second boundary).
  std::time_t now = std::time(nullptr);
  char want[32];
  std::strftime(want, sizeof want, "[%Y-%m-%d][%H:%M", std::gmtime(&now));
  EXPECT_EQ(format_line(spdlog::level::info, "t").substr(0, 17), std::string(want).substr(0, 17));
}

TEST(LogLine, LongMessagesAreCutAtACharacterBoundary) {
  const std::string prefix = "[ferrant_lib::updater][ERROR] ";
  struct Case {
    const char* name;
    std::string message;
    std::string want;  // the message part of the line
  } cases[] = {
      {"at the limit", std::string(kLogMessageLimit, 'a'), std::string(kLogMessageLimit, 'a')},
      {"one byte over", std::string(kLogMessageLimit + 1, 'a'), std::string(kLogMessageLimit, 'a') + "…"},
      // 998 bytes and then three-byte characters: the one across the limit goes whole.
      {"inside a character", std::string(kLogMessageLimit - 2, 'a') + "下载下载", std::string(kLogMessageLimit - 2, 'a') + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = format_line(spdlog::level::err, c.message);
    ASSERT_GT(line.size(), 22u);
    EXPECT_EQ(line.substr(22), prefix + c.want + "\n");
  }
}

TEST(LogFile, InfoAndAboveOnlyAndTheFileStaysUnderTheLimit) {
  auto dir = std::filesystem::temp_directory_path() / ("ferrant-log-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto logger = init_logging(dir.string(), LogConsole::stderr_stream);
  logger->debug("hidden debug line");
  logger->info("first line");
  logger->flush();
  auto path = dir / "ferrant.log";
  {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("hidden debug line"), std::string::npos);
    EXPECT_NE(text.find("[INFO] first line"), std::string::npos);
  }
  std::string filler(200, 'x');
  for (int i = 0; i < 400; ++i) logger->info("{} {}", i, filler);  // about 90 kB in all
  logger->flush();
  EXPECT_LE(std::filesystem::file_size(path), kLogFileLimit);
  EXPECT_GT(std::filesystem::file_size(path), 0u);
  // Only the newest file is kept: no rotated copies beside it.
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
  {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("399 x"), std::string::npos);
    EXPECT_EQ(text.find("first line"), std::string::npos);
  }
  // Every handle of the file closed first: Windows deletes no open file.
  spdlog::drop("ferrant_lib::updater");
  logger.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ferrant::lib
