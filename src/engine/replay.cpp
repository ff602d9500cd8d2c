#include "engine/replay.h"

#include <algorithm>

namespace ferrant::engine {

namespace {

int level_rank(const char* level) {
  const std::string_view l = level;
  return l == kLevelL3 ? 3 : l == kLevelL2 ? 2 : l == kLevelL1 ? 1 : 0;
}

// One stock's announcements under one sensitivity, result by result.
class Announcer {
 public:
  explicit Announcer(const AnnounceRule& rule) : rule_(rule) {}

  void take(TrackStep&& step, std::vector<ReplayAlert>& out) {
    if (!step.triggered) {
      in_episode_ = false;
      return;
    }
    const std::int64_t minute = minutes_of_day(step.date);
    const int rank = level_rank(step.level);
    bool announce = false;
    if (!rule_.episodes) {
      announce = !(step.date == last_.time && step.score == last_.score && level_rank(last_.level) == rank);
    } else if (!in_episode_) {
      announce = true;
      in_episode_ = true;
      highest_ = rank;
    } else if (rank > highest_) {
      announce = true;
      highest_ = rank;
    } else if (rule_.repeat_minutes > 0 && minute - announced_at_ >= rule_.repeat_minutes) {
      announce = true;
    }
    if (!announce) return;
    announced_at_ = minute;
    last_ = {step.date, step.level, step.score, {}};
    out.push_back({std::move(step.date), step.level, step.score, std::move(step.reasons)});
  }

 private:
  AnnounceRule rule_;
  bool in_episode_ = false;
  int highest_ = 0;
  std::int64_t announced_at_ = 0;
  ReplayAlert last_;
};

}  // namespace

std::vector<std::vector<ReplayAlert>> replay_day(std::span<const api::MinuteBar> day, std::int64_t poll_minutes,
                                                 std::int64_t compare_interval, VolumeWindow window,
                                                 std::span<const TrackThresholds> sets, const AnnounceRule& rule) {
  std::vector<std::vector<ReplayAlert>> alerts(sets.size());
  std::vector<Announcer> announcers(sets.size(), Announcer(rule));
  std::vector<TrackSnapshot> history;
  const auto step = static_cast<std::size_t>(std::max<std::int64_t>(1, poll_minutes));
  for (std::size_t n = step; n <= day.size(); n += step) {
    std::vector<TrackStep> steps = track_steps(history, day.first(n), compare_interval, window, sets);
    for (std::size_t k = 0; k < sets.size(); ++k) announcers[k].take(std::move(steps[k]), alerts[k]);
  }
  return alerts;
}

}  // namespace ferrant::engine
