#include "history/history_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <tuple>
#include <utility>

#include "api/atomic_file.h"
#include "api/utf8_path.h"

namespace ferrant::history {

namespace {

constexpr const char* kSchema = R"sql(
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
)sql";

// Version 2: how each alert fared (all empty on the rows of before), and whether nothing more will
// be filled in (outcome_final 1: the day's close is in, or its minutes are no longer served).
constexpr const char* kToVersion2 = R"sql(
ALTER TABLE alerts ADD COLUMN alert_price REAL;
ALTER TABLE alerts ADD COLUMN move_5 REAL;
ALTER TABLE alerts ADD COLUMN move_15 REAL;
ALTER TABLE alerts ADD COLUMN move_30 REAL;
ALTER TABLE alerts ADD COLUMN move_close REAL;
ALTER TABLE alerts ADD COLUMN outcome_at INTEGER;
ALTER TABLE alerts ADD COLUMN outcome_final INTEGER;
CREATE INDEX IF NOT EXISTS alerts_unsettled ON alerts(day) WHERE outcome_final IS NULL;
PRAGMA user_version = 2;
)sql";

constexpr int kVersion = 2;
// The ids of the rows that came from other machines through the sync, so that each comes once.
constexpr const char* kSyncedSchema = "CREATE TABLE IF NOT EXISTS synced_rows(id TEXT PRIMARY KEY) WITHOUT ROWID;";

constexpr const char* kColumns =
    "id, detect_at, detect_time, name, code, alert_time, score, vol_ratio, level, level_label, direction, reasons, "
    "alert_key, alert_price, move_5, move_15, move_30, move_close, outcome_at";

using R64 = api::Result<std::uint64_t>;

// What went wrong, as the user should read it: a full disk says so (SQLite reports it as "database
// or disk is full", or as an I/O error when the journal's write met ENOSPC).
std::string db_error(sqlite3* db) {
  const int code = sqlite3_extended_errcode(db);
  if ((code & 0xff) == SQLITE_FULL || ((code & 0xff) == SQLITE_IOERR && sqlite3_system_errno(db) == ENOSPC))
    return "磁盘空间不足";
  return sqlite3_errmsg(db);
}

