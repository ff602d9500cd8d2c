// The lasting alert history at 200,000 rows: one stock's alerts since a date, as the page asks,
// and the statistics of how they fared (alert_outcomes without its settling).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/outcome.h"
#include "history/history_store.h"

namespace {

using ferrant::history::AlertRow;
using ferrant::history::HistoryFilter;
using ferrant::history::HistoryStore;

constexpr int kStocks = 500;
constexpr int kRowsPerStock = 400;          // 200,000 rows in all
constexpr std::int64_t kStart = 1735693200000;  // 2025-01-01 09:00 China time
constexpr std::int64_t kStepMs = 157'680;       // the rows spread over one year

class HistoryFixture {
 public:
  HistoryFixture() {
    char pattern[] = "/tmp/ferrant-bench-XXXXXX";
    dir_ = mkdtemp(pattern);
    store_ = std::move(HistoryStore::open(dir_ + "/history.db")).value();
    std::vector<AlertRow> rows;
    rows.reserve(kStocks * kRowsPerStock);
    for (int i = kStocks * kRowsPerStock - 1; i >= 0; --i) {  // newest first, as imported rows come
      AlertRow r;
      r.code = std::to_string(600000 + i % kStocks);
      r.name = "股票" + r.code;
      r.detect_at = kStart + static_cast<std::int64_t>(i) * kStepMs;
      r.alert_time = "10:32";
      r.level = i % 5 == 0 ? "L3" : i % 2 ? "L2" : "L1";
      r.level_label = "放量";
      r.score = 50 + i % 40;
      r.vol_ratio = 2 + (i % 30) * 0.1;
      r.reasons = "量比放大 | 价格上攻";
      r.key = std::to_string(i);
      rows.push_back(std::move(r));
    }
    if (!store_->import_page_rows(rows)) std::abort();
    // Every row with its moves, as a year of scans would have left them (the close of every tenth
    // missing).
    sqlite3* db = nullptr;
    if (sqlite3_open((dir_ + "/history.db").c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "UPDATE alerts SET alert_price = 10, move_5 = (id % 7) * 0.3 - 0.9, move_15 = (id % 11) * 0.2 - 1, "
                         "move_30 = (id % 13) * 0.25 - 1.5, move_close = CASE WHEN id % 10 = 0 THEN NULL ELSE (id % 17) * 0.3 - 2 END, "
                         "outcome_at = detect_at, outcome_final = 1", nullptr, nullptr, nullptr) != SQLITE_OK)
      std::abort();
    sqlite3_close(db);
  }
  ~HistoryFixture() {
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  HistoryStore& store() { return *store_; }

 private:
  std::string dir_;
  std::unique_ptr<HistoryStore> store_;
};

HistoryFixture& fixture() {
  static HistoryFixture f;
  return f;
}

// One stock since a date N days before the newest row: the first page of 50 and the total.
void BM_HistoryOneStockSinceDate(benchmark::State& state) {
  HistoryStore& store = fixture().store();
  HistoryFilter f;
  f.from_ms = kStart + static_cast<std::int64_t>(kStocks) * kRowsPerStock * kStepMs - state.range(0) * 86'400'000LL;
  std::uint64_t found = 0;
  int stock = 0;
  for (auto _ : state) {
    f.code = std::to_string(600000 + (stock++ % kStocks));
    auto page = store.query(f);
    found += page.value().total;
    benchmark::DoNotOptimize(page);
  }
  state.counters["rows_per_query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HistoryOneStockSinceDate)->Arg(30)->Arg(365)->Unit(benchmark::kMicrosecond);

// The per-stock 30-day view (alerts per day by level).
void BM_HistoryStockThirtyDays(benchmark::State& state) {
  HistoryStore& store = fixture().store();
  const std::int64_t now = kStart + static_cast<std::int64_t>(kStocks) * kRowsPerStock * kStepMs;
  int stock = 0;
  for (auto _ : state) {
    auto days = store.stock_days(std::to_string(600000 + (stock++ % kStocks)), now, 30);
    benchmark::DoNotOptimize(days);
  }
}
BENCHMARK(BM_HistoryStockThirtyDays)->Unit(benchmark::kMicrosecond);

// How the alerts fared: the filter's rows summed up per horizon and the four horizons' statistics.
// Arg 0: every row (the history view without a filter); 1: one stock (the detail panel).
void BM_AlertOutcomes(benchmark::State& state) {
  HistoryStore& store = fixture().store();
  HistoryFilter f;
  f.limit = 0;
  int stock = 0;
  std::uint64_t rows = 0;
  for (auto _ : state) {
    if (state.range(0) == 1) f.code = std::to_string(600000 + (stock++ % kStocks));
    auto tallies = store.outcome_tallies(f);
    const auto& m = tallies.value();
    for (const auto* tally : {&m.move_5, &m.move_15, &m.move_30, &m.move_close})
      benchmark::DoNotOptimize(ferrant::engine::horizon_stats(*tally));
    rows += m.count;
  }
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AlertOutcomes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
