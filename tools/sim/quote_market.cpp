#include "quote_market.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace ferrant::sim {

namespace {

using I = Intraday;

// code, name, previous close (yuan), usual daily turnover (100 million yuan), session behaviour, daily set-up
const SimStock kUniverse[] = {
    {"600519", "贵州茅台", 1650.0, 60e8, I::surge, true},   {"300750", "宁德时代", 190.0, 70e8, I::spike, false},
    {"300308", "中际旭创", 140.0, 60e8, I::surge, true},    {"002594", "比亚迪", 240.0, 55e8, I::drift, true},
    {"601138", "工业富联", 21.0, 50e8, I::spike, false},    {"688981", "中芯国际", 50.0, 45e8, I::surge, true},
    {"300059", "东方财富", 15.0, 45e8, I::surge, true},     {"601899", "紫金矿业", 17.0, 40e8, I::limit_up, true},
    {"300502", "新易盛", 95.0, 40e8, I::crash, false},      {"601127", "赛力斯", 95.0, 40e8, I::reseal, true},
    {"601318", "中国平安", 48.0, 35e8, I::crash, false},    {"002230", "科大讯飞", 45.0, 35e8, I::drift, false},
    {"000858", "五粮液", 145.0, 30e8, I::drift, false},     {"600030", "中信证券", 22.0, 30e8, I::spike, false},
    {"688041", "海光信息", 120.0, 30e8, I::spike, true},    {"000977", "浪潮信息", 42.0, 30e8, I::surge, false},
    {"000063", "中兴通讯", 30.0, 30e8, I::calm, false},     {"002475", "立讯精密", 30.0, 28e8, I::calm, false},
    {"601012", "隆基绿能", 22.0, 25e8, I::fade, false},     {"000725", "京东方A", 4.2, 25e8, I::calm, false, "京东方Ａ"},
    {"603259", "药明康德", 48.0, 25e8, I::spike, false},    {"300274", "阳光电源", 85.0, 25e8, I::fade, false},
    {"000333", "美的集团", 66.0, 22e8, I::calm, false},     {"600036", "招商银行", 34.0, 20e8, I::calm, false},
    {"000568", "泸州老窖", 150.0, 20e8, I::drift, false},   {"002371", "北方华创", 320.0, 20e8, I::calm, true},
    {"000002", "万科A", 7.5, 20e8, I::crash, false, "万  科Ａ"},        {"600276", "恒瑞医药", 45.0, 18e8, I::fade, false},
    {"601398", "工商银行", 5.5, 18e8, I::calm, false, "", kThreeTokens},      {"603986", "兆易创新", 90.0, 18e8, I::fade, false},
    {"002460", "赣锋锂业", 38.0, 18e8, I::crash, false},    {"000001", "平安银行", 11.2, 15e8, I::calm, false},
    {"002415", "海康威视", 32.0, 15e8, I::calm, false},     {"601888", "中国中免", 70.0, 15e8, I::crash, false},
    {"600050", "中国联通", 5.0, 15e8, I::drift, false},     {"600809", "山西汾酒", 200.0, 15e8, I::calm, false},
    {"600438", "通威股份", 20.0, 15e8, I::fade, false},     {"002466", "天齐锂业", 40.0, 15e8, I::calm, false},
    {"600584", "长电科技", 32.0, 15e8, I::spike, false},    {"000651", "格力电器", 40.0, 14e8, I::calm, false},
    {"601288", "农业银行", 4.1, 14e8, I::calm, false},      {"600900", "长江电力", 28.0, 12e8, I::calm, false},
    {"600887", "伊利股份", 28.0, 12e8, I::calm, false},     {"600309", "万华化学", 85.0, 12e8, I::calm, false},
    {"601857", "中国石油", 8.5, 12e8, I::calm, false},      {"688111", "金山办公", 280.0, 12e8, I::calm, false},
    {"300760", "迈瑞医疗", 280.0, 12e8, I::calm, false},    {"300124", "汇川技术", 58.0, 12e8, I::calm, false},
    {"000100", "TCL科技", 4.4, 12e8, I::calm, false, "ＴＣＬ科技"},       {"601166", "兴业银行", 17.0, 10e8, I::calm, false},
    {"600028", "中国石化", 6.2, 10e8, I::calm, false},      {"600048", "保利发展", 9.0, 10e8, I::calm, false},
    {"600745", "闻泰科技", 35.0, 10e8, I::calm, false},     {"600690", "海尔智家", 26.0, 9e8, I::calm, false},
    {"601668", "中国建筑", 5.5, 8e8, I::calm, false},       {"601628", "中国人寿", 32.0, 8e8, I::calm, false},
    {"600999", "招商证券", 17.0, 8e8, I::calm, false},      {"000776", "广发证券", 15.0, 8e8, I::drift, false},
    {"002920", "德赛西威", 110.0, 8e8, I::calm, false},     {"002049", "紫光国微", 70.0, 8e8, I::calm, false},
    {"601601", "中国太保", 30.0, 7e8, I::calm, false},      {"600104", "上汽集团", 14.0, 6e8, I::calm, false},
    {"000596", "古井贡酒", 220.0, 6e8, I::calm, false},     {"603288", "海天味业", 38.0, 6e8, I::calm, false},
    {"002304", "洋河股份", 85.0, 6e8, I::calm, false},      {"000656", "*ST金科", 1.5, 3e8, I::limit_down, false},
    {"835185", "贝特瑞", 40.0, 3e8, I::calm, false},        {"832982", "锦波生物", 250.0, 2.5e8, I::surge, true},
    {"600777", "ST新潮", 2.2, 2e8, I::calm, false},         {"000980", "*ST众泰", 2.4, 2e8, I::drift, false},
    {"830799", "艾融软件", 35.0, 2e8, I::spike, false},     {"002113", "*ST天润", 1.9, 1.5e8, I::calm, false},
    {"600589", "ST榕泰", 2.5, 1e8, I::spike, false},        {"430047", "诺思兰德", 12.0, 1e8, I::calm, false},
    {"871981", "晶赛科技", 20.0, 0.8e8, I::fade, false},
    // 北交所 codes since 2024; the second is a new listing without adjusted history.
    {"920066", "北辰精工", 18.0, 1.2e8, I::calm, false},
    {"920099", "京华新材", 26.0, 2.5e8, I::spike, false, "", kUnadjusted, 45},
};

// Bit mixer in which each step can be inverted, so different inputs give different outputs; nearby
// inputs such as key ^ 1 and key ^ 2 still come out unrelated.
std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Folds the bytes in order into a seed-independent key. Reading them as unsigned char keeps a byte
// above 127 from being sign-extended over the high bits.
std::uint64_t code_key(const std::string& code) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : code) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The exchange's daily price limit in percent of the previous close (the main boards' ST stocks
// share their board's limit).
int limit_percent(const SimStock& s) {
  if (s.code.starts_with("300") || s.code.starts_with("301") || s.code.starts_with("688")) return 20;
  if (tencent_prefix(s.code) == "bj") return 30;
  return 10;
}

