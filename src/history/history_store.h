#pragma once
// The lasting alert history: one SQLite database (WAL) in the user's data folder.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/result.h"
#include "engine/outcome.h"
#include "history/alert_row.h"

struct sqlite3;

namespace ferrant::history {

struct HistoryFilter {
  std::string code;                    // "" : every stock
  std::optional<std::int64_t> from_ms;  // detect_at at or after; rows of unknown time then drop out
  std::optional<std::int64_t> to_ms;    // detect_at before
  std::string level;                   // "" : every level
  std::uint64_t offset = 0;
  std::uint64_t limit = 50;            // 0: no limit
  std::string kind{};                  // the level label ("爆量", "封板"); "" : every kind
};

/// One stored alert whose outcome is still being filled in.
struct PendingOutcome {
  std::int64_t id = 0;
  std::string code, day, alert_time, direction;  // day: China date "YYYY-MM-DD"
  std::optional<double> alert_price, move_5, move_15, move_30, move_close;
};

/// The moves of the rows matching a filter, summed up per horizon (rows with that horizon filled).
struct OutcomeTallies {
  std::uint64_t count = 0;  // rows matching the filter
  engine::MoveTally move_5, move_15, move_30, move_close;
};

struct HistoryPage {
  std::uint64_t total = 0;  // rows matching the filter, all pages
  std::vector<AlertRow> rows;  // newest first
};

struct DayCount {
  std::string date;  // China date
  std::uint64_t l1 = 0, l2 = 0, l3 = 0;
};

struct HistoryOptions {
  int busy_timeout_ms = 3000;  // how long a write waits for another writer's lock
  int retry_wait_ms = 500;     // then one more try after this pause
};

/// A row another machine of the same user raised, with the id the sync gave it there.
struct SyncedRow {
  std::string id;
  AlertRow row;
};

struct SyncedImport {
  std::uint64_t stored = 0;
  std::uint64_t duplicates = 0;  // an id imported before, or the same alert already stored
};

class HistoryStore {
 public:
  /// Opens (creating when missing, mode 0600) the database at `path`; a failure names the cause.
  /// A file that is not a database, or a damaged one, is moved aside to `path`.broken and a new
  /// one begins (notice() says so); the same happens when a write finds the file damaged later.
  static api::Result<std::unique_ptr<HistoryStore>> open(const std::string& path, HistoryOptions options = {});
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  /// Stores the row (detect_at 0: `now_ms`); its id and false when the same stock's same key on
  /// the same day is already stored (then nothing changes).
  api::Result<std::pair<std::int64_t, bool>> add(AlertRow row, std::int64_t now_ms);
  api::Result<HistoryPage> query(const HistoryFilter& filter);
  /// Writes the matching rows (no paging) as UTF-8 CSV with a BOM to `path`, replaced whole; how many.
  api::Result<std::uint64_t> export_csv(const HistoryFilter& filter, const std::string& path);
  /// Per China day, oldest first, the last `days` days up to the day of `now_ms`, alerts by level.
  api::Result<std::vector<DayCount>> stock_days(const std::string& code, std::int64_t now_ms, unsigned days);
  /// Imports the page's rows (newest first) once per database: how many were stored, or nullopt
  /// when an import already happened.
  api::Result<std::optional<std::uint64_t>> import_page_rows(const std::vector<AlertRow>& rows);
  /// The alerts of `code` whose outcome is not final, of the China day `day`, or of every day up
  /// to and including it when `up_to` is set; oldest first.
  api::Result<std::vector<PendingOutcome>> pending_outcomes(const std::string& code, const std::string& day,
                                                            bool up_to = false);
  /// Stores an outcome (its figures as given; final: no more fills), stamped `now_ms`.
  api::Result<void> set_outcome(const PendingOutcome& outcome, bool final, std::int64_t now_ms);
  /// Up to `max` stocks (newest alert first) with rows matching `filter` whose outcome is not
  /// final, of a day up to `last_closed_day`, not tried since `tried_before_ms`.
  api::Result<std::vector<std::string>> codes_to_settle(const HistoryFilter& filter, const std::string& last_closed_day,
                                                        std::int64_t tried_before_ms, unsigned max);
  /// Marks the open outcomes of every day before `day` final as they stand: how many.
  api::Result<std::uint64_t> finalize_outcomes_before(const std::string& day, std::int64_t now_ms);
  /// The moves of every row matching the filter (no paging), in one pass.
  api::Result<OutcomeTallies> outcome_tallies(const HistoryFilter& filter);
  /// Stores other machines' rows, each id once ever (a row whose id came before is skipped, also
  /// after the rows were cleared), all in one transaction.
  api::Result<SyncedImport> import_synced_rows(const std::vector<SyncedRow>& rows);
  /// Removes every row: how many.
  api::Result<std::uint64_t> clear();
  /// What the user should be told once (a damaged file set aside), then ""; empty when nothing.
  std::string take_notice();

 private:
  HistoryStore(sqlite3* db, std::string path, HistoryOptions options)
      : db_(db), path_(std::move(path)), options_(options) {}
  api::Result<std::int64_t> insert(const AlertRow& row, std::int64_t now_ms);
  // A write: tried again once after a pause when another writer held the lock; a damaged file is
  // set aside and the write goes to a new one.
  template <class Write>
  auto write(Write&& write_once) -> decltype(write_once());
  bool set_aside_and_start_over();
  sqlite3* db_;
  std::string path_;
  HistoryOptions options_;
  std::string notice_;
  std::mutex mutex_;
};

}  // namespace ferrant::history
