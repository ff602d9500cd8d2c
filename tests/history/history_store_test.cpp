/*
 * Runs the history store on real SQLite files, each test in a temporary folder of its own. Rows
 * come from one helper and go in through add or import_page_rows, then are read back through
 * queries, daily counts, outcome tallies or a CSV export. Some tests open a second, raw SQLite
 * connection to look at the file, hold a lock or write an old schema. Times are offsets from
 * kJan5, a China midnight, so the expected days can be worked out by hand.
 */
#include "history/history_store.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace ferrant::history {
namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kJan5 = 1767542400000;  // 2026-01-05 00:00 China time

// Without a key given, the row gets one made of code and time, so rows of different times are not
// taken for the same alert. Only L3 is labelled 爆量, yet the reasons of every row contain 放量; the
// test of the kind filter depends on that difference.
AlertRow row(std::string code, std::string level, std::int64_t at, std::string key = "") {
  AlertRow r;
  r.code = std::move(code);
  r.name = "股票" + r.code;
  r.level = std::move(level);
  r.level_label = r.level == "L3" ? "爆量" : "放量";
  r.alert_time = "10:32";
  r.detect_at = at;
  r.score = 60;
  r.vol_ratio = 3.25;
  r.reasons = "量比 3.2 | 放量";
  r.key = key.empty() ? r.code + "-" + std::to_string(at) : key;
  return r;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. On failure the caller
// gets null, so a test should assert the pointer before using it.
std::unique_ptr<HistoryStore> open_at(const std::filesystem::path& path) {
  auto store = HistoryStore::open(path.string());
  EXPECT_TRUE(store) << store.error();
  return store ? std::move(store).value() : nullptr;
}

TEST(HistoryStore, QueriesByStockDatesAndLevelNewestFirstInPages) {
  testing::TempDir dir;
  auto store = open_at(dir / "history.db");
  ASSERT_TRUE(store);
  // Each day gets one alert per stock, at 10:00:00 for 600519 and at 10:16:40 for 000001, which
  // makes 20 rows.
  for (int d = 0; d < 10; ++d) {
    ASSERT_TRUE(store->add(row("600519", d % 2 ? "L3" : "L1", kJan5 + d * kDay + 36'000'000), 0));
    ASSERT_TRUE(store->add(row("000001", "L2", kJan5 + d * kDay + 37'000'000), 0));
  }
  HistoryFilter f;
  f.code = "600519";
  f.from_ms = kJan5 + 5 * kDay;
  f.limit = 3;
  HistoryPage page = store->query(f).value();
  // Days 5 to 9 match, so the total is 5 although the limit lets only 3 rows through; offset 3
  // then yields the remaining 2.
  EXPECT_EQ(page.total, 5u);
  ASSERT_EQ(page.rows.size(), 3u);
  EXPECT_EQ(page.rows[0].detect_at, kJan5 + 9 * kDay + 36'000'000);
  EXPECT_GT(page.rows[0].detect_at, page.rows[1].detect_at);
  f.offset = 3;
  EXPECT_EQ(store->query(f).value().rows.size(), 2u);

  HistoryFilter range;
  range.from_ms = kJan5 + 2 * kDay;
  // The range ends at the start of day 4, before that day's alert, so only days 2 and 3 count.
  range.to_ms = kJan5 + 4 * kDay;
  range.level = "L2";
  range.limit = 0;
  page = store->query(range).value();
  EXPECT_EQ(page.total, 2u);
  for (const auto& r : page.rows) EXPECT_EQ(r.code, "000001");

  HistoryFilter everything;
  EXPECT_EQ(store->query(everything).value().total, 20u);
  EXPECT_EQ(store->query(everything).value().rows.size(), 20u);
}

TEST(HistoryStore, TheSameAlertIsStoredOnce) {
  testing::TempDir dir;
  auto store = open_at(dir / "h.db");
  auto first = store->add(row("600519", "L2", kJan5 + 1000, "10:32-60-L2"), 0).value();
  EXPECT_TRUE(first.second);
  // Four seconds later but with the same stock, day and key: nothing is inserted, and the id of
  // the stored row comes back with false.
  auto again = store->add(row("600519", "L2", kJan5 + 5000, "10:32-60-L2"), 0).value();
  EXPECT_FALSE(again.second);
  EXPECT_EQ(again.first, first.first);
  // The same key on another day, or for another stock, is another alert.
  EXPECT_TRUE(store->add(row("600519", "L2", kJan5 + kDay, "10:32-60-L2"), 0).value().second);
  EXPECT_TRUE(store->add(row("000001", "L2", kJan5 + 1000, "10:32-60-L2"), 0).value().second);
  // No time given: the store's clock stands in.
  AlertRow undated = row("600000", "L1", 0, "k");
  auto id = store->add(undated, kJan5 + 42).value().first;
  HistoryFilter f;
  f.code = "600000";
  AlertRow back = store->query(f).value().rows.at(0);
  EXPECT_EQ(back.id, id);
  EXPECT_EQ(back.detect_at, kJan5 + 42);
  // 42 ms past midnight still prints as 00:00:00; the store also fills in the missing time text.
  EXPECT_EQ(back.detect_time, "2026-01-05 00:00:00");
}

TEST(HistoryStore, SurvivesAReopenBeyondTwoHundredRowsInWalMode) {
  testing::TempDir dir;
  const auto path = dir / "history.db";
  {
    // The inner scope closes the first store, so the rows counted below come from the file and not
    // from an open connection.
    auto store = open_at(path);
    for (int i = 0; i < 250; ++i) ASSERT_TRUE(store->add(row("600519", "L1", kJan5 + i * 60'000), 0));
  }
  auto store = open_at(path);
  EXPECT_EQ(store->query(HistoryFilter{}).value().total, 250u);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // WAL mode is recorded in the database file, so a fresh connection reports what the store set.
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  // The statement must be finalized first: sqlite3_close refuses to close a connection that still
  // has one.
  sqlite3_finalize(stmt);
  sqlite3_close(db);

  EXPECT_EQ(store->clear().value(), 250u);
  EXPECT_EQ(store->query(HistoryFilter{}).value().total, 0u);
}

TEST(HistoryStore, AFolderThatCannotHoldTheDatabaseIsAnError) {
  testing::TempDir dir;
  testing::write_file(dir / "file", "x");
  // A regular file stands where the folder should be, which fails for any user, whereas a
  // permission bit would not stop root.
  auto store = HistoryStore::open((dir / "file" / "history.db").string());
  EXPECT_FALSE(store);
  EXPECT_FALSE(store.error().empty());
}

TEST(HistoryStore, ADamagedFileIsSetAsideAndAlertsGoOnInANewOne) {
  testing::TempDir dir;
  const std::filesystem::path path = dir / "history.db";
  const std::string garbage(4096, 'x');
  {
    // The stream must be closed by the end of this scope, so that all 4096 bytes are on disk
    // before the store opens the file.
    std::ofstream out(path, std::ios::binary);
    out << garbage;
  }
  auto store = open_at(path);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->take_notice(), "预警历史文件已损坏，已移到 history.db.broken，并新建了历史库");
  EXPECT_EQ(store->take_notice(), "") << "told once";
  EXPECT_EQ(testing::read_file((dir / "history.db.broken").string()), garbage) << "kept for the user";
  ASSERT_TRUE(store->add(row("600519", "L3", kJan5), 0));
  EXPECT_EQ(store->query({}).value().total, 1u);
}

// Another program (a second copy, a backup tool) holding the write lock a moment longer than the
// wait: the write is tried once more rather than lost.
TEST(HistoryStore, AWriteThatMeetsALockIsTriedOnceMore) {
  testing::TempDir dir;
  const std::filesystem::path path = dir / "history.db";
  // The first try gives up after about 50 ms and the second comes some 400 ms later, while the
  // lock is let go at about 150 ms. The hold has to stay between those two moments for the retry
  // to be what is tested.
  auto store = HistoryStore::open(path.string(), {.busy_timeout_ms = 50, .retry_wait_ms = 400});
  ASSERT_TRUE(store) << store.error();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.string().c_str(), &other), SQLITE_OK);
  // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until the first write.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread holder([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  auto added = store.value()->add(row("600519", "L3", kJan5), 0);
  // Joined before the connection is closed, which the thread still uses, and before any ASSERT,
  // because leaving the test with a joinable thread would terminate the program.
  holder.join();
  sqlite3_close(other);
  ASSERT_TRUE(added) << added.error();
  EXPECT_TRUE(added.value().second);
}

// SQLite's own file layer with every write to the journal (WAL) failing as on a full disk while
// `full` is set: the default file system of the process for as long as it lives.
class FullDisk {
 public:
  FullDisk() {
    base_ = sqlite3_vfs_find(nullptr);
    // The copy keeps all of SQLite's own file functions except xOpen, and registering it as the
    // default makes later opens go through it without the store knowing.
    vfs_ = *base_;
    vfs_.zName = "full-disk";
    vfs_.xOpen = &open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FullDisk() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }
  static inline std::atomic<bool> full{false};

 private:
  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    // The base layer gets its own structure, not the copy, and creates the file as usual; only
    // then is the result altered.
    int rc = base_->xOpen(base_, name, file, flags, out_flags);
    if (rc == SQLITE_OK && file->pMethods && (flags & SQLITE_OPEN_WAL)) {  // commits go to the journal
      // SQLite holds the method table by pointer, so the changed copy must outlive the file. Only
      // xWrite differs; reads, locks and syncs still go to the real functions.
      methods_ = *file->pMethods;
      base_write_ = file->pMethods->xWrite;
      methods_.xWrite = &write;
      file->pMethods = &methods_;
    }
    return rc;
  }
  static int write(sqlite3_file* file, const void* data, int n, sqlite3_int64 at) {
    return full ? SQLITE_FULL : base_write_(file, data, n, at);
  }
  // Static because SQLite calls plain function pointers that carry no object; hence only one
  // FullDisk may exist at a time.
  static inline sqlite3_vfs* base_ = nullptr;
  static inline sqlite3_vfs vfs_{};
  static inline sqlite3_io_methods methods_{};
  static inline int (*base_write_)(sqlite3_file*, const void*, int, sqlite3_int64) = nullptr;
};

