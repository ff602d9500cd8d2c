#include "engine/minute_chart.h"

#include <cmath>

#include "api/or_null.h"
#include "engine/surge.h"

namespace ferrant::engine {

namespace {

constexpr int kSessionClose = 15 * 60;
constexpr double kSharesPerLot = 100.0;

bool digit(char c) { return c >= '0' && c <= '9'; }

// How many shares one unit of the service's volume holds: 100 when it counts lots (the Tencent
// minute service for A-shares), 1 when it counts shares. The day's turnover over its volume is
// the average price per unit; whichever reading lies nearer the traded price is the service's.
double shares_per_unit(const std::vector<api::MinuteBar>& bars) {
  double amount = 0;
  double volume = 0;
  double price = 0;
  for (const api::MinuteBar& b : bars) {
    if (!(b.amount > 0) || !(b.volume > 0)) continue;
    amount += b.amount;
    volume += b.volume;
    if (b.price > 0) price = b.price;
  }
  if (!(amount > 0) || !(volume > 0) || !(price > 0)) return kSharesPerLot;
  const double per_lot = std::fabs(std::log(amount / (volume * kSharesPerLot) / price));
  const double per_share = std::fabs(std::log(amount / volume / price));
  return per_share < per_lot ? 1.0 : kSharesPerLot;
}

}  // namespace

int minute_of_day(std::string_view time) {
  if (time.size() != 5 || time[2] != ':' || !digit(time[0]) || !digit(time[1]) || !digit(time[3]) ||
      !digit(time[4]))
    return -1;
  const int hours = (time[0] - '0') * 10 + (time[1] - '0');
  const int minutes = (time[3] - '0') * 10 + (time[4] - '0');
  if (hours > 23 || minutes > 59) return -1;
  return hours * 60 + minutes;
}

std::string chart_date(std::string_view service_date) {
  if (service_date.size() != 8) return std::string(service_date);
  for (char c : service_date)
    if (!digit(c)) return std::string(service_date);
  std::string date(service_date.substr(0, 4));
  date.append("-").append(service_date.substr(4, 2)).append("-").append(service_date.substr(6, 2));
  return date;
}

MinuteChart build_minute_chart(std::string code, const std::vector<api::MinuteBar>& bars, std::string date,
                               double prev_close) {
  MinuteChart chart;
  chart.code = std::move(code);
  chart.date = std::move(date);
  if (std::isfinite(prev_close) && prev_close > 0) chart.prev_close = prev_close;

  std::vector<api::MinuteBar> session;
  session.reserve(bars.size());
  for (const api::MinuteBar& b : bars) {
    const int minute = minute_of_day(b.time);
    if (minute >= 0 && minute <= kSessionClose) session.push_back(b);
  }

  const double unit = shares_per_unit(session);
  double amount = 0;
  double shares = 0;
  chart.minutes.reserve(session.size());
  for (const api::MinuteBar& b : session) {
    ChartMinute m;
    m.time = b.time;
    m.price = b.price;
    m.volume = b.volume * unit / kSharesPerLot;
    m.amount = b.amount;
    // A minute whose turnover is unknown (the service's older three-figure entries) would drag the
    // average down: it counts in neither sum.
    if (b.amount > 0) {
      amount += b.amount;
      shares += b.volume * unit;
    }
    if (amount > 0 && shares > 0) m.avg_price = round_places(amount / shares, 3);
    chart.minutes.push_back(std::move(m));
  }
  return chart;
}

void to_json(nlohmann::ordered_json& out, const ChartMinute& r) {
  out = nlohmann::ordered_json::object();
  out["time"] = r.time;
  out["price"] = r.price;
  out["avg_price"] = api::or_null(r.avg_price);
  out["volume"] = r.volume;
  out["amount"] = r.amount;
}

void to_json(nlohmann::ordered_json& out, const MinuteChart& r) {
  out = nlohmann::ordered_json::object();
  out["code"] = r.code;
  out["date"] = r.date;
  out["prev_close"] = api::or_null(r.prev_close);
  out["minutes"] = nlohmann::ordered_json::array();
  for (const ChartMinute& m : r.minutes) out["minutes"].push_back(m);
}

void write_json(api::JsonWriter& w, const MinuteChart& r) {
  w.reserve(96 * r.minutes.size() + 128);  // about 80 bytes a minute
  w.begin_object();
  w.key("code").text(r.code);
  w.key("date").text(r.date);
  w.key("prev_close").number_or_null(r.prev_close);
  w.key("minutes").begin_array();
  for (const ChartMinute& m : r.minutes) {
    w.begin_object();
    w.key("time").text(m.time);
    w.key("price").number(m.price);
    w.key("avg_price").number_or_null(m.avg_price);
    w.key("volume").number(m.volume);
    w.key("amount").number(m.amount);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

}  // namespace ferrant::engine
