#include "engine/track.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/surge.h"

namespace ferrant::engine {

namespace {

constexpr std::size_t kMinBars = 10;
constexpr std::int64_t kDefaultInterval = 10;
constexpr std::int64_t kReferenceSlack = 5;  // minutes either side of the target

struct DayMeasures {
  std::string now;
  double last = 0;
  double ratio = 0;       // V: biggest minute volume against the mean minute
  std::string peak_time;  // the minute of that biggest volume (the first of equals)
  double change = 0;      // C: percent since the first minute
  double drop = 0;        // D: percent below the day's high
  double turnover = 0;    // T: yuan
};

DayMeasures measure(std::span<const api::MinuteBar> bars) {
  DayMeasures m;
  m.now = bars.back().time;
  m.last = bars.back().price;
  const double first = bars.front().price;
  double high = 0;
  bool have_high = false;
  double volume_sum = 0;
  const api::MinuteBar* peak = &bars.front();
  for (const auto& b : bars) {
    if (!std::isnan(b.price)) {
      high = have_high ? std::max(high, b.price) : b.price;
      have_high = true;
    }
    volume_sum += b.volume;
    if (b.volume > peak->volume) peak = &b;
    m.turnover += b.amount;
  }
  const double mean_volume = volume_sum / static_cast<double>(bars.size());
  m.ratio = mean_volume > 0 ? peak->volume / mean_volume : 0.0;
  m.peak_time = peak->time;
  m.change = first > 0 ? (m.last - first) / first * 100.0 : 0.0;
  m.drop = high > 0 ? (high - m.last) / high * 100.0 : 0.0;
  return m;
}

std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

// An integer as at least two digits ("05"); a negative one keeps its sign ("-5"), as printf's %02d.
std::string two_digits(__int128 v) {
  const bool negative = v < 0;
  unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) return "-" + digits;
  return digits.size() < 2 ? "0" + digits : digits;
}

// Hours and minutes as two-digit numbers; a negative value keeps its sign ("-5").
std::string clock_label(__int128 minutes) { return two_digits(minutes / 60) + ":" + two_digits(minutes % 60); }

std::int64_t read_signed(std::string_view piece) {
  std::string_view digits = piece;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return 0;
  }
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) return 0;
  return value;
}

struct Reference {
  double price = 0;
  double change_pct = 0;
  std::string label;
};

// Hours × 60 + minutes without overflow: odd time tokens ("-99999999999999999:00") stay exact.
__int128 exact_minutes(std::string_view time) {
  // The services' own form, "09:35", read at once; any other text takes the general reading.
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (time.size() == 5 && time[2] == ':' && digit(time[0]) && digit(time[1]) && digit(time[3]) && digit(time[4]))
    return ((time[0] - '0') * 10 + (time[1] - '0')) * 60 + (time[3] - '0') * 10 + (time[4] - '0');
  const std::size_t colon = time.find(':');
  if (colon == std::string_view::npos || time.find(':', colon + 1) != std::string_view::npos) return 0;
  return static_cast<__int128>(read_signed(time.substr(0, colon))) * 60 + read_signed(time.substr(colon + 1));
}

// The point about `interval` minutes before the newest snapshot (history.back()). The target
// minute is computed exactly, however large the interval and however odd the time tokens.
Reference find_reference(const std::vector<TrackSnapshot>& history, __int128 now_minute, std::int64_t interval) {
  const __int128 target = now_minute - interval;
  Reference ref;
  std::size_t near = 0;
  for (std::size_t i = 0; i + 1 < history.size(); ++i) {
    const __int128 gap = exact_minutes(history[i].time) - target;
    if (gap > kReferenceSlack || gap < -kReferenceSlack) continue;
    ref.price += history[i].price;
    ref.change_pct += history[i].change_pct;
    ++near;
  }
  if (near > 0) {
    ref.price /= static_cast<double>(near);
    ref.change_pct /= static_cast<double>(near);
    ref.label = clock_label(target);
    return ref;
  }
  const TrackSnapshot* chosen = &history.front();
  for (std::size_t i = history.size() - 1; i-- > 0;) {
    if (exact_minutes(history[i].time) <= target) {
      chosen = &history[i];
      break;
    }
  }
  return {chosen->price, chosen->change_pct, chosen->time};
}

// The call auctions: 09:30 carries the opening match, 14:57-15:00 the closing one.
bool auction_minute(__int128 minute) { return minute == 9 * 60 + 30 || (minute >= 14 * 60 + 57 && minute <= 15 * 60); }

constexpr std::size_t kMinBaselineBars = 5;