// A full disk: the write says so in words a user reads, and what is stored can still be read.
TEST(HistoryStore, AFullDiskIsSaidSoAndReadingGoesOn) {
  testing::TempDir dir;
  // Declared before the store: the layer must be the default when the database is opened, and must
  // stay registered until the store, destroyed first, has closed its files.
  FullDisk disk;
  auto store = open_at(dir / "history.db");
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->add(row("600519", "L3", kJan5), 0));
  FullDisk::full = true;
  auto added = store->add(row("000001", "L2", kJan5 + 1000), 0);
  auto page = store->query({});
  // Cleared before the first ASSERT, since a test that returned early would leave the static flag
  // set for those after it.
  FullDisk::full = false;
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "磁盘空间不足");
  ASSERT_TRUE(page) << page.error();
  // Only the first row is there: the failed write left nothing behind.
  EXPECT_EQ(page.value().total, 1u);
  EXPECT_TRUE(store->add(row("000001", "L2", kJan5 + 1000), 0)) << "room again: writes go on";
}

TEST(HistoryStore, ExportWritesExcelReadableCsv) {
  testing::TempDir dir;
  auto store = open_at(dir / "h.db");
  AlertRow evil = row("600519", "L3", kJan5 + 9 * 3'600'000 + 45 * 60'000);
  evil.name = "=cmd|' /C calc'!A0";
  evil.reasons = "放量, 上攻 \"强\"";
  evil.direction = "DOWN";
  ASSERT_TRUE(store->add(evil, 0));
  ASSERT_TRUE(store->add(row("000001", "L1", kJan5 + 10 * 3'600'000), 0));
  // The folder out does not exist yet, so the export has to create it.
  const auto out = dir / "out" / "alerts.csv";
  HistoryFilter all;
  all.limit = 1;  // paging does not apply to an export
  EXPECT_EQ(store->export_csv(all, out.string()).value(), 2u);
  const std::string csv = testing::read_file(out);
  // The UTF-8 byte order mark lets Excel recognise the encoding of the Chinese text.
  EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(csv.substr(3, csv.find("\r\n") - 3), "检测时间(北京时间),名称,代码,预警时间,级别,级别名称,方向,评分,量比,原因");
  // Score and ratio have two decimals, and a row without a direction leaves that cell empty.
  EXPECT_NE(csv.find("\r\n2026-01-05 10:00:00,股票000001,000001,10:32,L1,放量,,60.00,3.25,量比 3.2 | 放量\r\n"),
            std::string::npos)
      << csv;
  // The name gets only the apostrophe, as it holds no comma or double quote; the reasons hold both
  // and are quoted. DOWN is written as 跌.
  EXPECT_NE(csv.find("2026-01-05 09:45:00,'=cmd|' /C calc'!A0,600519,10:32,L3,爆量,跌,60.00,3.25,\"放量, 上攻 \"\"强\"\"\"\r\n"),
            std::string::npos)
      << csv;

  HistoryFilter one;
  one.code = "000001";
  EXPECT_EQ(store->export_csv(one, out.string()).value(), 1u);  // replaced whole
  EXPECT_EQ(testing::read_file(out).find("600519"), std::string::npos);
}

TEST(HistoryStore, ThirtyDaysOfOneStockByLevel) {
  testing::TempDir dir;
  auto store = open_at(dir / "h.db");
  const std::int64_t today = kJan5 + 40 * kDay;  // 2026-02-14
  ASSERT_TRUE(store->add(row("600519", "L3", today + 3'600'000), 0));
  ASSERT_TRUE(store->add(row("600519", "L1", today + 7'200'000), 0));
  ASSERT_TRUE(store->add(row("600519", "L1", today - kDay), 0));
  ASSERT_TRUE(store->add(row("600519", "L2", today - 29 * kDay), 0));
  ASSERT_TRUE(store->add(row("600519", "L2", today - 30 * kDay), 0));  // one day too old
  ASSERT_TRUE(store->add(row("000001", "L3", today), 0));              // another stock
  auto days = store->stock_days("600519", today + 12 * 3'600'000, 30).value();
  // Days without alerts are listed too: only three of the 30 have any.
  ASSERT_EQ(days.size(), 30u);
  EXPECT_EQ(days.front().date, "2026-01-16");
  EXPECT_EQ(days.back().date, "2026-02-14");
  EXPECT_EQ(days.back().l1, 1u);
  EXPECT_EQ(days.back().l3, 1u);
  // The last entry is today, so index 28 is yesterday.
  EXPECT_EQ(days[28].l1, 1u);
  EXPECT_EQ(days.front().l2, 1u);
  std::uint64_t total = 0;
  for (const auto& d : days) total += d.l1 + d.l2 + d.l3;
  // Two alerts today, one yesterday and one on the first day; the other two of the six are too old
  // or of another stock.
  EXPECT_EQ(total, 4u);
}

// A file the first version wrote (its schema text as it shipped), with one alert in it.
constexpr const char* kVersion1Schema = R"sql(
CREATE TABLE IF NOT EXISTS alerts(
  id INTEGER PRIMARY KEY,
  detect_at INTEGER,
  day TEXT,
  detect_time TEXT NOT NULL,
  name TEXT NOT NULL,
  code TEXT NOT NULL,
  alert_time TEXT NOT NULL,
  score REAL,
  vol_ratio REAL,
  level TEXT NOT NULL,
  level_label TEXT NOT NULL,
  direction TEXT NOT NULL,
  reasons TEXT NOT NULL,
  alert_key TEXT);
CREATE INDEX IF NOT EXISTS alerts_by_code ON alerts(code, detect_at);
CREATE INDEX IF NOT EXISTS alerts_by_time ON alerts(detect_at);
CREATE UNIQUE INDEX IF NOT EXISTS alerts_once ON alerts(code, day, alert_key);
CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);
PRAGMA user_version = 1;
INSERT INTO alerts(detect_at, day, detect_time, name, code, alert_time, score, vol_ratio, level, level_label, direction,
  reasons, alert_key) VALUES(1767580200000, '2026-01-05', '2026-01-05 10:30:00', '贵州茅台', '600519', '10:30', 67.5, 5.2,
  'L3', '爆量', 'UP', '放量', '10:30-67.5-L3');
)sql";