// The limit price in yuan, rounded half up to the fen in whole fen, as the exchanges round it.
double limit_price(const SimStock& s, int sign) {
  const long long prev = std::llround(s.prev_close * 100.0);
  return static_cast<double>((prev * (100 + sign * limit_percent(s)) + 50) / 100) / 100.0;
}

// The demo's stocks do the same at the same minutes every day, so that the first hour of a demo
// from 09:50 shows each kind of alert: surges that fade, a single heavy minute, a run to the up
// limit, a seal that breaks and seals again, a fall to the down limit.
struct FixedMoves {
  const char* code;
  SimMove moves[2];
  int count;
};
const FixedMoves kFixedMoves[] = {
    {"600519", {{Intraday::surge, 32}, {Intraday::surge, 170}}, 2},        // 10:02, 13:50
    {"300059", {{Intraday::surge, 28}, {Intraday::surge, 70}}, 2},         // 09:58, 10:40
    {"300750", {{Intraday::spike, 38}, {Intraday::spike, 190}}, 2},        // 10:08, 14:10
    {"601899", {{Intraday::limit_up, 30}}, 1},                             // from 10:00
    {"601127", {{Intraday::reseal, 21, 39, 47}}, 1},                       // 09:51, opens 10:09, back 10:17
    {"000656", {{Intraday::limit_down, 35, 70}}, 1},                       // from 10:05, opens 10:40
};

