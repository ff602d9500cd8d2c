#include "lib/backend_services.h"

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/command_router.h"
#include "support/temp_dir.h"

namespace ferrant::lib {
namespace {

// The history database is opened by the first command that needs it, once, however many ask at
// the same time: a process of quote commands never opens it.
TEST(BackendServices, OpenTheHistoryAtItsFirstUse) {
  testing::TempDir dir;
  CommandContext ctx;
  ctx.settings.data_dir = dir.path().string();
  ctx.settings.config_dir = (dir / "config").string();
  start_backend_services(ctx);
  ASSERT_TRUE(run_command("market_status", nlohmann::json::object(), ctx).ok());
  EXPECT_FALSE(std::filesystem::exists(ctx.settings.history_path()));

  std::vector<std::thread> threads;
  std::vector<CommandAnswer> answers(4);
  for (std::size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] { answers[i] = run_command("history_query", nlohmann::json::object(), ctx); });
  for (auto& t : threads) t.join();
  for (const CommandAnswer& a : answers) EXPECT_EQ(a.text, R"({"total":0,"page":1,"page_size":50,"rows":[]})");
  EXPECT_TRUE(std::filesystem::exists(ctx.settings.history_path()));
}

// A database that cannot be opened fails the history commands with the reason, the others not.
TEST(BackendServices, AHistoryThatCannotOpenFailsOnlyItsCommands) {
  testing::TempDir dir;
  CommandContext ctx;
  ctx.settings.data_dir = (dir / "file-not-folder").string();
  { std::ofstream(ctx.settings.data_dir) << "x"; }
  ctx.settings.config_dir = (dir / "config").string();
  start_backend_services(ctx);
  EXPECT_TRUE(run_command("market_status", nlohmann::json::object(), ctx).ok());
  const CommandAnswer failed = run_command("history_query", nlohmann::json::object(), ctx);
  EXPECT_EQ(failed.kind, CommandAnswer::Kind::error);
  EXPECT_TRUE(failed.text.starts_with("读取预警历史失败: ")) << failed.text;
  EXPECT_GT(failed.text.size(), std::string("读取预警历史失败: ").size());
}

}  // namespace
}  // namespace ferrant::lib