// Reads the schema number over its own connection, so the file is judged and not the store's idea
// of it; -1 means it could not be read.
int version_of(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.string().c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
  const int v = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return v;
}

TEST(HistoryStore, AVersionOneFileIsMigratedAndItsRowsKeepEmptyOutcomes) {
  testing::TempDir dir;
  const auto path = dir / "history.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, kVersion1Schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  auto store = open_at(path);
  ASSERT_TRUE(store);
  EXPECT_EQ(version_of(path), 2);
  HistoryPage page = store->query({}).value();
  ASSERT_EQ(page.rows.size(), 1u);
  const AlertRow& old = page.rows[0];
  EXPECT_EQ(old.name, "贵州茅台");
  EXPECT_EQ(old.key, "10:30-67.5-L3");
  EXPECT_EQ(old.alert_price, std::nullopt);
  EXPECT_EQ(old.move_close, std::nullopt);
  EXPECT_EQ(old.outcome_at, 0);
  // The old row takes its outcome like a new one; a reopen migrates nothing twice.
  auto pending = store->pending_outcomes("600519", "2026-01-05").value();
  // A migrated row counts as not yet final, so it is offered for an outcome.
  ASSERT_EQ(pending.size(), 1u);
  pending[0].alert_price = 1500;
  pending[0].move_5 = 0.4;
  ASSERT_TRUE(store->set_outcome(pending[0], false, kJan5 + 1));
  // The old store is closed first; assigning alone would open the second one while the first still
  // held the file.
  store.reset();
  store = open_at(path);
  EXPECT_EQ(store->query({}).value().rows.at(0).move_5, 0.4);
  EXPECT_EQ(version_of(path), 2);
}