double round2(double v) { return std::round(v * 100.0) / 100.0; }

std::string format_date(std::int64_t days) {
  const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

// Day 2 gives 6 (Saturday) and day 3 gives 0 (Sunday). The % operator keeps the sign, so days must
// not be below -4.
bool weekend(std::int64_t days) {
  const auto wd = (days + 4) % 7;  // 1970-01-01 was a Thursday; 0 is Sunday
  return wd == 0 || wd == 6;
}

constexpr int kClosingAuction = 237;  // 14:57: from here orders are only collected, matched at 15:00

// Relative trading activity over the session, about 1 on average: the opening auction's match at
// 09:30, a rush that fades over the first half hour, quiet late morning, a short revival after
// lunch, a busier last half hour, nothing traded 14:57-14:59 and the closing match at 15:00.
double activity(int i) {
  if (i == 0) return 5.0;
  if (i >= kClosingAuction && i < kSessionMinutes - 1) return 0.0;
  if (i == kSessionMinutes - 1) return 3.5;
  double a = i <= 120 ? 0.92 - 0.15 * i / 120.0 : 0.82;
  a += 2.2 * std::exp(-(i - 1) / 7.0);
  if (i > 120) a += 0.3 * std::exp(-(i - 121) / 6.0);
  if (i > 210) a += 0.7 * (i - 210) / 26.0;
  return a;
}

}  // namespace

int session_minute_of_day(int index) { return index <= 120 ? 9 * 60 + 30 + index : 13 * 60 + (index - 120); }

int session_index(int minute_of_day) {
  return minute_of_day <= 690 ? std::clamp(minute_of_day - 570, 0, 120) : std::clamp(minute_of_day - 780 + 120, 120, 240);
}

std::string session_time(int index) {
  const int minute_of_day = session_minute_of_day(index);
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d", minute_of_day / 60, minute_of_day % 60);
  return text;
}

std::string tencent_prefix(const std::string& code) {
  // Must come before the switch, whose '9' case would send 920066 to sh.
  if (code.starts_with("92")) return "bj";
  if (code.empty()) return "sz";
  switch (code[0]) {
    case '4': case '8': return "bj";
    case '5': case '6': case '9': return "sh";
    default: return "sz";
  }
}

// The bj test comes first and relies on tencent_prefix, so both functions agree on which codes
// belong there. A code that matches no board, such as one starting with 5, gives an empty string.
std::string board_of(const std::string& code) {
  if (tencent_prefix(code) == "bj") return "m:0+t:81+s:2048";
  if (code.starts_with("688") || code.starts_with("689")) return "m:1+t:23";
  if (code.starts_with("60")) return "m:1+t:2";
  if (code.starts_with("300") || code.starts_with("301")) return "m:0+t:80";
  if (code.starts_with("00")) return "m:0+t:6";
  return "";
}

