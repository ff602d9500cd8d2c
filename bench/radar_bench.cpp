// One market-radar cycle without the network: the four sorted answers of 100 rows read into rows,
// merged, graded, ranked and written as the command's JSON.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>

#include "api/batch_quotes.h"
#include "api/json_writer.h"
#include "engine/radar.h"
#include "lib/json_text.h"

namespace {

using Lists = std::array<std::vector<ferrant::api::BatchQuote>, ferrant::engine::kRadarLists>;

// 100 rows shaped like the service's answer; list k starts at code 600000 + 60 k, so neighbouring
// lists share 40 stocks, as the real lists overlap.
std::string movers_body(int list) {
  std::string diff;
  for (int i = 0; i < 100; ++i) {
    const int n = list * 60 + i;
    char row[320];
    std::snprintf(row, sizeof row,
                  R"(%s{"f2":%.2f,"f3":%.2f,"f6":%.1f,"f8":%.2f,"f10":%.2f,"f11":%.2f,"f12":"%06d","f14":"股票名称%d",)"
                  R"("f18":%.2f,"f22":%.2f,"f124":%d,"f297":20260105})",
                  i ? "," : "", 10.0 + n * 0.37, (n % 21 - 10) * 0.51, 9.8e9 - n * 1.7e7, 0.5 + (n % 40) * 0.1,
                  0.8 + (n % 60) * 0.1, (n % 9 - 4) * 0.4, 600000 + n, n, 9.9 + n * 0.37, (n % 11 - 5) * 0.4,
                  1767580265 + n % 3);
    diff += row;
  }
  return R"({"rc":0,"rt":6,"svr":181669437,"lt":1,"full":1,"dlmkts":"","data":{"total":5412,"diff":[)" + diff + "]}}";
}

std::array<std::string, 4> bodies() { return {movers_body(0), movers_body(1), movers_body(2), movers_body(3)}; }

Lists read_all(const std::array<std::string, 4>& bodies) {
  Lists lists;
  for (std::size_t i = 0; i < lists.size(); ++i) lists[i] = std::move(ferrant::api::read_batch_quote_answer(bodies[i]).value());
  return lists;
}

void BM_RadarRead400(benchmark::State& state) {
  const auto answers = bodies();
  for (auto _ : state) {
    Lists lists = read_all(answers);
    benchmark::DoNotOptimize(lists[3].data());
  }
}
BENCHMARK(BM_RadarRead400)->Unit(benchmark::kMicrosecond);

void BM_RadarGrade400(benchmark::State& state) {
  const Lists lists = read_all(bodies());
  const auto levels = ferrant::engine::radar_levels("balanced");
  for (auto _ : state) {
    auto radar = ferrant::engine::build_radar(lists, levels);
    benchmark::DoNotOptimize(radar.rows.data());
    if (radar.rows.size() != 280) state.SkipWithError("wrong merged row count");
  }
}
BENCHMARK(BM_RadarGrade400)->Unit(benchmark::kMicrosecond);

// The whole cycle after the network: read, merge, grade, rank and the JSON text the page receives.
void BM_RadarCycle400(benchmark::State& state) {
  const auto answers = bodies();
  const auto levels = ferrant::engine::radar_levels("balanced");
  for (auto _ : state) {
    auto radar = ferrant::engine::build_radar(read_all(answers), levels);
    std::string text;
    ferrant::api::JsonWriter w(text);
    ferrant::engine::write_json(w, radar);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_RadarCycle400)->Unit(benchmark::kMicrosecond);

// The same with the text through a document first, as it was written before.
void BM_RadarCycle400FromDocument(benchmark::State& state) {
  const auto answers = bodies();
  const auto levels = ferrant::engine::radar_levels("balanced");
  for (auto _ : state) {
    auto radar = ferrant::engine::build_radar(read_all(answers), levels);
    std::string text = ferrant::lib::to_json_text(nlohmann::ordered_json(radar));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_RadarCycle400FromDocument)->Unit(benchmark::kMicrosecond);

}  // namespace