bool damaged(sqlite3* db) {
  const int code = sqlite3_errcode(db);
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

bool locked(sqlite3* db) {
  const int code = sqlite3_errcode(db);
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

int user_version(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    version = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  return version;
}

// Brings a file of an earlier version (or a new one, version 0) to the current one in one
// transaction: a failure leaves the file as it was. A newer file is left alone.
bool migrate(sqlite3* db) {
  const int version = user_version(db);
  if (version < 0) return false;
  if (version >= kVersion) return true;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  // Another program opening the same file may have migrated it while this one waited for the lock.
  const int locked_version = user_version(db);
  if (locked_version >= kVersion) return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (locked_version >= 0 && sqlite3_exec(db, kToVersion2, nullptr, nullptr, nullptr) == SQLITE_OK &&
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
    return true;
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

// Opens the file and sets the journal and the schema up; the handle (also on failure, to read
// the error from) and whether it worked.
std::pair<sqlite3*, bool> open_db(const std::string& path, int busy_timeout_ms) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    return {db, false};
  sqlite3_busy_timeout(db, busy_timeout_ms);
  // WAL: readers never wait for the writer; NORMAL sync keeps every commit but the last few
  // milliseconds across a power cut, and never corrupts the file.
  const bool ok = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_exec(db, kSyncedSchema, nullptr, nullptr, nullptr) == SQLITE_OK && migrate(db);
  return {db, ok};
}

// The damaged file and its journal go to NAME.broken (an older one there is replaced).
void move_aside(const std::string& path) {
  std::error_code ignored;
  std::filesystem::rename(api::utf8_path(path), api::utf8_path(path + ".broken"), ignored);
  for (const char* side : {"-wal", "-shm"}) std::filesystem::remove(api::utf8_path(path + side), ignored);
}

std::string set_aside_notice(const std::string& path) {
  return "预警历史文件已损坏，已移到 " + api::utf8_text(api::utf8_path(path).filename()) +
         ".broken，并新建了历史库";
}

// One prepared statement; finalized on every path.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) { sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  void bind(int i, const std::string& s) { sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
  void bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void bind(int i, const std::optional<double>& v) {
    if (v) sqlite3_bind_double(stmt_, i, *v);
    else sqlite3_bind_null(stmt_, i);
  }
  void bind_null(int i) { sqlite3_bind_null(stmt_, i); }
  int step() { return sqlite3_step(stmt_); }
  std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string text(int col) const {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : "";
  }
  std::optional<double> real(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(stmt_, col);
  }
  std::string error() const { return db_error(db_); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

AlertRow read_row(const Statement& s) {
  AlertRow r;
  r.id = s.int64(0);
  r.detect_at = s.int64(1);
  r.detect_time = s.text(2);
  r.name = s.text(3);
  r.code = s.text(4);
  r.alert_time = s.text(5);
  r.score = s.real(6);
  r.vol_ratio = s.real(7);
  r.level = s.text(8);
  r.level_label = s.text(9);
  r.direction = s.text(10);
  r.reasons = s.text(11);
  r.key = s.text(12);
  r.alert_price = s.real(13);
  r.move_5 = s.real(14);
  r.move_15 = s.real(15);
  r.move_30 = s.real(16);
  r.move_close = s.real(17);
  r.outcome_at = s.int64(18);
  return r;
}

// The WHERE clause of a filter; its values are bound in the same order by bind_filter.
std::string where_of(const HistoryFilter& f) {
  std::string w;
  auto add = [&w](const char* clause) { w += (w.empty() ? " WHERE " : " AND ") + std::string(clause); };
  if (!f.code.empty()) add("code = ?");
  if (f.from_ms) add("detect_at >= ?");
  if (f.to_ms) add("detect_at < ?");
  if (!f.level.empty()) add("level = ?");
  if (!f.kind.empty()) add("level_label = ?");
  return w;
}

int bind_filter(Statement& s, const HistoryFilter& f) {
  int i = 1;
  if (!f.code.empty()) s.bind(i++, f.code);
  if (f.from_ms) s.bind(i++, *f.from_ms);
  if (f.to_ms) s.bind(i++, *f.to_ms);
  if (!f.level.empty()) s.bind(i++, f.level);
  if (!f.kind.empty()) s.bind(i++, f.kind);
  return i;
}

std::string number_cell(const std::optional<double>& v) {
  if (!v) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", *v);
  return buf;
}

const char* direction_text(const std::string& d) { return d == "DOWN" ? "跌" : d == "UP" ? "涨" : ""; }

}  // namespace

api::Result<std::unique_ptr<HistoryStore>> HistoryStore::open(const std::string& path, HistoryOptions options) {
  using R = api::Result<std::unique_ptr<HistoryStore>>;
  std::error_code ec;
  std::filesystem::path parent = api::utf8_path(path).parent_path();
  if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
    std::filesystem::create_directories(parent, ec);
    std::filesystem::permissions(parent, std::filesystem::perms::owner_all, ec);
  }
  const bool existed = std::filesystem::exists(api::utf8_path(path), ec);
  auto [db, ok] = open_db(path, options.busy_timeout_ms);
  std::string notice;
  if (!ok && db && damaged(db)) {
    // Not a database (or a damaged one): kept for the user, and alerts go on into a new file.
    sqlite3_close(db);
    move_aside(path);
    notice = set_aside_notice(path);
    std::tie(db, ok) = open_db(path, options.busy_timeout_ms);
  }
  if (!ok) {
    std::string why = db ? db_error(db) : "out of memory";
    sqlite3_close(db);
    return R::failure(why);
  }
  std::unique_ptr<HistoryStore> store(new HistoryStore(db, path, options));
  store->notice_ = std::move(notice);
  if (!existed || !store->notice_.empty()) ::chmod(path.c_str(), 0600);
  return R(std::move(store));
}

std::string HistoryStore::take_notice() {
  std::lock_guard lock(mutex_);
  return std::exchange(notice_, "");
}

bool HistoryStore::set_aside_and_start_over() {
  sqlite3_close(db_);
  move_aside(path_);
  auto [db, ok] = open_db(path_, options_.busy_timeout_ms);
  db_ = db;  // on failure still a handle that answers with the error
  if (ok) {
    ::chmod(path_.c_str(), 0600);
    notice_ = set_aside_notice(path_);
  }
  return ok;
}

template <class Write>
auto HistoryStore::write(Write&& write_once) -> decltype(write_once()) {
  auto result = write_once();
  if (result) return result;
  if (locked(db_)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.retry_wait_ms));
    return write_once();
  }
  if (damaged(db_) && set_aside_and_start_over()) return write_once();
  return result;
}

HistoryStore::~HistoryStore() { sqlite3_close(db_); }

