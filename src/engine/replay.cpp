/*
 * Replays a day of minute bars as if it were polled live and collects the alerts each threshold
 * set would have announced. Each scan sees only the bars up to its own minute, updates the limit
 * state shared by all sets, and passes each set's result to that set's announcer. The announcers
 * keep their memory from scan to scan, so the bars must be fed in time order.
 */
#include "engine/replay.h"

#include <algorithm>

namespace ferrant::engine {

namespace {

// The text must not be null, as a view is built from it. A higher level gives a higher number, 0
// for none.
int level_rank(const char* level) {
  const std::string_view l = level;
  return l == kLevelL3 ? 3 : l == kLevelL2 ? 2 : l == kLevelL1 ? 1 : 0;
}

// One stock's announcements under one sensitivity, result by result.
class Announcer {
 public:
  explicit Announcer(const AnnounceRule& rule) : rule_(rule) {}

  void take(TrackStep&& step, bool sealed, std::vector<ReplayAlert>& out) {
    if (!step.triggered) {
      // Comes before the sealed check, so an episode also ends while the stock is sealed.
      in_episode_ = false;
      return;
    }
    // Leaves the episode untouched: a signal that began under the seal is still announced as new
    // if it lasts beyond it.
    if (sealed) return;
    const std::int64_t minute = minutes_of_day(step.date);
    const int rank = level_rank(step.level);
    bool announce = false;
    if (!rule_.episodes) {
      // Without episodes only an exact repeat of the last announcement is held back.
      announce = !(step.date == last_.time && step.score == last_.score && level_rank(last_.level) == rank);
    } else if (!in_episode_) {
      announce = true;
      in_episode_ = true;
      highest_ = rank;
    } else if (rank > highest_) {
      announce = true;
      // The mark only climbs within an episode: L1, L2, L1, L2 announces the first two, unless a
      // repeat falls due.
      highest_ = rank;
    } else if (rule_.repeat_minutes > 0 && minute - announced_at_ >= rule_.repeat_minutes) {
      // Counted from the last announcement, whatever caused it: with a repeat of 10 after minute
      // 600, 609 stays quiet and 610 announces.
      announce = true;
    }
    if (!announce) return;
    announced_at_ = minute;
    // Copied before the date is moved out below; the reasons stay empty because no comparison
    // reads them.
    last_ = {step.date, step.level, step.score, step.direction, {}};
    out.push_back({std::move(step.date), step.level, step.score, step.direction, std::move(step.reasons)});
  }

 private:
  AnnounceRule rule_;
  bool in_episode_ = false;
  int highest_ = 0;
  std::int64_t announced_at_ = 0;
  ReplayAlert last_;
};

// One side of a stock's limit, scan by scan: off → at it once → sealed (still there at the next
// scan) → off again (炸板 / 跌停打开) → sealed when it is back.
class LimitSide {
 public:
  void step(bool at) {
    switch (phase_) {
      case Phase::off: phase_ = at ? Phase::touch : Phase::off; break;
      case Phase::touch: phase_ = at ? Phase::sealed : Phase::off; break;
      case Phase::sealed: phase_ = at ? Phase::sealed : Phase::left; break;
      // After a break, one scan back at the limit seals again, where a first approach needs two.
      case Phase::left: phase_ = at ? Phase::sealed : Phase::left; break;
    }
  }
  bool sealed() const { return phase_ == Phase::sealed; }

 private:
  enum class Phase { off, touch, sealed, left } phase_ = Phase::off;
};

}  // namespace

std::vector<std::vector<ReplayAlert>> replay_day(std::span<const api::MinuteBar> day, std::int64_t poll_minutes,
                                                 std::int64_t compare_interval, VolumeWindow window,
                                                 std::span<const TrackThresholds> sets, const AnnounceRule& rule,
                                                 const std::optional<PriceLimits>& limits) {
  std::vector<std::vector<ReplayAlert>> alerts(sets.size());
  std::vector<Announcer> announcers(sets.size(), Announcer(rule));
  std::vector<TrackSnapshot> history;
  LimitSide up, down;
  // A step of 0 would keep the loop below from ever advancing.
  const auto step = static_cast<std::size_t>(std::max<std::int64_t>(1, poll_minutes));
  // With a step of 5 and 12 bars the scans end at bars 5 and 10; the last two are not scanned.
  for (std::size_t n = step; n <= day.size(); n += step) {
    if (limits) {
      const std::string_view at = limit_state(day[n - 1].price, *limits);
      up.step(at == "涨停");
      down.step(at == "跌停");
    }
    const bool sealed = up.sealed() || down.sealed();
    std::vector<TrackStep> steps = track_steps(history, day.first(n), compare_interval, window, sets);
    // Result k belongs to threshold set k and is moved into its announcer.
    for (std::size_t k = 0; k < sets.size(); ++k) announcers[k].take(std::move(steps[k]), sealed, alerts[k]);
  }
  return alerts;
}

}  // namespace ferrant::engine
