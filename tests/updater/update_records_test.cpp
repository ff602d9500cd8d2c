#include "updater/update_records.h"

#include <gtest/gtest.h>

namespace ferrant::updater {
namespace {

TEST(UpdateRecords, MembersInDeclarationOrderWithNulls) {
  nlohmann::ordered_json offered = UpdateCheckResult{true, "1.0.1", "1.2.0", "2025-03-01 8:00:00.0 +00:00:00", "修复"};
  EXPECT_EQ(offered.dump(),
            R"({"available":true,"current_version":"1.0.1","version":"1.2.0","date":"2025-03-01 8:00:00.0 +00:00:00","body":"修复"})");
  nlohmann::ordered_json none = UpdateCheckResult{false, "1.0.1", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(none.dump(), R"({"available":false,"current_version":"1.0.1","version":null,"date":null,"body":null})");

  nlohmann::ordered_json progress = UpdateProgress{5242880, 20971520, 25.0};
  EXPECT_EQ(progress.dump(), R"({"downloaded_bytes":5242880,"total_bytes":20971520,"percent":25.0})");
  nlohmann::ordered_json unsized = UpdateProgress{10, std::nullopt, 0.0};
  EXPECT_EQ(unsized.dump(), R"({"downloaded_bytes":10,"total_bytes":null,"percent":0.0})");
}

TEST(MakeProgress, PercentOfTheAnnouncedTotalCappedAt100) {
  struct Case {
    std::uint64_t downloaded;
    std::optional<std::uint64_t> total;
    double want;
  } cases[] = {
      {0, 100, 0.0},     {5242880, 20971520, 25.0}, {1, 3, 100.0 / 3.0}, {100, 100, 100.0},
      {150, 100, 100.0},  // more than announced
      {50, std::nullopt, 0.0},  // no size announced
      {50, 0, 0.0},             // a zero size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.downloaded) + " of " + (c.total ? std::to_string(*c.total) : "none"));
    UpdateProgress p = make_progress(c.downloaded, c.total);
    EXPECT_EQ(p.downloaded_bytes, c.downloaded);
    EXPECT_EQ(p.total_bytes, c.total);
    EXPECT_DOUBLE_EQ(p.percent, c.want);
  }
}

}  // namespace
}  // namespace ferrant::updater
