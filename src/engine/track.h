#pragma once
// The intraday track detector: the day's measures, a per-code snapshot history, the comparison.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/minute_bars.h"
#include "engine/records.h"

namespace ferrant::engine {

inline constexpr std::size_t kTrackHistoryCap = 120;

struct TrackSnapshot {
  std::string time;  // newest minute's time, "14:35"
  double price = 0;
  double change_pct = 0;  // the day's change, unrounded
};

/// Snapshot histories by code behind one lock; the lock is held only while a history is copied.
class TrackStore {
 public:
  /// A copy of the code's history, oldest first; empty for an unknown code.
  std::vector<TrackSnapshot> history(const std::string& code) const;
  /// Replaces the code's history as a whole.
  void store(const std::string& code, std::vector<TrackSnapshot> history);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<TrackSnapshot>> histories_;
};

/// The one store of the process, alive until it ends.
TrackStore& process_track_store();

/// "HH:MM" as hours × 60 + minutes; 0 unless exactly two ":"-pieces, a piece that does not read
/// as a signed integer counts 0.
std::int64_t minutes_of_day(std::string_view time);

/// What the volume ratio V measures. `day`: the day's largest minute against the day's mean minute.
/// `fresh`: the largest minute since the previous snapshot (at most `compare_interval` back, the
/// call-auction minutes 09:30 and 14:57-15:00 left out) against the median minute before it.
enum class VolumeWindow { day, fresh };

/// One detector step over the day's minute bars: a key-sorted {"latest", "stock"} object; updates
/// the code's history in `store` unless there are under 10 bars or no new data. Never fails.
nlohmann::json detect_track(TrackStore& store, const StockRef& stock, const std::vector<api::MinuteBar>& bars,
                            std::int64_t compare_interval, VolumeWindow window = VolumeWindow::day);

}  // namespace ferrant::engine
