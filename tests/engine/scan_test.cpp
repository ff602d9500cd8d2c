#include "engine/scan.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/daily_fixtures.h"

namespace ferrant::engine {
namespace {

using Bars = std::vector<api::DailyBar>;

std::vector<api::StockItem> universe_of(std::size_t n) {
  std::vector<api::StockItem> rows;
  for (std::size_t i = 0; i < n; ++i) rows.push_back({"60000" + std::to_string(i), "S" + std::to_string(i)});
  return rows;
}

PickItem scored_item(const char* code, double score) { return {code, code, score, 1.0, {"r"}, "2024-05-17"}; }

std::vector<std::string> codes(const std::vector<PickItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.code);
  return out;
}

TEST(ChoosePicks, HitsThenPositiveScoresThenCandidatePool) {
  struct Case {
    const char* name;
    std::vector<PickItem> scored;
    std::uint64_t top;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"HitsStableByScore", {scored_item("a", 35), scored_item("b", 22), scored_item("c", 35)}, 2, {"a", "c"}},
      {"HitsOnlyWhenAnyReachThreshold", {scored_item("a", 19.99), scored_item("b", 20), scored_item("c", 50)}, 8,
       {"c", "b"}},
      {"PositiveFallbackLeavesZeroOut", {scored_item("a", 12), scored_item("b", 0), scored_item("c", 8)}, 8,
       {"a", "c"}},
      {"PositiveFallbackLimited", {scored_item("a", 12), scored_item("b", 5), scored_item("c", 8)}, 1, {"a"}},
      {"NaNSortsLastAndDoesNotFail", {scored_item("a", std::nan("")), scored_item("b", 3)}, 8, {"b"}},
      {"NothingPositiveGivesPool", {scored_item("a", 0), scored_item("b", -1)}, 2, {"600000", "600001"}},
      {"NothingScoredGivesPool", {}, 8, {"600000", "600001", "600002"}},
      {"TopZeroWithHits", {scored_item("a", 35)}, 0, {}},
      {"TopZeroWithPositive", {scored_item("a", 5)}, 0, {}},
      {"TopZeroWithPool", {}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codes(choose_picks(universe_of(3), c.scored, SurgeParams{}, c.top)), c.want);
  }
}

TEST(ChoosePicks, PoolItemsAreMarked) {
  std::vector<PickItem> picks = choose_picks(universe_of(2), {}, SurgeParams{}, 8);
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[1].code, "600001");
  EXPECT_EQ(picks[1].name, "S1");
  EXPECT_EQ(picks[1].score, 0);
  EXPECT_EQ(picks[1].vol_ratio, 0);
  EXPECT_EQ(picks[1].reasons, std::vector<std::string>{"候选监控池"});
  EXPECT_EQ(picks[1].latest_date, "");
}

TEST(ScanMarket, AsksEachStockInOrderAndSkipsFailuresAndShortHistories) {
  const std::vector<api::StockItem> universe = universe_of(4);
  std::vector<std::string> asked;
  DailyBarSource source = [&](const std::string& code) -> api::Result<Bars> {
    asked.push_back(code);
    if (code == "600000") return api::Result<Bars>::failure("fetch failed");
    if (code == "600001") return testing::flat_bars(59);     // too short: skipped
    if (code == "600002") return testing::worked_example_bars();  // 82.25
    return testing::flat_bars(64);                           // 12.25, below the threshold
  };
  std::vector<PickItem> picks = scan_market(universe, source, SurgeParams{}, 8);
  EXPECT_EQ(asked, (std::vector<std::string>{"600000", "600001", "600002", "600003"}));
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].code, "600002");
  EXPECT_EQ(picks[0].name, "S2");
  EXPECT_EQ(picks[0].score, 82.25);
  EXPECT_EQ(picks[0].vol_ratio, 1.2);
  EXPECT_EQ(picks[0].reasons.size(), 5u);
  EXPECT_EQ(picks[0].latest_date, "D65");

  // Without a hit the positive scores come back, best first.
  SurgeParams high;
  high.score_threshold = 90;
  EXPECT_EQ(codes(scan_market(universe, source, high, 8)), (std::vector<std::string>{"600002", "600003"}));
}

TEST(ScanMarket, SixtyBarsAreScoredButOnlyReachThePool) {
  const std::vector<api::StockItem> universe = universe_of(2);
  DailyBarSource sixty = [](const std::string&) -> api::Result<Bars> { return testing::flat_bars(60); };
  std::optional<PickItem> item = score_candidate(universe[0], sixty("x").value(), SurgeParams{});
  ASSERT_TRUE(item);
  EXPECT_EQ(item->reasons, std::vector<std::string>{"历史数据不足"});
  EXPECT_EQ(item->score, 0);
  EXPECT_EQ(item->latest_date, "D59");

  std::vector<PickItem> picks = scan_market(universe, sixty, SurgeParams{}, 8);
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0].reasons, std::vector<std::string>{"候选监控池"});
  EXPECT_EQ(picks[0].latest_date, "");
}

}  // namespace
}  // namespace ferrant::engine