// V over the minutes this call sees for the first time: the candidates are the bars after the
// previous snapshot's minute and at most `interval` minutes before now (now's bar alone when the
// previous snapshot is of the same minute), auctions left out; the baseline is the median volume
// of the bars before the first candidate, 09:30 left out. V is 0 without a candidate, with fewer
// than five baseline bars or with a baseline not above 0.
void measure_fresh(DayMeasures& m, std::span<const api::MinuteBar> bars, __int128 previous_minute,
                   __int128 now_minute, std::int64_t interval) {
  m.ratio = 0;
  m.peak_time.clear();
  const __int128 earliest = now_minute - interval;
  const bool same_minute = previous_minute == now_minute;
  std::size_t first = bars.size();
  const api::MinuteBar* peak = nullptr;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const __int128 minute = exact_minutes(bars[i].time);
    const bool candidate = same_minute ? i + 1 == bars.size() : minute > previous_minute && minute >= earliest;
    if (!candidate || auction_minute(minute)) continue;
    if (first == bars.size()) first = i;
    if (!peak || bars[i].volume > peak->volume) peak = &bars[i];
  }
  if (!peak) return;
  std::vector<double> before;
  before.reserve(first);
  for (std::size_t i = 0; i < first; ++i)
    if (exact_minutes(bars[i].time) != 9 * 60 + 30) before.push_back(bars[i].volume);
  if (before.size() < kMinBaselineBars) return;
  const std::size_t mid = before.size() / 2;
  std::nth_element(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(mid), before.end());
  double baseline = before[mid];
  if (before.size() % 2 == 0) {
    const double lower = *std::max_element(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(mid));
    baseline = (lower + baseline) / 2.0;
  }
  if (!(baseline > 0)) return;
  m.ratio = peak->volume / baseline;
  m.peak_time = peak->time;
}

nlohmann::json stock_json(const StockRef& stock) { return {{"code", stock.code}, {"name", stock.name}}; }

// The short answer of the first record and of no new data: zeros, level NONE, the day's direction.
TrackStep quiet_step(TrackStep::Kind kind, const DayMeasures& m, std::string reason) {
  TrackStep step;
  step.kind = kind;
  step.date = m.now;
  step.direction = m.change < 0 ? kDirectionDown : kDirectionUp;
  step.reasons.push_back(std::move(reason));
  return step;
}

TrackStep compare(const DayMeasures& m, const Reference& ref, const TrackThresholds& t) {
  const double p = ref.price > 0 ? (m.last - ref.price) / ref.price * 100.0 : 0.0;
  const double s = m.change - ref.change_pct;
  const std::string span = ref.label + "→" + m.now;

  TrackStep step;
  step.kind = TrackStep::Kind::comparison;
  std::vector<std::string>& reasons = step.reasons;
  bool triggered = false;
  if (m.ratio >= t.volume_high) {
    reasons.push_back("爆量：" + m.peak_time + " 成交量是平时的 " + fixed(m.ratio, 0) + " 倍，可能有大资金进场");
    triggered = true;
  } else if (m.ratio >= t.volume) {
    reasons.push_back("明显放量：" + m.peak_time + " 成交量是平时的 " + fixed(m.ratio, 0) + " 倍");
    triggered = true;
  }
  if (p <= -t.price_high) {
    reasons.push_back(span + " 急跌 " + fixed(std::fabs(p), 1) + "%，可能有恐慌抛售");
    triggered = true;
  } else if (p <= -t.price) {
    reasons.push_back(span + " 快速回落 " + fixed(std::fabs(p), 1) + "%");
  }
  if (p >= t.price_high) {
    reasons.push_back(span + " 急拉 " + fixed(p, 1) + "%，可能有资金抢筹");
    triggered = true;
  } else if (p >= t.price) {
    reasons.push_back(span + " 快速上涨 " + fixed(p, 1) + "%");
  }
  if (s <= -t.shift) {
    reasons.push_back("跌幅扩大 " + fixed(std::fabs(s), 1) + "%，空方加速");
    triggered = true;
  } else if (s >= t.shift) {
    reasons.push_back("涨幅扩大 " + fixed(s, 1) + "%，多方加速");
    triggered = true;
  }
  if (m.drop >= t.drop) {
    reasons.push_back("从最高点回落 " + fixed(m.drop, 1) + "%，" + (m.change > 0 ? "追高风险大" : "下跌趋势明显"));
    triggered = true;
  }
  if (m.turnover > 1000000000.0) reasons.push_back("成交 " + fixed(m.turnover / 100000000.0, 1) + " 亿，交投非常活跃");

  const char* level = kLevelL1;
  if (m.ratio >= t.volume_high || std::fabs(s) >= 2 || std::fabs(p) >= 2) {
    level = kLevelL3;
  } else if (m.ratio >= t.volume || std::fabs(p) >= 1 || std::fabs(s) >= 1) {
    level = kLevelL2;
  }
  const double raw = std::min(10.0 * std::fabs(s) + 5.0 * m.ratio + 20.0 * std::fabs(p), 100.0);

  if (reasons.empty()) reasons.push_back("价格稳定在 " + fixed(m.last, 2) + "，暂无异动");
  step.triggered = triggered;
  step.date = m.now;
  step.score = round_places(raw, 1);
  step.vol_ratio = round_places(m.ratio, 2);
  step.level = triggered ? level : kLevelNone;
  step.direction = p < 0 ? kDirectionDown : kDirectionUp;
  step.change_pct = round_places(m.change, 2);
  step.price_change = round_places(p, 2);
  step.drop_from_high = round_places(m.drop, 2);
  return step;
}

