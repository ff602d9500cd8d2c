// Reading cost of the quote answers, from the body's bytes to records, each beside simdjson's own
// parse of the same bytes into its document (BM_BareParse/...), the floor under any reader on it;
// bench/live_path.cpp measures whole commands.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <string>
#include <variant>

#include "api/daily_bars.h"
#include "api/json_read.h"
#include "api/market_list.h"
#include "api/minute_bars.h"

namespace {

// A whole trading day of the minute service for one stock, shaped like the real answer.
std::string minute_day_body() {
  std::string entries;
  double volume = 0, amount = 0, price = 1650.0;
  for (int i = 0; i < 241; ++i) {
    const int minute = i <= 120 ? 570 + i : 780 + (i - 120);
    price += (i % 7 - 3) * 0.35;
    volume += 120 + (i * 37) % 400;
    amount += (120 + (i * 37) % 400) * 100 * price;
    char entry[96];
    std::snprintf(entry, sizeof entry, "%s\"%02d%02d %.2f %.0f %.2f\"", i ? "," : "", minute / 60, minute % 60, price,
                  volume, amount);
    entries += entry;
  }
  return R"({"code":0,"msg":"","data":{"sh600519":{"data":{"data":[)" + entries +
         R"(],"date":"20240517"},"qt":{"sh600519":["1","贵州茅台","600519","1650.00","1648.00","1649.00"]}}}})";
}

std::string market_list_body(int rows) {
  std::string diff;
  for (int i = 0; i < rows; ++i) {
    char row[192];
    std::snprintf(row, sizeof row,
                  R"(%s{"f2":%.2f,"f3":%.2f,"f6":%.1f,"f8":%.2f,"f12":"%06d","f14":"股票名称%d"})", i ? "," : "",
                  10.0 + i * 0.37, (i % 21 - 10) * 0.51, 9.8e9 - i * 1.7e7, 0.5 + (i % 40) * 0.05, 600000 + i, i);
    diff += row;
  }
  return R"({"rc":0,"rt":6,"svr":181669437,"lt":1,"full":1,"dlmkts":"","data":{"total":5301,"diff":[)" + diff + "]}}";
}

// East Money's daily K-line answer of `bars` days, as the service writes it.
std::string east_money_kline_body(int bars) {
  std::string klines;
  double close = 20.0;
  for (int i = 0; i < bars; ++i) {
    const double open = close;
    close *= 0.97 + 0.06 * ((i * 7919) % 100) / 100.0;
    char line[160];
    std::snprintf(line, sizeof line, "%s\"%04d-%02d-%02d,%.2f,%.2f,%.2f,%.2f,%d\"", i ? "," : "", 2022 + i / 250,
                  1 + i / 21 % 12, 1 + i % 28, open, close, std::max(open, close) * 1.01, std::min(open, close) * 0.99,
                  100000 + (i * 7907) % 900000);
    klines += line;
  }
  return R"({"rc":0,"rt":17,"svr":177617930,"lt":1,"full":0,"dlmkts":"","data":{"code":"600519","market":1,)"
         R"("name":"贵州茅台","decimal":2,"dktotal":)" + std::to_string(bars) + R"(,"preKPrice":20.0,"klines":[)" + klines +
         "]}}";
}

// simdjson's parse of the body into its document with a parser kept from run to run, nothing read.
void bare_parse(benchmark::State& state, const std::string& text) {
  const simdjson::padded_string body(text);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto doc = parser.parse(body);
    if (doc.error()) state.SkipWithError("not JSON");
    benchmark::DoNotOptimize(doc.value_unsafe());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(bare_parse, MinuteDay, minute_day_body())->Name("BM_BareParse/MinuteDay")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bare_parse, MarketList500, market_list_body(500))
    ->Name("BM_BareParse/MarketList500")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bare_parse, EastMoneyKline600, east_money_kline_body(600))
    ->Name("BM_BareParse/EastMoneyKline600")
    ->Unit(benchmark::kMicrosecond);

void BM_EastMoneyKline600(benchmark::State& state) {
  const std::string body = east_money_kline_body(600);
  for (auto _ : state) {
    auto doc = ferrant::api::parse_json(body);
    std::vector<ferrant::api::DailyBar> bars = ferrant::api::read_east_money_bars(doc.value());
    benchmark::DoNotOptimize(bars.data());
    if (bars.size() != 600) state.SkipWithError("wrong bar count");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_EastMoneyKline600)->Unit(benchmark::kMicrosecond);

void BM_MinuteDay(benchmark::State& state) {
  const std::string body = minute_day_body();
  for (auto _ : state) {
    auto bars = ferrant::api::read_minute_answer(body, "sh600519");
    benchmark::DoNotOptimize(bars.value().bars.data());
    if (bars.value().bars.size() != 241) state.SkipWithError("wrong bar count");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_MinuteDay)->Unit(benchmark::kMicrosecond);

void BM_MarketList500(benchmark::State& state) {
  const std::string body = market_list_body(500);
  for (auto _ : state) {
    auto rows = ferrant::api::read_market_answer(body);
    benchmark::DoNotOptimize(rows.value().rows.data());
    if (rows.value().rows.size() != 500) state.SkipWithError("wrong row count");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_MarketList500)->Unit(benchmark::kMicrosecond);

}  // namespace