api::Result<std::int64_t> HistoryStore::insert(const AlertRow& r, std::int64_t now_ms) {
  using R = api::Result<std::int64_t>;
  Statement s(db_, "INSERT OR IGNORE INTO alerts(detect_at, day, detect_time, name, code, alert_time, score, vol_ratio, "
                   "level, level_label, direction, reasons, alert_key) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
  if (!s.ok()) return R::failure(s.error());
  const std::int64_t at = r.detect_at > 0 ? r.detect_at : now_ms;
  const bool known = at > 0;
  if (known) {
    s.bind(1, at);
    s.bind(2, china_date(at));
  } else {
    s.bind_null(1);
    s.bind_null(2);
  }
  s.bind(3, r.detect_time.empty() && known ? china_time(at) : r.detect_time);
  s.bind(4, r.name);
  s.bind(5, r.code);
  s.bind(6, r.alert_time);
  s.bind(7, r.score);
  s.bind(8, r.vol_ratio);
  s.bind(9, r.level);
  s.bind(10, r.level_label);
  s.bind(11, r.direction);
  s.bind(12, r.reasons);
  if (r.key.empty()) s.bind_null(13);
  else s.bind(13, r.key);
  if (s.step() != SQLITE_DONE) return R::failure(s.error());
  return sqlite3_changes(db_) > 0 ? sqlite3_last_insert_rowid(db_) : 0;
}

api::Result<std::pair<std::int64_t, bool>> HistoryStore::add(AlertRow row, std::int64_t now_ms) {
  using R = api::Result<std::pair<std::int64_t, bool>>;
  std::lock_guard lock(mutex_);
  auto id = write([&] { return insert(row, now_ms); });
  if (!id) return R::failure(id.error());
  if (id.value() > 0) return std::pair<std::int64_t, bool>{id.value(), true};
  const std::int64_t at = row.detect_at > 0 ? row.detect_at : now_ms;
  Statement s(db_, "SELECT id FROM alerts WHERE code = ? AND day = ? AND alert_key = ?");
  s.bind(1, row.code);
  s.bind(2, china_date(at));
  s.bind(3, row.key);
  return std::pair<std::int64_t, bool>{s.step() == SQLITE_ROW ? s.int64(0) : 0, false};
}

api::Result<HistoryPage> HistoryStore::query(const HistoryFilter& f) {
  using R = api::Result<HistoryPage>;
  std::lock_guard lock(mutex_);
  HistoryPage page;
  const std::string where = where_of(f);
  {
    Statement count(db_, "SELECT count(*) FROM alerts" + where);
    if (!count.ok()) return R::failure(count.error());
    bind_filter(count, f);
    if (count.step() != SQLITE_ROW) return R::failure(count.error());
    page.total = static_cast<std::uint64_t>(count.int64(0));
  }
  // Newest first; rows of unknown time (NULL) sort last in descending order.
  Statement s(db_, std::string("SELECT ") + kColumns + " FROM alerts" + where +
                       " ORDER BY detect_at DESC, id DESC LIMIT ? OFFSET ?");
  if (!s.ok()) return R::failure(s.error());
  int i = bind_filter(s, f);
  s.bind(i++, f.limit == 0 ? std::int64_t{-1} : static_cast<std::int64_t>(f.limit));
  s.bind(i, static_cast<std::int64_t>(f.offset));
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) page.rows.push_back(read_row(s));
  if (rc != SQLITE_DONE) return R::failure(s.error());
  return page;
}

api::Result<std::uint64_t> HistoryStore::export_csv(const HistoryFilter& f, const std::string& path) {
  std::lock_guard lock(mutex_);
  Statement s(db_, std::string("SELECT ") + kColumns + " FROM alerts" + where_of(f) + " ORDER BY detect_at DESC, id DESC");
  if (!s.ok()) return R64::failure(s.error());
  bind_filter(s, f);
  api::AtomicFile file(path, 0644);
  if (!file.ok()) return R64::failure(file.error());
  // The byte order mark makes Excel read the file as UTF-8 (without it the Chinese is garbled).
  file.write("\xEF\xBB\xBF检测时间(北京时间),名称,代码,预警时间,级别,级别名称,方向,评分,量比,原因\r\n");
  std::uint64_t n = 0;
  int rc;
  std::string line;
  while ((rc = s.step()) == SQLITE_ROW) {
    AlertRow r = read_row(s);
    line.clear();
    line += csv_cell(r.detect_at > 0 ? china_time(r.detect_at) : r.detect_time) + ",";
    line += csv_cell(r.name) + "," + csv_cell(r.code) + "," + csv_cell(r.alert_time) + "," + csv_cell(r.level) + ",";
    line += csv_cell(r.level_label) + "," + direction_text(r.direction) + "," + number_cell(r.score) + ",";
    line += number_cell(r.vol_ratio) + "," + csv_cell(r.reasons) + "\r\n";
    file.write(line);
    ++n;
  }
  if (rc != SQLITE_DONE) return R64::failure(s.error());
  if (auto committed = file.commit(); !committed) return R64::failure(committed.error());
  return n;
}

