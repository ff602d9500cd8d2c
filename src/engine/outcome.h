#pragma once
// How an alert fared: the price at its minute and the move after 5, 15 and 30 traded minutes and
// to the day's close, signed by the alert's direction; and the statistics of many such moves.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "api/minute_bars.h"

namespace ferrant::engine {

/// Fewer moves than this give a count but no rate and no mean.
inline constexpr std::uint64_t kMinOutcomeSamples = 5;

struct AlertOutcome {
  std::optional<double> alert_price;  // the price at the alert's minute
  std::optional<double> move_5, move_15, move_30, move_close;  // %, two decimals, + when the alert was right
  bool final = false;  // the day's minutes reach the close: nothing more will be filled
};

/// The traded minute of "HH:MM" (seconds after it ignored): 09:30 is 0, 11:30 and 13:00 are 120,
/// 13:01 is 121, 15:00 is 240; earlier times 0, later 240; nullopt for a text that is no time.
std::optional<int> session_minute(std::string_view time);

/// The outcome of an alert at `alert_time` ("10:32") over its day's minutes so far. A horizon is
/// filled once the minutes reach it, from the last price at or before it; a horizon past 15:00
/// stays empty. `direction` "DOWN" counts a fall as a gain; "UP" a rise; any other takes the sign
/// of the alert minute's own move (a rise or no move: up). Empty when no usable price lies at or
/// before the alert's minute, or the minutes do not reach it yet.
AlertOutcome alert_outcome(std::span<const api::MinuteBar> bars, std::string_view alert_time,
                           std::string_view direction);

struct HorizonStats {
  std::uint64_t samples = 0;        // moves counted
  std::uint64_t hits = 0;           // moves above 0
  std::optional<double> hit_rate;   // hits / samples in %, one decimal; absent below kMinOutcomeSamples
  std::optional<double> mean_move;  // the mean move in %, two decimals; absent likewise
};

/// One horizon's moves summed up: how many, how many above 0, their sum.
struct MoveTally {
  std::uint64_t samples = 0;
  std::uint64_t hits = 0;
  double sum = 0;
};

/// The statistics of a tally.
HorizonStats horizon_stats(const MoveTally& tally);
/// The statistics of one horizon's moves (numbers that are not finite left out).
HorizonStats horizon_stats(std::span<const double> moves);

}  // namespace ferrant::engine
