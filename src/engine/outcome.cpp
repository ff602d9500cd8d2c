/*
 * Measures how a price moved after an alert and condenses many such moves into rates. Clock texts
 * are first turned into traded minutes from 0 to 240, so the alert, its horizons and the bars
 * compare on one scale without the lunch gap. Each horizon then looks up its price in the same
 * bars, and its move is taken relative to the alert's price. Nothing is kept between calls.
 */
#include "engine/outcome.h"

#include <charconv>
#include <cmath>

namespace ferrant::engine {

namespace {

constexpr int kClose = 240;

// Half away from zero; a negative zero reads as 0.
double round_to(double v, double scale) { return std::round(v * scale) / scale + 0.0; }

// A minus sign parses too, so the caller has to check the range.
std::optional<int> read_int(std::string_view text) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

bool usable(double price) { return std::isfinite(price) && price > 0; }

// The last usable price at or before minute `at`, and the one before that minute began.
struct PriceAt {
  std::optional<double> at, before;
};

// Later bars overwrite earlier ones, so the bars must come in time order. A bar with an unusable
// price is skipped, which carries the previous price forward.
PriceAt price_at(std::span<const api::MinuteBar> bars, int at) {
  PriceAt p;
  for (const api::MinuteBar& b : bars) {
    auto m = session_minute(b.time);
    if (!m || !usable(b.price)) continue;
    if (*m < at) p.before = b.price;
    if (*m <= at) p.at = b.price;
  }
  return p;
}

}  // namespace

std::optional<int> session_minute(std::string_view time) {
  const auto colon = time.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view minutes = time.substr(colon + 1);
  minutes = minutes.substr(0, minutes.find(':'));
  auto h = read_int(time.substr(0, colon));
  auto m = read_int(minutes);
  if (!h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59) return std::nullopt;
  const int of_day = *h * 60 + *m;
  // 10:32 is minute 632 of the day and gives 632 - 570 = 62; 14:00 is 840 and gives 840 - 780 +
  // 120 = 180.
  if (of_day <= 690) return std::max(0, of_day - 570);
  if (of_day <= 780) return 120;
  return std::min(kClose, of_day - 780 + 120);
}

AlertOutcome alert_outcome(std::span<const api::MinuteBar> bars, std::string_view alert_time,
                           std::string_view direction) {
  AlertOutcome out;
  int newest = -1;
  for (const api::MinuteBar& b : bars)
    if (auto m = session_minute(b.time)) newest = std::max(newest, *m);
  out.final = newest >= kClose;
  const auto start = session_minute(alert_time);
  if (!start || newest < *start) return out;
  const PriceAt base = price_at(bars, *start);
  if (!base.at) return out;
  const double p0 = *base.at;
  double sign = 1;
  if (direction == "DOWN") sign = -1;
  else if (direction != "UP" && base.before && p0 < *base.before) sign = -1;
  out.alert_price = p0;
  // A fall from 10.00 to 9.80 after a DOWN alert gives -1 * -0.20 / 10.00 * 100 = +2. An alert at
  // minute 230 has no 15-minute move, as 245 lies past the close.
  auto move_to = [&](int at) -> std::optional<double> {
    if (at > kClose || newest < at) return std::nullopt;
    auto p = price_at(bars, at).at;
    if (!p) return std::nullopt;
    return round_to(sign * (*p - p0) / p0 * 100, 100);
  };
  out.move_5 = move_to(*start + 5);
  out.move_15 = move_to(*start + 15);
  out.move_30 = move_to(*start + 30);
  if (out.final) out.move_close = move_to(kClose);
  return out;
}

HorizonStats horizon_stats(const MoveTally& tally) {
  HorizonStats s;
  s.samples = tally.samples;
  s.hits = tally.hits;
  if (s.samples < kMinOutcomeSamples) return s;
  const double n = static_cast<double>(s.samples);
  s.hit_rate = round_to(static_cast<double>(s.hits) / n * 100, 10);
  s.mean_move = round_to(tally.sum / n, 100);
  return s;
}

HorizonStats horizon_stats(std::span<const double> moves) {
  MoveTally t;
  for (double m : moves) {
    // One NaN would turn the whole sum, and so the mean, into NaN.
    if (!std::isfinite(m)) continue;
    ++t.samples;
    if (m > 0) ++t.hits;
    t.sum += m;
  }
  return horizon_stats(t);
}

}  // namespace ferrant::engine