api::Result<std::vector<DayCount>> HistoryStore::stock_days(const std::string& code, std::int64_t now_ms, unsigned days) {
  using R = api::Result<std::vector<DayCount>>;
  constexpr std::int64_t kDayMs = 86'400'000;
  std::vector<DayCount> out;
  if (days == 0) return out;
  const std::int64_t today = *china_day_start(china_date(now_ms));
  const std::int64_t first = today - static_cast<std::int64_t>(days - 1) * kDayMs;
  for (unsigned i = 0; i < days; ++i) out.push_back({china_date(first + static_cast<std::int64_t>(i) * kDayMs), 0, 0, 0});
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT day, level, count(*) FROM alerts WHERE code = ? AND detect_at >= ? AND detect_at < ? "
                   "GROUP BY day, level");
  if (!s.ok()) return R::failure(s.error());
  s.bind(1, code);
  s.bind(2, first);
  s.bind(3, today + kDayMs);
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    const std::string day = s.text(0), level = s.text(1);
    const auto n = static_cast<std::uint64_t>(s.int64(2));
    for (auto& d : out) {
      if (d.date != day) continue;
      if (level == "L1") d.l1 += n;
      else if (level == "L2") d.l2 += n;
      else if (level == "L3") d.l3 += n;
    }
  }
  if (rc != SQLITE_DONE) return R::failure(s.error());
  return out;
}

api::Result<std::optional<std::uint64_t>> HistoryStore::import_page_rows(const std::vector<AlertRow>& rows) {
  using R = api::Result<std::optional<std::uint64_t>>;
  std::lock_guard lock(mutex_);
  if (!exec(db_, "BEGIN IMMEDIATE")) return R::failure(db_error(db_));
  auto fail = [this](std::string why) {
    exec(db_, "ROLLBACK");
    return R::failure(std::move(why));
  };
  {
    Statement done(db_, "SELECT value FROM meta WHERE name = 'page_rows_imported'");
    if (!done.ok()) return fail(done.error());
    if (done.step() == SQLITE_ROW) {
      exec(db_, "ROLLBACK");
      return std::optional<std::uint64_t>();
    }
  }
  std::uint64_t stored = 0;
  // Oldest first, so ids grow with time as they do for rows added later.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    auto id = insert(*it, 0);
    if (!id) return fail(id.error());
    if (id.value() > 0) ++stored;
  }
  Statement mark(db_, "INSERT INTO meta(name, value) VALUES('page_rows_imported', ?)");
  mark.bind(1, std::to_string(stored));
  if (mark.step() != SQLITE_DONE) return fail(mark.error());
  if (!exec(db_, "COMMIT")) return fail(db_error(db_));
  return std::optional<std::uint64_t>(stored);
}

api::Result<std::vector<PendingOutcome>> HistoryStore::pending_outcomes(const std::string& code, const std::string& day,
                                                                        bool up_to) {
  using R = api::Result<std::vector<PendingOutcome>>;
  std::lock_guard lock(mutex_);
  Statement s(db_, std::string("SELECT id, code, day, alert_time, direction, alert_price, move_5, move_15, move_30, "
                               "move_close FROM alerts WHERE code = ? AND ") +
                       (up_to ? "day <= ?" : "day = ?") + " AND outcome_final IS NULL ORDER BY detect_at, id");
  if (!s.ok()) return R::failure(s.error());
  s.bind(1, code);
  s.bind(2, day);
  std::vector<PendingOutcome> out;
  int rc;
  while ((rc = s.step()) == SQLITE_ROW)
    out.push_back({s.int64(0), s.text(1), s.text(2), s.text(3), s.text(4), s.real(5), s.real(6), s.real(7), s.real(8),
                   s.real(9)});
  if (rc != SQLITE_DONE) return R::failure(s.error());
  return out;
}

