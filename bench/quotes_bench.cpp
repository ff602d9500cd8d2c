// The batch quote of a 100-stock watchlist: the answer's bytes to the records the page receives.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <string>

#include "api/batch_quotes.h"
#include "engine/quote_record.h"
#include "lib/json_text.h"

namespace {

// 100 rows shaped like the service's answer, the 15 fields the request asks for; every tenth stock
// suspended ("-" figures).
std::string batch_answer(int rows) {
  std::string diff;
  for (int i = 0; i < rows; ++i) {
    char row[512];
    const double prev = 10.0 + i * 0.37, price = prev * (1.0 + (i % 21 - 10) * 0.01);
    if (i % 10 == 9)
      std::snprintf(row, sizeof row,
                    R"(%s{"f2":"-","f3":"-","f4":"-","f5":"-","f6":"-","f8":"-","f10":"-","f12":"%06d",)"
                    R"("f14":"股票名称%d","f15":"-","f16":"-","f17":"-","f18":%.2f,"f22":"-","f124":1767580265})",
                    i ? "," : "", 600000 + i, i, prev);
    else
      std::snprintf(row, sizeof row,
                    R"(%s{"f2":%.2f,"f3":%.2f,"f4":%.2f,"f5":%d,"f6":%.1f,"f8":%.2f,"f10":%.2f,"f12":"%06d",)"
                    R"("f14":"股票名称%d","f15":%.2f,"f16":%.2f,"f17":%.2f,"f18":%.2f,"f22":%.2f,"f124":%d})",
                    i ? "," : "", price, (price / prev - 1) * 100, price - prev, 120000 + i * 731, 9.8e8 - i * 1.7e6,
                    0.5 + (i % 40) * 0.05, 0.6 + (i % 13) * 0.1, i % 2 ? 600000 + i : i + 1, i, price * 1.01,
                    price * 0.98, prev * 1.002, prev, (i % 7 - 3) * 0.05, 1767580265 - i);
    diff += row;
  }
  return R"({"rc":0,"rt":11,"svr":182481189,"lt":1,"full":1,"dlmkts":"","data":{"total":)" + std::to_string(rows) +
         R"(,"diff":[)" + diff + "]}}";
}

void BM_BatchQuotes100(benchmark::State& state) {
  const std::string body = batch_answer(100);
  for (auto _ : state) {
    auto rows = ferrant::api::read_batch_quote_answer(body);
    std::vector<ferrant::engine::QuoteRecord> records;
    records.reserve(rows.value().size());
    for (const auto& q : rows.value()) records.push_back(ferrant::engine::make_quote_record(q));
    benchmark::DoNotOptimize(records.data());
    if (records.size() != 100) state.SkipWithError("wrong row count");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_BatchQuotes100)->Unit(benchmark::kMicrosecond);

// The same with the answer's JSON text, as the command hands it to the page.
void BM_BatchQuotes100WithJsonText(benchmark::State& state) {
  const std::string body = batch_answer(100);
  for (auto _ : state) {
    auto rows = ferrant::api::read_batch_quote_answer(body);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& q : rows.value()) out.push_back(ferrant::engine::make_quote_record(q));
    std::string text = ferrant::lib::to_json_text(out);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_BatchQuotes100WithJsonText)->Unit(benchmark::kMicrosecond);

}  // namespace

// For comparison: simdjson's own parse of the same bytes into its document, nothing read.
namespace {
void BM_BareParseBatchQuotes100(benchmark::State& state) {
  const simdjson::padded_string body(batch_answer(100));
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto doc = parser.parse(body);
    if (doc.error()) state.SkipWithError("not JSON");
    benchmark::DoNotOptimize(doc.value_unsafe());
  }
}
BENCHMARK(BM_BareParseBatchQuotes100)->Name("BM_BareParse/BatchQuotes100")->Unit(benchmark::kMicrosecond);
}  // namespace
