#include "engine/daily_chart.h"

#include <cmath>
#include <limits>

#include "api/or_null.h"
#include "engine/backtest.h"

namespace ferrant::engine {

namespace {

ForwardReturn forward_return(const std::vector<api::DailyBar>& bars, const std::vector<ChartSignal>& signals,
                             std::uint64_t days) {
  ForwardReturn r;
  r.days = days;
  double sum = 0;
  for (const ChartSignal& s : signals) {
    const std::uint64_t later = s.index + days;
    if (later >= bars.size()) continue;
    const double base = bars[s.index].close;
    if (!(base > 0) || !std::isfinite(base) || !std::isfinite(bars[later].close)) continue;
    sum += (bars[later].close - base) / base * 100.0;
    ++r.samples;
  }
  if (r.samples > 0) r.mean_pct = round_places(sum / static_cast<double>(r.samples), 2);
  return r;
}

}  // namespace

DailyChart build_daily_chart(std::vector<api::DailyBar> bars, const SurgeParams& params) {
  DailyChart chart;
  chart.bars = std::move(bars);
  // analyze_bars gives the summary exactly as analyze_stock reports it and, asked for every
  // signal, all of them newest first.
  AnalysisResult analysis =
      analyze_bars(StockRef{}, chart.bars, params, std::numeric_limits<std::uint64_t>::max());
  chart.summary = analysis.summary;

  // Signals come in bar order, each on a bar with its date: walking the bars once finds each one's.
  std::size_t next = 0;
  chart.signals.reserve(analysis.recent.size());
  for (auto it = analysis.recent.rbegin(); it != analysis.recent.rend(); ++it) {
    while (next < chart.bars.size() && chart.bars[next].date != it->date) ++next;
    if (next == chart.bars.size()) break;  // cannot happen: every signal is one of the bars
    chart.signals.push_back({next, std::move(*it)});
    ++next;
  }
  for (std::uint64_t days : kReturnDays) chart.returns.push_back(forward_return(chart.bars, chart.signals, days));
  return chart;
}

void to_json(nlohmann::ordered_json& out, const ChartSignal& r) {
  to_json(out, r.signal);
  out["index"] = r.index;
}

void to_json(nlohmann::ordered_json& out, const ForwardReturn& r) {
  out = nlohmann::ordered_json::object();
  out["days"] = r.days;
  out["samples"] = r.samples;
  out["mean_pct"] = api::or_null(r.mean_pct);
}

void to_json(nlohmann::ordered_json& out, const DailyChart& r) {
  out = nlohmann::ordered_json::object();
  // 600 bars and their signals are the largest answer the page gets: objects are sized up front.
  nlohmann::ordered_json& bars = out["bars"] = nlohmann::ordered_json::array();
  bars.get_ref<nlohmann::ordered_json::array_t&>().reserve(r.bars.size());
  for (const api::DailyBar& b : r.bars) {
    nlohmann::ordered_json& bar = bars.emplace_back(nlohmann::ordered_json::object());
    bar.get_ref<nlohmann::ordered_json::object_t&>().reserve(6);
    bar["date"] = b.date;
    bar["open"] = b.open;
    bar["close"] = b.close;
    bar["high"] = b.high;
    bar["low"] = b.low;
    bar["volume"] = b.volume;
  }
  nlohmann::ordered_json& signals = out["signals"] = nlohmann::ordered_json::array();
  signals.get_ref<nlohmann::ordered_json::array_t&>().reserve(r.signals.size());
  for (const ChartSignal& s : r.signals) signals.push_back(s);
  out["summary"] = r.summary;
  out["returns"] = nlohmann::ordered_json::array();
  for (const ForwardReturn& f : r.returns) out["returns"].push_back(f);
}

void write_json(api::JsonWriter& w, const DailyChart& r) {
  // About 110 bytes a bar and 250 a signal with its reasons.
  w.reserve(128 * r.bars.size() + 320 * r.signals.size() + 512);
  w.begin_object();
  w.key("bars").begin_array();
  for (const api::DailyBar& b : r.bars) {
    w.begin_object();
    w.key("date").text(b.date);
    w.key("open").number(b.open);
    w.key("close").number(b.close);
    w.key("high").number(b.high);
    w.key("low").number(b.low);
    w.key("volume").number(b.volume);
    w.end_object();
  }
  w.end_array();
  w.key("signals").begin_array();
  for (const ChartSignal& s : r.signals) {
    w.begin_object();
    write_json_members(w, s.signal);
    w.key("index").unsigned_integer(s.index);
    w.end_object();
  }
  w.end_array();
  w.key("summary");
  write_json(w, r.summary);
  w.key("returns").begin_array();
  for (const ForwardReturn& f : r.returns) {
    w.begin_object();
    w.key("days").unsigned_integer(f.days);
    w.key("samples").unsigned_integer(f.samples);
    w.key("mean_pct").number_or_null(f.mean_pct);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

}  // namespace ferrant::engine
