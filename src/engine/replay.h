#pragma once
// A day of the monitor played again: the detector at every scan of a polling interval over one
// stock's minutes, and the alerts it would have announced, for several sensitivities at once.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/minute_bars.h"
#include "engine/price_limit.h"
#include "engine/track.h"

namespace ferrant::engine {

/// When a triggered result is announced. With `episodes`, a stock's run of triggered results is
/// one episode: announced at its first result, again when the level rises above the episode's
/// highest or `repeat_minutes` after the last announcement (0: never); an untriggered result ends
/// it. Without, every result whose minute, score or level differs from the last announced one.
struct AnnounceRule {
  bool episodes = true;
  std::int64_t repeat_minutes = 30;
};

struct ReplayAlert {
  std::string time;  // the scan's newest minute, "10:42"
  const char* level = kLevelNone;
  double score = 0;
  const char* direction = kDirectionUp;
  std::vector<std::string> reasons;
};

/// For each of `sets`, the alerts of one stock's day scanned every `poll_minutes` traded minutes
/// from the open (the scan after minute n sees minutes 1..n), each scan with the minutes so far
/// and one history for the whole day. poll_minutes below 1 counts as 1. With the day's `limits`,
/// a triggered result is not announced while the stock is sealed at a limit (its newest price at
/// the limit at this scan and the one before, until a scan finds it off), as the monitor keeps a
/// sealed stock's volume quiet; it neither starts nor continues an episode.
std::vector<std::vector<ReplayAlert>> replay_day(std::span<const api::MinuteBar> day, std::int64_t poll_minutes,
                                                 std::int64_t compare_interval, VolumeWindow window,
                                                 std::span<const TrackThresholds> sets, const AnnounceRule& rule,
                                                 const std::optional<PriceLimits>& limits = std::nullopt);

}  // namespace ferrant::engine