nlohmann::json latest_json(const TrackStep& step) {
  switch (step.kind) {
    case TrackStep::Kind::short_of_data: return {{"triggered", false}, {"reasons", step.reasons}};
    case TrackStep::Kind::unchanged:
    case TrackStep::Kind::first_record:
      return {{"triggered", false}, {"date", step.date},   {"direction", step.direction}, {"score", 0},
              {"vol_ratio", 0},     {"level", kLevelNone}, {"level_label", ""},           {"reasons", step.reasons}};
    case TrackStep::Kind::comparison: break;
  }
  return {{"triggered", step.triggered},
          {"date", step.date},
          {"score", step.score},
          {"vol_ratio", step.vol_ratio},
          {"level", step.level},
          {"level_label", step.triggered ? label_for_level(step.level) : ""},
          {"direction", step.direction},
          {"change_pct", step.change_pct},
          {"price_change", step.price_change},
          {"drop_from_high", step.drop_from_high},
          {"reasons", step.reasons}};
}

}  // namespace

std::vector<TrackSnapshot> TrackStore::history(const std::string& code) const {
  std::lock_guard lock(mutex_);
  auto it = histories_.find(code);
  return it == histories_.end() ? std::vector<TrackSnapshot>{} : it->second;
}

void TrackStore::store(const std::string& code, std::vector<TrackSnapshot> history) {
  std::lock_guard lock(mutex_);
  histories_[code] = std::move(history);
}

TrackStore& process_track_store() {
  static TrackStore store;
  return store;
}

std::int64_t minutes_of_day(std::string_view time) {
  // Absurd pieces wrap rather than overflow; real times are far from the limits.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(exact_minutes(time)));
}

std::optional<TrackThresholds> track_preset(std::string_view key) {
  if (key == "loose") return TrackThresholds{2.5, 4, 0.6, 1.2, 0.8, 2.5};
  if (key == "balanced") return TrackThresholds{};
  if (key == "strict") return TrackThresholds{4, 6, 1.0, 2.0, 1.5, 4};
  return std::nullopt;
}

std::vector<TrackStep> track_steps(std::vector<TrackSnapshot>& history, std::span<const api::MinuteBar> bars,
                                   std::int64_t compare_interval, VolumeWindow window,
                                   std::span<const TrackThresholds> sets) {
  auto same = [&](TrackStep step) { return std::vector<TrackStep>(sets.size(), step); };
  if (bars.size() < kMinBars) {
    TrackStep step;
    step.reasons.push_back("数据不足");
    return same(std::move(step));
  }
  DayMeasures m = measure(bars);
  if (!history.empty() && history.back().time == m.now && std::fabs(history.back().price - m.last) < 0.0001)
    return same(quiet_step(TrackStep::Kind::unchanged, m, "数据未更新，当前 " + m.now));

  history.push_back({m.now, m.last, m.change});
  if (history.size() > kTrackHistoryCap)
    history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kTrackHistoryCap));
  if (history.size() < 2) return same(quiet_step(TrackStep::Kind::first_record, m, "首次记录 " + m.now + "，等待下次对比"));

  const std::int64_t interval = compare_interval > 0 ? compare_interval : kDefaultInterval;
  const __int128 now_minute = exact_minutes(m.now);
  if (window == VolumeWindow::fresh)
    measure_fresh(m, bars, exact_minutes(history[history.size() - 2].time), now_minute, interval);
  const Reference ref = find_reference(history, now_minute, interval);
  std::vector<TrackStep> steps;
  steps.reserve(sets.size());
  for (const TrackThresholds& t : sets) steps.push_back(compare(m, ref, t));
  return steps;
}

TrackStep track_step(std::vector<TrackSnapshot>& history, std::span<const api::MinuteBar> bars,
                     std::int64_t compare_interval, VolumeWindow window, const TrackThresholds& thresholds) {
  return std::move(track_steps(history, bars, compare_interval, window, {&thresholds, 1}).front());
}

nlohmann::json detect_track(TrackStore& store, const StockRef& stock, const std::vector<api::MinuteBar>& bars,
                            std::int64_t compare_interval, VolumeWindow window, const TrackThresholds& thresholds) {
  std::vector<TrackSnapshot> history;
  if (bars.size() >= kMinBars) history = store.history(stock.code);
  const TrackStep step = track_step(history, bars, compare_interval, window, thresholds);
  if (step.kind == TrackStep::Kind::first_record || step.kind == TrackStep::Kind::comparison)
    store.store(stock.code, std::move(history));
  return {{"stock", stock_json(stock)}, {"latest", latest_json(step)}};
}

}  // namespace ferrant::engine