api::Result<void> HistoryStore::set_outcome(const PendingOutcome& o, bool final, std::int64_t now_ms) {
  using R = api::Result<void>;
  std::lock_guard lock(mutex_);
  return write([&]() -> R {
    Statement s(db_, "UPDATE alerts SET alert_price = ?, move_5 = ?, move_15 = ?, move_30 = ?, move_close = ?, "
                     "outcome_at = ?, outcome_final = ? WHERE id = ?");
    if (!s.ok()) return R::failure(s.error());
    s.bind(1, o.alert_price);
    s.bind(2, o.move_5);
    s.bind(3, o.move_15);
    s.bind(4, o.move_30);
    s.bind(5, o.move_close);
    s.bind(6, now_ms);
    if (final) s.bind(7, std::int64_t{1});
    else s.bind_null(7);
    s.bind(8, o.id);
    if (s.step() != SQLITE_DONE) return R::failure(s.error());
    return R();
  });
}

api::Result<std::vector<std::string>> HistoryStore::codes_to_settle(const HistoryFilter& f, const std::string& last_closed_day,
                                                                    std::int64_t tried_before_ms, unsigned max) {
  using R = api::Result<std::vector<std::string>>;
  std::lock_guard lock(mutex_);
  std::string where = where_of(f);
  where += (where.empty() ? " WHERE " : " AND ");
  where += "outcome_final IS NULL AND day <= ? AND (outcome_at IS NULL OR outcome_at < ?)";
  Statement s(db_, "SELECT code FROM alerts" + where + " GROUP BY code ORDER BY max(detect_at) DESC LIMIT ?");
  if (!s.ok()) return R::failure(s.error());
  int i = bind_filter(s, f);
  s.bind(i++, last_closed_day);
  s.bind(i++, tried_before_ms);
  s.bind(i, static_cast<std::int64_t>(max));
  std::vector<std::string> out;
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) out.push_back(s.text(0));
  if (rc != SQLITE_DONE) return R::failure(s.error());
  return out;
}

api::Result<std::uint64_t> HistoryStore::finalize_outcomes_before(const std::string& day, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  return write([&]() -> R64 {
    Statement s(db_, "UPDATE alerts SET outcome_final = 1, outcome_at = ? WHERE outcome_final IS NULL AND day < ?");
    if (!s.ok()) return R64::failure(s.error());
    s.bind(1, now_ms);
    s.bind(2, day);
    if (s.step() != SQLITE_DONE) return R64::failure(s.error());
    return static_cast<std::uint64_t>(sqlite3_changes(db_));
  });
}

api::Result<OutcomeTallies> HistoryStore::outcome_tallies(const HistoryFilter& f) {
  using R = api::Result<OutcomeTallies>;
  std::lock_guard lock(mutex_);
  // Summed up here rather than by SQL aggregates, which took about 1.7 times as long.
  Statement s(db_, "SELECT move_5, move_15, move_30, move_close FROM alerts" + where_of(f));
  if (!s.ok()) return R::failure(s.error());
  bind_filter(s, f);
  OutcomeTallies out;
  engine::MoveTally* tallies[] = {&out.move_5, &out.move_15, &out.move_30, &out.move_close};
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    ++out.count;
    for (int col = 0; col < 4; ++col) {
      auto v = s.real(col);
      if (!v) continue;
      ++tallies[col]->samples;
      if (*v > 0) ++tallies[col]->hits;
      tallies[col]->sum += *v;
    }
  }
  if (rc != SQLITE_DONE) return R::failure(s.error());
  return out;
}

api::Result<SyncedImport> HistoryStore::import_synced_rows(const std::vector<SyncedRow>& rows) {
  using R = api::Result<SyncedImport>;
  std::lock_guard lock(mutex_);
  return write([&]() -> R {
    if (!exec(db_, "BEGIN IMMEDIATE")) return R::failure(db_error(db_));
    auto fail = [this](std::string why) {
      exec(db_, "ROLLBACK");
      return R::failure(std::move(why));
    };
    SyncedImport out;
    for (const auto& synced : rows) {
      Statement seen(db_, "INSERT OR IGNORE INTO synced_rows(id) VALUES(?)");
      if (!seen.ok()) return fail(seen.error());
      seen.bind(1, synced.id);
      if (seen.step() != SQLITE_DONE) return fail(seen.error());
      if (sqlite3_changes(db_) == 0) {
        ++out.duplicates;
        continue;
      }
      auto id = insert(synced.row, 0);
      if (!id) return fail(id.error());
      if (id.value() > 0) ++out.stored;
      else ++out.duplicates;
    }
    if (!exec(db_, "COMMIT")) return fail(db_error(db_));
    return out;
  });
}

api::Result<std::uint64_t> HistoryStore::clear() {
  std::lock_guard lock(mutex_);
  if (!exec(db_, "DELETE FROM alerts")) return R64::failure(db_error(db_));
  return static_cast<std::uint64_t>(sqlite3_changes(db_));
}

}  // namespace ferrant::history