TEST(HistoryStore, OutcomesAreFilledUntilFinalAndCountedByFilter) {
  testing::TempDir dir;
  auto store = open_at(dir / "h.db");
  // 600519: three L3 爆量 alerts on Jan 5, one on Jan 6; 000001: one L2 on Jan 5.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store->add(row("600519", "L3", kJan5 + 36'000'000 + i * 60'000), 0));
  ASSERT_TRUE(store->add(row("600519", "L3", kJan5 + kDay + 36'000'000), 0));
  ASSERT_TRUE(store->add(row("000001", "L2", kJan5 + 36'000'000), 0));

  auto day5 = store->pending_outcomes("600519", "2026-01-05").value();
  ASSERT_EQ(day5.size(), 3u);
  EXPECT_EQ(day5[0].day, "2026-01-05");
  EXPECT_EQ(day5[0].alert_time, "10:32");
  // With the last argument true, earlier days are included: three rows of Jan 5 and one of Jan 6.
  EXPECT_EQ(store->pending_outcomes("600519", "2026-01-06", true).value().size(), 4u);
  const double moves[] = {1.5, -0.5, 2};
  for (int i = 0; i < 3; ++i) {
    day5[i].alert_price = 10;
    day5[i].move_5 = moves[i];
    day5[i].move_close = i == 0 ? std::optional<double>(3) : std::nullopt;
    // Only the first row is marked final; the other two stay open and keep kJan5 + kDay as the
    // time they were last tried.
    ASSERT_TRUE(store->set_outcome(day5[i], i == 0, kJan5 + kDay));
  }
  EXPECT_EQ(store->pending_outcomes("600519", "2026-01-05").value().size(), 2u) << "a final row takes no more";

  HistoryFilter l3;
  l3.level = "L3";
  OutcomeTallies m = store->outcome_tallies(l3).value();
  // Every L3 row is counted, including the one of Jan 6 that has no outcome. Samples are the rows
  // with a value: 1.5, -0.5 and 2 give 3 samples, 2 hits above zero and a sum of 3.
  EXPECT_EQ(m.count, 4u);
  EXPECT_EQ(m.move_5.samples, 3u);
  EXPECT_EQ(m.move_5.hits, 2u);
  EXPECT_EQ(m.move_5.sum, 3.0);
  EXPECT_EQ(m.move_close.samples, 1u);
  EXPECT_EQ(m.move_15.samples, 0u);
  EXPECT_EQ(m.move_15.sum, 0.0);
  HistoryFilter kind;
  kind.kind = "放量";
  // The kind is matched against the label, not the reasons: all five rows mention 放量 there, but
  // only the L2 row is labelled so.
  EXPECT_EQ(store->outcome_tallies(kind).value().count, 1u);
  EXPECT_EQ(store->query(kind).value().rows.at(0).code, "000001") << "the history filters by kind too";
  HistoryPage page = store->query(l3).value();
  EXPECT_EQ(page.rows.back().move_5, 1.5);
  EXPECT_EQ(page.rows.back().outcome_at, kJan5 + kDay);

  // Stocks to settle: rows not final of a closed day, not tried since the cut-off.
  EXPECT_EQ(store->codes_to_settle({}, "2026-01-05", kJan5 + kDay, 10).value(), (std::vector<std::string>{"000001"}))
      << "600519's open rows of Jan 5 were tried at the cut-off";
  // A row qualifies if it was last tried strictly before the cut-off, so one millisecond more
  // brings 600519 back.
  EXPECT_EQ(store->codes_to_settle({}, "2026-01-05", kJan5 + kDay + 1, 10).value(),
            (std::vector<std::string>{"600519", "000001"}));
  EXPECT_EQ(store->codes_to_settle({}, "2026-01-06", kJan5 + 2 * kDay, 1).value(), (std::vector<std::string>{"600519"}))
      << "the stock of the newest alert first";
  HistoryFilter one;
  one.code = "000001";
  // The stock's only alert is on Jan 5, after the last day asked for.
  EXPECT_EQ(store->codes_to_settle(one, "2026-01-04", kJan5, 10).value(), std::vector<std::string>{});
}

