#pragma once
// The simulated A-share market behind ferrant-sim's quote routes: a fixed universe of stocks,
// seeded daily history and a trading session whose minutes follow a clock.
#include <cstdint>
#include <string>
#include <vector>

namespace ferrant::sim {

// What a stock does during the session, so that every reason of the intraday detector shows up.
enum class Intraday { calm, surge, spike, crash, fade, drift };

struct SimStock {
  std::string code;
  std::string name;
  double prev_close;   // yuan
  double day_amount;   // a usual day's turnover, yuan
  Intraday intraday;
  bool daily_setup;    // the last daily bars build up to a volume surge
};

struct SimDailyBar {
  std::string date;  // 2024-05-17
  double open, close, high, low, volume;
};

struct SimMinute {
  std::string time;  // "0935", as the minute service writes it
  double price;
  double volume_total;  // lots since the open
  double amount_total;  // yuan since the open
};

/// The session's minutes so far: index 0 is 09:30, 120 is 11:30, 121 is 13:01, 240 is 15:00.
constexpr int kSessionMinutes = 241;

class SimMarket {
 public:
  explicit SimMarket(std::uint64_t seed);
  const std::vector<SimStock>& stocks() const { return stocks_; }
  /// nullptr for a code outside the universe.
  const SimStock* find(const std::string& code) const;
  /// About 300 daily bars, oldest first, ending on the weekday before `today` (days since 1970).
  std::vector<SimDailyBar> daily_bars(const SimStock& stock, std::int64_t today) const;
  /// Minutes 0..`upto` of session `day`; the same arguments always give the same minutes.
  std::vector<SimMinute> minutes(const SimStock& stock, std::int64_t day, int upto) const;

 private:
  double noise(std::uint64_t a, std::uint64_t b, std::uint64_t c) const;  // uniform in [0, 1)
  std::uint64_t seed_;
  std::vector<SimStock> stocks_;
};

/// "0930".."1130", "1301".."1500" for the session minute index.
std::string session_time(int index);

}  // namespace ferrant::sim
