#pragma once
// The intraday track detector: the day's measures, a per-code snapshot history, the comparison.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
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

/// What makes the detector speak; the defaults are its long-standing values (the 平衡 preset).
struct TrackThresholds {
  double volume = 3;        // V of 明显放量 (L2)
  double volume_high = 5;   // V of 爆量 (L3)
  double price = 0.8;       // |P| reported as 快速上涨 / 快速回落, not triggering
  double price_high = 1.5;  // |P| of 急拉 / 急跌
  double shift = 1;         // |S| of 涨幅扩大 / 跌幅扩大
  double drop = 3;          // D of 从最高点回落
};

/// The thresholds of "loose" (宽松), "balanced" (平衡) and "strict" (严格); nullopt for another key.
std::optional<TrackThresholds> track_preset(std::string_view key);

/// One step's outcome before it is written as JSON; `reasons` as the result lists them.
struct TrackStep {
  enum class Kind { short_of_data, unchanged, first_record, comparison } kind = Kind::short_of_data;
  bool triggered = false;
  std::string date;                 // the newest minute's time
  const char* level = kLevelNone;   // L1..L3 only when triggered
  double score = 0;                 // one decimal
  double vol_ratio = 0;             // two decimals
  double change_pct = 0, price_change = 0, drop_from_high = 0;  // two decimals
  const char* direction = kDirectionUp;
  std::vector<std::string> reasons;
};

/// One detector step over the day's bars against `history` (the code's snapshots, oldest first),
/// which it updates as the store would be; no lock, no JSON. Never fails.
TrackStep track_step(std::vector<TrackSnapshot>& history, std::span<const api::MinuteBar> bars,
                     std::int64_t compare_interval, VolumeWindow window = VolumeWindow::day,
                     const TrackThresholds& thresholds = {});
/// track_step once for each of `sets` over the same measures and history (one snapshot added).
std::vector<TrackStep> track_steps(std::vector<TrackSnapshot>& history, std::span<const api::MinuteBar> bars,
                                   std::int64_t compare_interval, VolumeWindow window,
                                   std::span<const TrackThresholds> sets);

/// One detector step over the day's minute bars: a key-sorted {"latest", "stock"} object; updates
/// the code's history in `store` unless there are under 10 bars or no new data. Never fails.
nlohmann::json detect_track(TrackStore& store, const StockRef& stock, const std::vector<api::MinuteBar>& bars,
                            std::int64_t compare_interval, VolumeWindow window = VolumeWindow::day,
                            const TrackThresholds& thresholds = {});

}  // namespace ferrant::engine