TEST(HistoryStore, PageRowsAreImportedOnce) {
  testing::TempDir dir;
  auto store = open_at(dir / "h.db");
  std::vector<AlertRow> page;  // newest first, as the page keeps them
  // Row i lies 200 - i minutes after midnight, so the list runs from minute 200 down to minute 1.
  for (int i = 0; i < 200; ++i) page.push_back(row("600519", "L1", kJan5 + (200 - i) * 60'000));
  page.push_back(row("000001", "L2", 0, "10:31-50-L2"));  // its time did not read
  page.back().detect_time = "昨天";
  EXPECT_EQ(store->import_page_rows(page).value(), 201u);
  // A second import answers with no value rather than 0, which tells a caller that it had already
  // been done.
  EXPECT_EQ(store->import_page_rows(page).value(), std::nullopt);
  // A limit of 0 does not cut the page: the last of the 201 rows is still reached below.
  HistoryPage all = store->query(HistoryFilter{"", {}, {}, "", 0, 0}).value();
  ASSERT_EQ(all.total, 201u);
  EXPECT_EQ(all.rows.front().detect_at, kJan5 + 200 * 60'000);
  EXPECT_EQ(all.rows.back().detect_time, "昨天");  // rows of unknown time come last
  EXPECT_EQ(all.rows.back().detect_at, 0);
  EXPECT_GT(all.rows[0].id, all.rows[1].id) << "ids grow from the oldest imported row";
  HistoryFilter dated;
  // Even a start of 0 leaves out the undated row, although its time reads back as 0: an unknown
  // time matches no date range.
  dated.from_ms = 0;
  EXPECT_EQ(store->query(dated).value().total, 200u);
}

}  // namespace
}  // namespace ferrant::history
