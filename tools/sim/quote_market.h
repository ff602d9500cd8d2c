#pragma once
// The simulated A-share market behind ferrant-sim's quote routes: a fixed set of well-known stocks
// plus about 5,000 generated ones, seeded daily history and a trading session whose minutes follow
// a clock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ferrant::sim {

// What a stock does during the session, on top of the day's shape (the opening auction at 09:30, a
// rush that fades over half an hour, quiet hours, a busier last half hour, no trades 14:57-14:59
// and the closing auction at 15:00). surge: one or two heavy minutes that lift the price and fade;
// spike: one or two single heavy minutes; crash: one heavy fall; fade and drift: the price only;
// rocket (plunge): six minutes on forty times the volume from a minute of its own each day, then
// sealed at the up (down) limit, so the market radar sees surges begin all through the session;
// limit_up: a run to the up limit that seals; reseal: a run to the up limit that seals, opens
// (炸板) and seals again (回封); limit_down: a fall to the down limit that opens later.
enum class Intraday { calm, surge, spike, crash, fade, drift, rocket, plunge, limit_up, reseal, limit_down };

/// One thing a stock does at minutes of its own (session minute indexes; -1 when it has none).
struct SimMove {
  Intraday kind;
  int start;       // the first heavy minute
  int open = -1;   // reseal: the minute the seal breaks; limit_down: the minute it opens
  int again = -1;  // reseal: the minute the climb back to the limit begins
};

// How the real services happen to write a stock, beyond its figures.
enum Quirk : unsigned {
  kPlain = 0,
  kUnadjusted = 1,   // no dividends or splits yet: Tencent's daily answer has `day`, not `qfqday`
  kThreeTokens = 2,  // some minute entries come without the turnover token, as in earlier years
};

struct SimStock {
  std::string code;
  std::string name;    // as a trader writes it: 万科A
  double prev_close;   // yuan
  double day_amount;   // a usual day's turnover, yuan
  Intraday intraday;
  bool daily_setup;    // the last daily bars build up to a volume surge
  std::string wire_name = {};  // as the services write it when it differs (padded: "万  科Ａ")
  unsigned quirks = kPlain;
  int listed_days = 300;       // daily bars the services have for it
  double float_lots = 0;       // shares in free float, in lots (100 shares); 0: a usual turnover of 1.5 %
  const std::string& served_name() const { return wire_name.empty() ? name : wire_name; }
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

/// One stock's quote at a minute of the session: the latest minute and the day's range so far.
struct SimQuote {
  const SimStock* stock;
  double price;
  double open;
  double high;
  double low;
  double volume_total;  // lots
  double amount_total;  // yuan
  double price_1m_ago;  // the price a minute and five minutes before the latest (the first
  double price_5m_ago;  // minute's price while the session is younger)
};

class SimMarket;

/// One stock's session, minute after minute; SimMarket::minutes is this walk collected.
class MinuteWalk {
 public:
  MinuteWalk(const SimMarket& market, const SimStock& stock, std::int64_t day);
  /// The minute with index index(); call only while index() < kSessionMinutes.
  SimMinute next();
  int index() const { return index_; }
  /// The minute a rocket or plunge sets off on this day; -1 for the other kinds.
  int event_start() const {
    return stock_->intraday == Intraday::rocket || stock_->intraday == Intraday::plunge ? moves_.front().start : -1;
  }
  /// What the stock does on this day, in the order of the minutes (empty for calm, fade, drift).
  const std::vector<SimMove>& moves() const { return moves_; }
  /// The quote after the minutes walked so far (the open's figures before the first).
  SimQuote quote() const;

 private:
  const SimMarket* market_;
  const SimStock* stock_;
  std::uint64_t key_;
  std::uint64_t day_;
  std::vector<SimMove> moves_;
  double lots_per_minute_;
  double up_;    // the limit prices, in yuan, rounded to the fen as the exchanges round them
  double down_;
  int sealed_ = 0;  // +1 while held at the up limit, -1 at the down limit
  int index_ = 0;
  double price_;
  double shown_ = 0, open_ = 0, high_ = 0, low_ = 0;
  double volume_total_ = 0;
  double amount_total_ = 0;
  double recent_[6] = {};  // the last six shown prices: minute i in slot (i + 1) % 6
};

class SimMarket {
 public:
  explicit SimMarket(std::uint64_t seed);
  /// The well-known stocks first (in a fixed order), then the generated ones.
  const std::vector<SimStock>& stocks() const { return stocks_; }
  /// nullptr for a code outside the universe.
  const SimStock* find(const std::string& code) const;
  /// The stock's daily bars (listed_days of them, at most 300), oldest first, ending on the
  /// weekday before `today` (days since 1970).
  std::vector<SimDailyBar> daily_bars(const SimStock& stock, std::int64_t today) const;
  /// Minutes 0..`upto` of session `day`; the same arguments always give the same minutes.
  std::vector<SimMinute> minutes(const SimStock& stock, std::int64_t day, int upto) const;
  /// Every stock's quote after minute `upto` of session `day`, in stocks() order. Kept between
  /// calls and walked on from the previous minute, so the whole market costs little per request.
  std::shared_ptr<const std::vector<SimQuote>> quotes(std::int64_t day, int upto) const;

  struct Surge {
    const SimStock* stock;
    int start;  // session minute index
  };
  /// The rockets and plunges of session `day`, in stocks() order.
  std::vector<Surge> surges(std::int64_t day) const;

  /// A price limit reached or left, as the minutes show it: "封板" (the up limit reached), "炸板"
  /// (left after 封板), "回封" (reached again after 炸板), "跌停" (the down limit reached, also
  /// again), "跌停打开" (left).
  struct LimitEvent {
    std::string event;
    int index;  // session minute index
  };
  /// What the stock did in minutes 0..`upto` of session `day`: its moves begun by then and its
  /// limit events.
  struct DayStory {
    std::vector<SimMove> moves;
    std::vector<LimitEvent> limits;
  };
  DayStory story(const SimStock& stock, std::int64_t day, int upto) const;

 private:
  friend class MinuteWalk;
  double noise(std::uint64_t a, std::uint64_t b, std::uint64_t c) const;  // uniform in [0, 1)
  std::uint64_t seed_;
  std::vector<SimStock> stocks_;
  std::unordered_map<std::string, std::size_t> by_code_;

  mutable std::mutex quotes_mutex_;
  mutable std::int64_t quotes_day_ = -1;
  mutable std::vector<MinuteWalk> walks_;
  mutable std::shared_ptr<const std::vector<SimQuote>> quotes_;
};

/// "0930".."1130", "1301".."1500" for the session minute index.
std::string session_time(int index);
/// The minute of the day (570 for 09:30) of the session minute index.
int session_minute_of_day(int index);
/// The session minute index of a minute of the day: the open before 09:30, 11:30 in the lunch
/// break, the close after 15:00.
int session_index(int minute_of_day);

/// The market prefix Tencent's services put before a code: "sh", "sz" or "bj" (北交所: codes
/// beginning with 4, 8 or 92).
std::string tencent_prefix(const std::string& code);

/// The board of the market list's `fs` filter terms: "m:1+t:2", "m:1+t:23", "m:0+t:6", "m:0+t:80"
/// or "m:0+t:81+s:2048" (written with "+" or blanks).
std::string board_of(const std::string& code);

}  // namespace ferrant::sim