namespace {

// Name parts for the generated stocks. None of their characters occurs in a well-known stock's
// name, so a search for one of those never meets a generated stock.
const char* const kNameHeads[] = {"沃", "霖", "澜", "祺", "翊", "琪", "骏", "岚", "澄", "璟", "琨",
                                  "钧", "锐", "曦", "峻", "弘", "彬", "珂", "湛", "楷", "朗", "睿",
                                  "泓", "崇", "晟", "煜", "奕", "舜", "炜", "铭", "淳", "琛", "璇",
                                  "宸", "熠", "昕", "玮"};
const char* const kNameTails[] = {"材料", "机械", "环境", "制造", "装备", "传媒", "食品"};

// The constructor spreads count codes evenly over span. Keep count no larger than span, or the
// integer division repeats a code and the repeat is dropped as already listed.
struct Board {
  int first;  // the board's first code
  int span;   // how many codes it may use
  int count;  // how many generated stocks it lists
};
// Shanghai main board, STAR market, Shenzhen main board, ChiNext, 北交所 (920 codes).
constexpr Board kBoards[] = {
    {600000, 6000, 1650}, {688000, 1000, 570}, {1, 3998, 1450}, {300000, 1999, 1300}, {920000, 999, 250}};

// The tail changes fastest, then the first head, then the distance to the second. With 37 heads
// and 7 tails, i = 260 gives pair 37, first 0, second 2 and tail 1. Names repeat after 37 * 36 * 7
// = 9324, well above the 5220 stocks the boards can ask for.
std::string generated_name(std::size_t i) {
  constexpr std::size_t heads = std::size(kNameHeads);
  constexpr std::size_t tails = std::size(kNameTails);
  const std::size_t pair = i / tails;
  const std::size_t first = pair % heads;
  const std::size_t second = (first + 1 + (pair / heads) % (heads - 1)) % heads;  // never the first
  return std::string(kNameHeads[first]) + kNameHeads[second] + kNameTails[i % tails];
}

// Keeps the top 53 bits, as many as a double holds exactly, so the result lies in [0, 1) and never
// reaches 1.
double unit(std::uint64_t h) { return static_cast<double>(splitmix(h) >> 11) * 0x1.0p-53; }

}  // namespace

SimMarket::SimMarket(std::uint64_t seed) : seed_(seed), stocks_(std::begin(kUniverse), std::end(kUniverse)) {
  for (std::size_t i = 0; i < stocks_.size(); ++i) by_code_.emplace(stocks_[i].code, i);
  // The generated stocks trade less than the well-known ones, so the head of the market list (the
  // app's pick universe) stays the same stocks; their codes and names do not depend on the seed.
  std::size_t made = 0;
  for (const Board& board : kBoards) {
    for (int k = 0; k < board.count; ++k) {
      char code[16];
      std::snprintf(code, sizeof code, "%06d", board.first + static_cast<int>(static_cast<long long>(k) * board.span / board.count));
      if (by_code_.count(code)) continue;
      const std::uint64_t key = code_key(code);
      std::string name = generated_name(made++);
      const double st = unit(key ^ 5);
      if (st < 0.015) name = "*ST" + name;
      else if (st < 0.03) name = "ST" + name;
      const double kind = unit(key ^ 3);
      const Intraday intraday = kind < 0.83 ? I::calm : kind < 0.845 ? I::rocket : kind < 0.85 ? I::plunge
                                : kind < 0.9 ? I::drift : kind < 0.94 ? I::fade : kind < 0.97 ? I::spike : I::surge;
      const double prev_close = round2(2.0 + 80.0 * unit(key ^ 1) * unit(key ^ 1));
      const double day_amount = std::round(0.15e8 * std::exp(3.2 * unit(key ^ 2)));
      // A usual day turns over 0.5 % to 4 % of the free float.
      const double float_lots = std::round(day_amount / (prev_close * 100.0) / (0.005 + 0.035 * unit(key ^ 7)));
      by_code_.emplace(code, stocks_.size());
      stocks_.push_back({code, std::move(name), prev_close, day_amount, intraday, false, "", kPlain, 300, float_lots});
    }
  }
}

