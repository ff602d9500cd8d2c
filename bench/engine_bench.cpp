// The analysis engine's computations without any network: one day's score, the whole
// single-stock analysis over a year of bars, and one detector step over a full trading day.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "engine/backtest.h"
#include "engine/daily_chart.h"
#include "engine/minute_chart.h"
#include "engine/surge.h"
#include "engine/track.h"
#include "api/json_writer.h"
#include "lib/json_text.h"

namespace {

using ferrant::api::DailyBar;
using ferrant::api::MinuteBar;
namespace engine = ferrant::engine;

std::vector<DailyBar> year_of_bars(std::size_t n) {
  std::vector<DailyBar> bars;
  std::uint64_t state = 42;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  double close = 20;
  for (std::size_t i = 0; i < n; ++i) {
    const double open = close;
    close *= 0.97 + 0.065 * next();
    bars.push_back({"2024-01-" + std::to_string(i), open, std::max(open, close) * 1.01, std::min(open, close) * 0.99,
                    close, 1000 * (0.5 + 2 * next() * next())});
  }
  return bars;
}

std::vector<MinuteBar> trading_day(std::size_t n) {
  std::vector<MinuteBar> bars;
  for (std::size_t i = 0; i < n; ++i) {
    char time[8];
    std::snprintf(time, sizeof time, "%02zu:%02zu", 9 + (30 + i) / 60, (30 + i) % 60);
    bars.push_back({time, 10 + 0.01 * static_cast<double>(i % 37), 100 + static_cast<double>(i % 13), 1e5});
  }
  return bars;
}

void BM_EvaluateDay(benchmark::State& state) {
  const auto bars = year_of_bars(260);
  const engine::SurgeParams params;
  for (auto _ : state) benchmark::DoNotOptimize(engine::evaluate_day(bars, bars.size() - 1, params));
}
BENCHMARK(BM_EvaluateDay);

// analyze_stock's work after the fetch: the backtest and the result record.
void BM_AnalyzeStock260(benchmark::State& state) {
  const auto bars = year_of_bars(260);
  const engine::SurgeParams params;
  for (auto _ : state) benchmark::DoNotOptimize(engine::analyze_bars({"600519", "600519"}, bars, params, 10));
}
BENCHMARK(BM_AnalyzeStock260)->Unit(benchmark::kMicrosecond);

// The same, then written as the command's JSON text.
void BM_AnalyzeStock260WithJsonText(benchmark::State& state) {
  const auto bars = year_of_bars(260);
  const engine::SurgeParams params;
  for (auto _ : state) {
    engine::AnalysisResult r = engine::analyze_bars({"600519", "600519"}, bars, params, 10);
    benchmark::DoNotOptimize(ferrant::lib::to_json_text(nlohmann::ordered_json(r)));
  }
}
BENCHMARK(BM_AnalyzeStock260WithJsonText)->Unit(benchmark::kMicrosecond);

// get_daily_chart's work after the fetch: the backtest over 600 bars laid out for the chart, and
// then as the command's JSON text.
void BM_DailyChart600(benchmark::State& state) {
  const auto bars = year_of_bars(600);
  const engine::SurgeParams params;
  for (auto _ : state) benchmark::DoNotOptimize(engine::build_daily_chart(bars, params));
}
BENCHMARK(BM_DailyChart600)->Unit(benchmark::kMicrosecond);

// The command's whole work after the fetch: computation and JSON text, written as it goes.
void BM_DailyChart600WithJsonText(benchmark::State& state) {
  const auto bars = year_of_bars(600);
  const engine::SurgeParams params;
  for (auto _ : state) {
    std::string text;
    ferrant::api::JsonWriter w(text);
    engine::write_json(w, engine::build_daily_chart(bars, params));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_DailyChart600WithJsonText)->Unit(benchmark::kMicrosecond);

// The same through a document first, as the text was written before.
void BM_DailyChart600WithJsonTextFromDocument(benchmark::State& state) {
  const auto bars = year_of_bars(600);
  const engine::SurgeParams params;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ferrant::lib::to_json_text(nlohmann::ordered_json(engine::build_daily_chart(bars, params))));
  }
}
BENCHMARK(BM_DailyChart600WithJsonTextFromDocument)->Unit(benchmark::kMicrosecond);

// get_minute_chart's work after the fetch: a whole day of minutes as the chart's JSON text.
void BM_MinuteChart240WithJsonText(benchmark::State& state) {
  const auto bars = trading_day(240);
  for (auto _ : state) {
    std::string text;
    ferrant::api::JsonWriter w(text);
    engine::write_json(w, engine::build_minute_chart("600519", bars, "2024-05-17", 10.0));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_MinuteChart240WithJsonText)->Unit(benchmark::kMicrosecond);

void BM_MinuteChart240WithJsonTextFromDocument(benchmark::State& state) {
  const auto bars = trading_day(240);
  for (auto _ : state) {
    engine::MinuteChart chart = engine::build_minute_chart("600519", bars, "2024-05-17", 10.0);
    benchmark::DoNotOptimize(ferrant::lib::to_json_text(nlohmann::ordered_json(chart)));
  }
}
BENCHMARK(BM_MinuteChart240WithJsonTextFromDocument)->Unit(benchmark::kMicrosecond);

// One comparison step over 240 minutes against a full history of 120 snapshots.
void BM_DetectTrack240(benchmark::State& state) {
  auto bars = trading_day(240);
  engine::TrackStore store;
  const engine::StockRef stock{"600519", "600519"};
  for (int i = 0; i < 130; ++i) {
    bars.back().price = 10 + 0.001 * i;
    engine::detect_track(store, stock, bars, 30);
  }
  int step = 0;
  for (auto _ : state) {
    bars.back().price = 10 + 0.001 * (step++ % 1000);  // always new data
    benchmark::DoNotOptimize(engine::detect_track(store, stock, bars, 30));
  }
}
BENCHMARK(BM_DetectTrack240)->Unit(benchmark::kMicrosecond);

}  // namespace

