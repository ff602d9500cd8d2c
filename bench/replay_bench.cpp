// The sensitivity replay after the minutes are in hand: 50 stocks × 240 minutes × the three
// presets, each stock scanned at every minute as the monitor does at its default 60 s. The goal
// is 50 ms for the whole answer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "engine/replay.h"
#include "lib/commands/replay_sensitivity.h"
#include "lib/json_text.h"

namespace {

using ferrant::api::MinuteBar;
namespace engine = ferrant::engine;
namespace lib = ferrant::lib;

// A session of 240 minutes (lunch left out) with the opening auction, a rush that fades, quiet
// noise and, for every third stock, a heavy minute and a run of the price.
std::vector<MinuteBar> session(std::size_t stock) {
  std::vector<MinuteBar> bars;
  std::uint64_t state = 17 + stock;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  double price = 10 + static_cast<double>(stock % 40);
  for (int i = 0; i < 240; ++i) {
    const int minute = i <= 120 ? 570 + i : 780 + i - 120;
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", minute / 60, minute % 60);
    double volume = (i == 0 ? 5.0 : 0.9 + 2.2 * std::exp(-(i - 1) / 7.0)) * 100 * (0.75 + 0.5 * next());
    price *= 1 + (next() - 0.5) * 0.002;
    if (stock % 3 == 0 && i >= 60 + static_cast<int>(stock) && i < 66 + static_cast<int>(stock)) volume *= 10, price *= 1.01;
    bars.push_back({time, std::round(price * 100) / 100, std::round(volume), volume * price * 100});
  }
  return bars;
}

lib::ReplayArgs replay_args(std::size_t stocks) {
  nlohmann::json codes = nlohmann::json::array();
  for (std::size_t i = 0; i < stocks; ++i) codes.push_back(std::to_string(600000 + i));
  return lib::decode_replay_sensitivity_args({{"codes", codes}, {"compareInterval", 30}});
}

// The detector and the episode rule alone.
void BM_ReplayDay50x240x3(benchmark::State& state) {
  std::vector<std::vector<MinuteBar>> days;
  for (std::size_t i = 0; i < 50; ++i) days.push_back(session(i));
  const engine::TrackThresholds sets[] = {*engine::track_preset("loose"), *engine::track_preset("balanced"),
                                          *engine::track_preset("strict")};
  std::size_t alerts = 0;
  for (auto _ : state) {
    alerts = 0;
    for (const auto& day : days)
      for (const auto& list : engine::replay_day(day, 1, 30, engine::VolumeWindow::fresh, sets, {})) alerts += list.size();
    benchmark::DoNotOptimize(alerts);
  }
  state.counters["alerts"] = static_cast<double>(alerts);
}
BENCHMARK(BM_ReplayDay50x240x3)->Unit(benchmark::kMillisecond);

// The command's whole answer after its requests, JSON text included.
void BM_ReplaySensitivity50x240x3(benchmark::State& state) {
  const lib::ReplayArgs args = replay_args(50);
  std::vector<ferrant::api::Result<std::vector<MinuteBar>>> days;
  for (std::size_t i = 0; i < 50; ++i) days.emplace_back(session(i));
  for (auto _ : state) benchmark::DoNotOptimize(lib::to_json_text(lib::replay_answer(args, days)));
}
BENCHMARK(BM_ReplaySensitivity50x240x3)->Unit(benchmark::kMillisecond);

}  // namespace