// Returns null for an unknown code. The pointer refers into stocks_, so it holds only while that
// vector does not reallocate; the constructor does all the growing.
const SimStock* SimMarket::find(const std::string& code) const {
  auto it = by_code_.find(code);
  return it == by_code_.end() ? nullptr : &stocks_[it->second];
}

// Stateless draw in [0, 1). Mixing after each argument makes their order matter, so (a, b) and (b,
// a) give different values.
double SimMarket::noise(std::uint64_t a, std::uint64_t b, std::uint64_t c) const {
  const std::uint64_t h = splitmix(splitmix(splitmix(seed_ ^ a) ^ b) ^ c);
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

// Draws returns and volumes first, overwrites some days with set-ups, then turns the returns into
// prices. All draws share one generator, so adding, removing or reordering one changes the values
// that follow.
std::vector<SimDailyBar> SimMarket::daily_bars(const SimStock& stock, std::int64_t today) const {
  const int kBars = std::clamp(stock.listed_days, 1, 300);
  // The date is not part of the seed: on a later day the same series of returns is laid over later
  // dates.
  std::mt19937_64 rng(splitmix(seed_ ^ code_key(stock.code)));
  std::normal_distribution<double> step(0.0004, 0.017);
  std::normal_distribution<double> wobble(0.0, 0.25);

  std::vector<double> ret(kBars), vol(kBars);
  for (int i = 0; i < kBars; ++i) {
    ret[i] = step(rng);
    // Volume is a factor around 1 that grows with the size of the move; a 2% day multiplies it by
    // 1.16.
    vol[i] = std::exp(wobble(rng)) * (1.0 + 8.0 * std::abs(ret[i]));
  }
  // A set-up is a quiet, slowly rising stretch and then three days of growing volume closing near the
  // high; after a historical one the breakout follows, so the backtest has signals to confirm.
  auto set_up = [&](int end, bool breakout) {
    // Writes back to end - 10, so end must be at least 10; both callers ensure this.
    for (int i = end - 10; i <= end - 3; ++i) vol[i] = 0.6, ret[i] = 0.003;
    vol[end - 2] = 1.05, vol[end - 1] = 1.3, vol[end] = 1.6;
    ret[end - 2] = 0.012, ret[end - 1] = 0.015, ret[end] = 0.02;
    if (breakout && end + 1 < kBars) vol[end + 1] = 3.0, ret[end + 1] = 0.06;
  };
  for (int k = 0; k < 2; ++k) {
    // Lands in 90 to 269. The number is drawn even when the set-up is then skipped, and of two
    // overlapping set-ups the later one overwrites the earlier.
    const int end = 90 + static_cast<int>(rng() % 180);
    if (end + 1 < kBars) set_up(end, true);  // a short history (a new listing) has none
  }
  if (stock.daily_setup && kBars > 10) set_up(kBars - 1, false);

  std::vector<std::int64_t> dates;
  // Walks back from yesterday, as today belongs to the minute walk. Weekends are skipped but
  // holidays are not.
  for (std::int64_t d = today - 1; static_cast<int>(dates.size()) < kBars; --d)
    if (!weekend(d)) dates.push_back(d);
  std::reverse(dates.begin(), dates.end());

  std::vector<double> close(kBars);
  double p = 1.0;
  for (int i = 0; i < kBars; ++i) close[i] = p *= 1.0 + ret[i];
  // Rescales the path so that its last close is exactly prev_close, whatever the returns add up
  // to.
  const double scale = stock.prev_close / close.back();
  // A lot is 100 shares: 60e8 yuan at 1650.0 makes about 36364 lots a day.
  const double lots_per_day = stock.day_amount / (stock.prev_close * 100.0);

  std::vector<SimDailyBar> bars;
  bars.reserve(kBars);
  std::uniform_real_distribution<double> frac(0.0, 1.0);
  for (int i = 0; i < kBars; ++i) {
    const double c = round2(close[i] * scale);
    // The first bar has no predecessor, so its previous close is worked back from its own return.
    const double prev = i == 0 ? c / (1.0 + ret[0]) : close[i - 1] * scale;
    const double o = round2(prev * (1.0 + (frac(rng) - 0.5) * 0.01));
    // Matches the three rising set-up days (volume 1.05 to 1.6, return 1.2% to 2%) and the
    // breakout, which then close within about 0.1% of the high.
    const bool near_high = vol[i] >= 1.0 && ret[i] > 0.01;
    const double h = round2(std::max(o, c) * (1.0 + (near_high ? 0.001 : 0.012 * frac(rng))));
    const double l = round2(std::min(o, c) * (1.0 - 0.012 * frac(rng)));
    bars.push_back({format_date(dates[i]), o, c, h, l, std::round(lots_per_day * vol[i])});
  }
  return bars;
}

MinuteWalk::MinuteWalk(const SimMarket& market, const SimStock& stock, std::int64_t day)
    : market_(&market),
      stock_(&stock),
      key_(code_key(stock.code)),
      day_(static_cast<std::uint64_t>(day)),
      lots_per_minute_(stock.day_amount / (stock.prev_close * 100.0) / kSessionMinutes),
      up_(limit_price(stock, 1)),
      down_(limit_price(stock, -1)),
      price_(stock.prev_close * (1.0 + (market.noise(key_, day_, 9999) - 0.5) * 0.01)) {
  for (const FixedMoves& f : kFixedMoves) {
    if (stock.code != f.code) continue;
    moves_.assign(f.moves, f.moves + f.count);
    return;
  }
  // A minute in [from, from + span) of the stock's day.
  auto at = [&](std::uint64_t salt, int from, int span) {
    return from + static_cast<int>(market.noise(key_, day_, salt) * span);
  };
  switch (stock.intraday) {
    case Intraday::rocket:
    case Intraday::plunge: moves_.push_back({stock.intraday, at(7777, 5, 220)}); break;
    case Intraday::surge:
      moves_.push_back({Intraday::surge, at(7001, 25, 50)});  // 09:55-10:44
      if (market.noise(key_, day_, 7002) < 0.6) moves_.push_back({Intraday::surge, at(7003, 150, 50)});  // 13:30-14:19
      break;
    case Intraday::spike:
      moves_.push_back({Intraday::spike, at(7011, 40, 60)});
      if (market.noise(key_, day_, 7012) < 0.5) moves_.push_back({Intraday::spike, at(7013, 140, 70)});
      break;
    case Intraday::crash: moves_.push_back({Intraday::crash, at(7021, 30, 80)}); break;
    case Intraday::limit_up: moves_.push_back({Intraday::limit_up, at(7031, 20, 100)}); break;
    case Intraday::reseal: {
      const int begin = at(7041, 20, 60);
      moves_.push_back({Intraday::reseal, begin, begin + 24, begin + 36});
      break;
    }
    case Intraday::limit_down: {
      const int begin = at(7051, 20, 100);
      moves_.push_back({Intraday::limit_down, begin, begin + 35});
      break;
    }
    case Intraday::calm:
    case Intraday::fade:
    case Intraday::drift: break;
  }
}

SimMinute MinuteWalk::next() {
  const int i = index_++;
  const auto m = static_cast<std::uint64_t>(i);
  double ret = (market_->noise(key_, day_, m * 2) - 0.5) * 0.0012;
  double surge = 1.0;
  int hold = 0;  // +1 (-1): the move keeps the price at the up (down) limit once it gets there
  switch (stock_->intraday) {
    case Intraday::fade:
      if (i >= 2 && i < 10) surge = 2.0, ret += 0.006;
      else if (i >= 10 && i < 16) surge = 2.5, ret -= 0.007;
      break;
    case Intraday::drift: ret += i < 120 ? 0.00012 : -0.00008; break;
    default: break;
  }
  for (const SimMove& move : moves_) {
    const int since = i - move.start;
    if (since < 0) continue;
    switch (move.kind) {
      // A heavy minute lifts the price 1.3 %, four busy ones follow, then trading calms down and
      // the price holds there.
      case Intraday::surge:
        if (since == 0) surge = 12.0, ret += 0.013;
        else if (since <= 4) surge = 3.0;
        else if (since <= 20) surge = 1.3;
        break;
      case Intraday::spike:
        if (since == 0) surge = 15.0, ret += 0.002;
        break;
      case Intraday::crash:
        if (since == 0) surge = 12.0, ret -= 0.012;
        else if (since <= 5) surge = 3.0, ret -= 0.006;
        else if (since <= 20) ret += 0.0005;
        break;
      // Six minutes on forty times the usual volume, 2.5 % in the first (so that the fen's rounding
      // cannot hide it at any price) and 1.8 % in each of the others, then heavy trading near the limit.
      case Intraday::rocket:
      case Intraday::plunge: {
        const double sign = move.kind == Intraday::rocket ? 1.0 : -1.0;
        if (since < 6) surge = 40.0, ret += sign * (since == 0 ? 0.025 : 0.018);
        else surge = std::max(2.0, 8.0 - 0.2 * (since - 6)), ret *= 0.3;
        hold = move.kind == Intraday::rocket ? 1 : -1;
        break;
      }
      case Intraday::limit_up:
        surge = since == 0 ? 14.0 : 8.0, ret += since == 0 ? 0.03 : 0.015;
        hold = 1;
        break;
      case Intraday::reseal:
        if (i < move.open || i >= move.again) {
          const int climb = i < move.open ? since : i - move.again;
          surge = climb == 0 ? 14.0 : 8.0, ret += climb == 0 ? 0.03 : 0.012;
          hold = 1;
        } else {
          // The seal breaks on a flood of sell orders, the price falls back and trades busily below.
          const int broken = i - move.open;
          if (broken == 0) sealed_ = 0, surge = 12.0, ret = -0.025;
          else if (broken == 1) surge = 6.0, ret -= 0.006;
          else surge = std::max(1.5, 4.0 - 0.3 * (broken - 2));
        }
        break;
      case Intraday::limit_down:
        if (i < move.open) {
          surge = since == 0 ? 14.0 : 8.0, ret -= since == 0 ? 0.03 : 0.015;
          hold = -1;
        } else {
          const int opened = i - move.open;
          if (opened == 0) sealed_ = 0, surge = 10.0, ret = 0.02;
          else surge = std::max(1.5, 5.0 - 0.3 * opened);
        }
        break;
      default: break;
    }
  }
  if (i >= kClosingAuction && i < kSessionMinutes - 1) ret = 0;  // orders collected, nothing traded
  if (hold == 0) sealed_ = 0;
  if (sealed_ != 0) {
    // Sealed: the queue at the limit takes what little is sold (or bought).
    price_ = sealed_ > 0 ? up_ : down_;
    surge = 0.35;
  } else {
    price_ = std::clamp(price_ * (1.0 + ret), down_, up_);
    if (hold > 0 && round2(price_) >= up_) sealed_ = 1, price_ = up_;
    if (hold < 0 && round2(price_) <= down_) sealed_ = -1, price_ = down_;
  }
  shown_ = round2(price_);
  if (i == 0) {
    open_ = high_ = low_ = shown_;
    for (double& p : recent_) p = shown_;
  }
  recent_[index_ % 6] = shown_;  // minute i in slot (i + 1) % 6
  high_ = std::max(high_, shown_);
  low_ = std::min(low_, shown_);
  const double lots = std::round(lots_per_minute_ * activity(i) * surge * (0.75 + 0.5 * market_->noise(key_, day_, m * 2 + 1)));
  volume_total_ += lots;
  amount_total_ += lots * 100.0 * shown_;
  return {session_time(i), shown_, volume_total_, amount_total_};
}

SimQuote MinuteWalk::quote() const {
  if (index_ == 0) {
    const double p = round2(price_);
    return {stock_, p, p, p, p, 0, 0, p, p};
  }
  return {stock_, shown_, open_, high_, low_, volume_total_, amount_total_, recent_[(index_ + 5) % 6],
          recent_[(index_ + 1) % 6]};
}

// upto is inclusive: 0 gives one minute, a negative value gives none, and a value past the session
// stops at its last minute.
std::vector<SimMinute> SimMarket::minutes(const SimStock& stock, std::int64_t day, int upto) const {
  std::vector<SimMinute> out;
  MinuteWalk walk(*this, stock, day);
  while (walk.index() <= std::min(upto, kSessionMinutes - 1)) out.push_back(walk.next());
  return out;
}

// Returns an immutable snapshot shared by callers asking for the same minute. Later calls build a
// new vector, so a caller may go on reading its own after the lock is released.
std::shared_ptr<const std::vector<SimQuote>> SimMarket::quotes(std::int64_t day, int upto) const {
  upto = std::min(upto, kSessionMinutes - 1);
  // Covers walks_, quotes_ and quotes_day_, which have to change together.
  std::lock_guard lock(quotes_mutex_);
  // A new day, or a clock that went back (a frozen clock never does): walk from the open again.
  const bool behind = !walks_.empty() && walks_.front().index() > upto + 1;
  if (day != quotes_day_ || behind || walks_.empty()) {
    walks_.clear();
    walks_.reserve(stocks_.size());
    for (const SimStock& s : stocks_) walks_.emplace_back(*this, s, day);
    quotes_day_ = day;
    // Needed when the new day is asked for with upto -1: the fresh walks already stand at index 0,
    // so the test below would otherwise return yesterday's quotes.
    quotes_.reset();
  }
  // All walks stand at the same minute, so the first speaks for the rest. Going from minute 10 to
  // 12 steps each walk twice instead of replaying the day.
  if (!quotes_ || walks_.front().index() != upto + 1) {
    auto fresh = std::make_shared<std::vector<SimQuote>>();
    fresh->reserve(walks_.size());
    for (MinuteWalk& w : walks_) {
      while (w.index() <= upto) w.next();
      fresh->push_back(w.quote());
    }
    quotes_ = std::move(fresh);
  }
  return quotes_;
}

SimMarket::DayStory SimMarket::story(const SimStock& stock, std::int64_t day, int upto) const {
  MinuteWalk walk(*this, stock, day);
  DayStory out;
  upto = std::min(upto, kSessionMinutes - 1);
  for (const SimMove& move : walk.moves())
    if (move.start <= upto) out.moves.push_back(move);
  const double up = limit_price(stock, 1);
  const double down = limit_price(stock, -1);
  int at = 0;  // +1 at the up limit, -1 at the down limit
  bool broke_up = false;
  while (walk.index() <= upto) {
    const int i = walk.index();
    const double price = walk.next().price;
    const int now = price >= up ? 1 : price <= down ? -1 : 0;
    if (now == at) continue;
    if (at == 1) out.limits.push_back({"炸板", i}), broke_up = true;
    if (at == -1) out.limits.push_back({"跌停打开", i});
    if (now == 1) out.limits.push_back({broke_up ? "回封" : "封板", i});
    if (now == -1) out.limits.push_back({"跌停", i});
    at = now;
  }
  return out;
}

std::vector<SimMarket::Surge> SimMarket::surges(std::int64_t day) const {
  std::vector<Surge> out;
  for (const SimStock& s : stocks_) {
    if (s.intraday != Intraday::rocket && s.intraday != Intraday::plunge) continue;
    out.push_back({&s, MinuteWalk(*this, s, day).event_start()});
  }
  return out;
}

}  // namespace ferrant::sim
