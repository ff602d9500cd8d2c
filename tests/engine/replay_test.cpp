#include "engine/replay.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/minute_clock.h"

namespace ferrant::engine {
namespace {

using Minutes = std::vector<api::MinuteBar>;

using testing::minute_clock;

// 09:30 to 11:30 at 10.00 on a quiet 10 lots a minute (the auction 200), with what `shape` changes.
Minutes morning(const std::function<void(int minute, api::MinuteBar&)>& shape = nullptr) {
  Minutes bars;
  for (int minute = 570; minute <= 690; ++minute) {
    api::MinuteBar b{minute_clock(minute), 10.0, minute == 570 ? 200.0 : 10.0 + minute % 2, 1000};
    if (shape) shape(minute, b);
    bars.push_back(b);
  }
  return bars;
}

std::vector<std::string> announced(const std::vector<ReplayAlert>& alerts) {
  std::vector<std::string> out;
  for (const ReplayAlert& a : alerts) out.push_back(a.time + " " + a.level);
  return out;
}

std::vector<std::string> replay(const Minutes& day, const AnnounceRule& rule, const TrackThresholds& t = {}) {
  return announced(replay_day(day, 1, 30, VolumeWindow::fresh, {&t, 1}, rule).front());
}

// From 10:00 the price climbs 0.1 % a minute for 40 minutes: 急拉 against 30 minutes before holds
// from about 10:15 to 10:55, an L3 volume minute at 10:20 within it, then quiet again.
void climb(int minute, api::MinuteBar& b) {
  if (minute >= 600) b.price = 10.0 * (1 + 0.001 * (std::min(minute, 640) - 600));
  if (minute == 620) b.volume = 80;
}

TEST(ReplayDay, OneAnnouncementPerEpisodeUnlessTheLevelRisesOrTheRepeatTimePasses) {
  const Minutes day = morning(climb);
  const std::vector<std::string> every = replay(day, {false, 30});
  const std::vector<std::string> episode = replay(day, {true, 0});
  ASSERT_GE(every.size(), 20u) << "each scan of the run announces without the rule";
  ASSERT_EQ(episode.size(), 2u) << ::testing::PrintToString(episode);
  EXPECT_EQ(episode[0], every[0]);  // the episode's start
  EXPECT_EQ(episode[0].substr(6), "L2");
  EXPECT_EQ(episode[1], "10:20 L3");  // the level rose
  // With a repeat time of 15 minutes, one more for every 15 minutes since the last announcement.
  const std::vector<std::string> repeated = replay(day, {true, 15});
  EXPECT_GT(repeated.size(), episode.size());
  EXPECT_EQ(repeated[0], episode[0]);
  EXPECT_EQ(repeated[1], "10:20 L3");
  for (std::size_t i = 2; i < repeated.size(); ++i)
    EXPECT_GE(minutes_of_day(repeated[i].substr(0, 5)) - minutes_of_day(repeated[i - 1].substr(0, 5)), 15);
}

TEST(ReplayDay, AnUntriggeredScanEndsTheEpisode) {
  // Two single heavy minutes, quiet scans between them.
  const Minutes day = morning([](int minute, api::MinuteBar& b) {
    if (minute == 600 || minute == 650) b.volume = 80;
  });
  EXPECT_EQ(replay(day, {true, 0}), (std::vector<std::string>{"10:00 L3", "10:50 L3"}));
}

// Without the rule the replay announces what detect_track answers scan by scan, deduplicated by
// its minute, score and level: the same detector over the same minutes.
TEST(ReplayDay, AgreesWithTheDetectorCalledAtEveryScan) {
  const Minutes day = morning(climb);
  TrackStore store;
  std::vector<std::string> live;
  std::string last_key;
  for (std::size_t n = 2; n <= day.size(); n += 2) {  // a scan every two minutes
    const Minutes sofar(day.begin(), day.begin() + static_cast<std::ptrdiff_t>(n));
    const nlohmann::json latest = detect_track(store, {"600519", "x"}, sofar, 30, VolumeWindow::fresh)["latest"];
    if (latest["triggered"] != true) continue;
    const std::string key = latest["date"].get<std::string>() + "-" + latest["score"].dump() + "-" + latest["level"].get<std::string>();
    if (key == last_key) continue;
    last_key = key;
    live.push_back(latest["date"].get<std::string>() + " " + latest["level"].get<std::string>());
  }
  const TrackThresholds t;
  EXPECT_EQ(announced(replay_day(day, 2, 30, VolumeWindow::fresh, {&t, 1}, {false, 30}).front()), live);
  EXPECT_FALSE(live.empty());
}

TEST(ReplayDay, EachSensitivityOverTheSameMinutes) {
  // The day 0.9 % up from 10:30: 涨幅扩大 for 宽松 (0.8) for the next half hour, one episode; for
  // 平衡 (1) and 严格 (1.5) a reason at most.
  const Minutes day = morning([](int minute, api::MinuteBar& b) {
    if (minute >= 630) b.price = 10.09;
  });
  const TrackThresholds sets[] = {*track_preset("loose"), *track_preset("balanced"), *track_preset("strict")};
  const auto alerts = replay_day(day, 1, 30, VolumeWindow::fresh, sets, {true, 0});
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(announced(alerts[0]), (std::vector<std::string>{"10:30 L1"}));
  EXPECT_EQ(alerts[0][0].reasons, (std::vector<std::string>{"10:00→10:30 快速上涨 0.9%", "涨幅扩大 0.9%，多方加速"}));
  EXPECT_TRUE(alerts[1].empty());
  EXPECT_TRUE(alerts[2].empty());
}

// Up 10 % to its limit 11.00 at 10:00 and held there, a heavy minute at 10:10 while sealed; off
// the limit at 10:30 with another heavy minute at 10:40.
void sealed_run(int minute, api::MinuteBar& b) {
  if (minute >= 600) b.price = minute < 630 ? 11.0 : 10.9;
  if (minute == 610 || minute == 640) b.volume = 80;
}

TEST(ReplayDay, ASealedStocksResultsAreNotAnnouncedUntilItLeavesTheLimit) {
  const Minutes day = morning(sealed_run);
  const TrackThresholds t;
  const PriceLimits limits{11.0, 9.0};
  // A repeat every 5 minutes shows what a sealed stock would otherwise announce within its episode.
  const std::vector<std::string> free = announced(replay_day(day, 1, 30, VolumeWindow::fresh, {&t, 1}, {true, 5}).front());
  const std::vector<std::string> held =
      announced(replay_day(day, 1, 30, VolumeWindow::fresh, {&t, 1}, {true, 5}, limits).front());
  const auto within = [](const std::vector<std::string>& alerts, int from, int to) {
    return std::count_if(alerts.begin(), alerts.end(), [&](const std::string& a) {
      const std::int64_t m = minutes_of_day(a.substr(0, 5));
      return m >= from && m <= to;
    });
  };
  // 10:00 touches the limit and is announced; from the next scan on it is sealed and quiet.
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(held[0].substr(0, 5), "10:00");
  EXPECT_GT(within(free, 601, 629), 0) << ::testing::PrintToString(free);
  EXPECT_EQ(within(held, 601, 629), 0) << ::testing::PrintToString(held);
  // Off the limit its results are announced again.
  EXPECT_GT(within(held, 630, 645), 0) << ::testing::PrintToString(held);
  // A day that never reaches its limits is replayed as without them.
  const Minutes calm = morning(climb);
  EXPECT_EQ(announced(replay_day(calm, 1, 30, VolumeWindow::fresh, {&t, 1}, {true, 30}, limits).front()), replay(calm, {true, 30}));
}

}  // namespace
}  // namespace ferrant::engine
