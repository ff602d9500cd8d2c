// The history's session reviews: two tables beside the alerts, made when first used (the
// database's version stays as it is).
#include <sqlite3.h>

#include "history/history_store.h"

namespace ferrant::history {

namespace {

// The INSERT OR IGNORE statements below lean on the keys of these tables. UNIQUE(day, session)
// allows one review per session of a day, and the three-part primary key allows one recorded send
// per review and channel. Without them a repeated call would add a second row instead of being
// passed over.
constexpr const char* kDigestSchema = R"sql(
CREATE TABLE IF NOT EXISTS digests(
  id INTEGER PRIMARY KEY,
  day TEXT NOT NULL,
  session TEXT NOT NULL,
  made_at INTEGER NOT NULL,
  title TEXT NOT NULL,
  lines TEXT NOT NULL,
  UNIQUE(day, session));
CREATE TABLE IF NOT EXISTS digest_sends(
  day TEXT NOT NULL,
  session TEXT NOT NULL,
  channel_id TEXT NOT NULL,
  sent_at INTEGER NOT NULL,
  PRIMARY KEY(day, session, channel_id));
)sql";

// One prepared statement, finalized on every path.
struct Stmt {
  // A failed prepare leaves `s` null, so each caller tests `st.s` before it binds or steps.
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Stmt() { sqlite3_finalize(s); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  // SQLITE_TRANSIENT has SQLite copy the bytes, so the string need not outlive the call.
  void text(int i, const std::string& v) { sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
  void int64(int i, std::int64_t v) { sqlite3_bind_int64(s, i, v); }
  std::string column_text(int col) const {
    const unsigned char* t = sqlite3_column_text(s, col);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, col))) : "";
  }
  sqlite3_stmt* s = nullptr;
};

constexpr const char* kSelect = "SELECT id, day, session, made_at, title, lines FROM digests";

// Reads by position: the columns of kSelect, the numbers here and the field order of StoredDigest
// must change together.
StoredDigest read_digest(const Stmt& st) {
  return {sqlite3_column_int64(st.s, 0), st.column_text(1), st.column_text(2), sqlite3_column_int64(st.s, 3),
          st.column_text(4), st.column_text(5)};
}

// Runs at the start of every operation here, with the mutex held. Once per open would not do: a
// damaged file can be replaced by a new one in mid-run, and the schema made then has no review
// tables.
api::Result<void> ensure_tables(sqlite3* db) {
  if (sqlite3_exec(db, kDigestSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
    return api::Result<void>::failure(sqlite3_errmsg(db));
  return {};
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const StoredDigest& d) {
  // With exceptions turned off, unreadable text gives a discarded value. That is no array, so it
  // comes out as [], and so does valid JSON of another kind, such as an object.
  nlohmann::ordered_json lines = nlohmann::ordered_json::parse(d.lines, nullptr, false);
  j = nlohmann::ordered_json{{"id", d.id},           {"date", d.day},   {"session", d.session},
                             {"made_at", d.made_at}, {"title", d.title}, {"lines", lines.is_array() ? lines : nlohmann::ordered_json::array()}};
}

// "No such review" is a success holding an empty optional; a failure means the database could not
// answer.
api::Result<std::optional<StoredDigest>> HistoryStore::find_digest(const std::string& day, const std::string& session) {
  using R = api::Result<std::optional<StoredDigest>>;
  std::lock_guard lock(mutex_);
  if (auto made = ensure_tables(db_); !made) return R::failure(made.error());
  Stmt st(db_, (std::string(kSelect) + " WHERE day = ? AND session = ?").c_str());
  if (!st.s) return R::failure(sqlite3_errmsg(db_));
  st.text(1, day);
  st.text(2, session);
  const int rc = sqlite3_step(st.s);
  if (rc == SQLITE_ROW) return std::optional<StoredDigest>(read_digest(st));
  if (rc != SQLITE_DONE) return R::failure(sqlite3_errmsg(db_));
  return std::optional<StoredDigest>();
}

// The first review kept for a day and session wins. A later call changes nothing and gets the
// stored one back, whose id, title and lines may differ from those of `d`.
api::Result<StoredDigest> HistoryStore::keep_digest(const StoredDigest& d) {
  using R = api::Result<StoredDigest>;
  {
    // The lock ends with this block because find_digest takes the same mutex again.
    std::lock_guard lock(mutex_);
    if (auto made = ensure_tables(db_); !made) return R::failure(made.error());
    Stmt st(db_, "INSERT OR IGNORE INTO digests(day, session, made_at, title, lines) VALUES(?,?,?,?,?)");
    if (!st.s) return R::failure(sqlite3_errmsg(db_));
    st.text(1, d.day);
    st.text(2, d.session);
    st.int64(3, d.made_at);
    st.text(4, d.title);
    st.text(5, d.lines);
    if (sqlite3_step(st.s) != SQLITE_DONE) return R::failure(sqlite3_errmsg(db_));
  }
  auto kept = find_digest(d.day, d.session);
  if (!kept) return R::failure(kept.error());
  if (!kept.value()) return R::failure("复盘未能保存");
  return *kept.value();
}

// The insert itself decides who sends: the first call for a day, session and channel gets true,
// and a repeat gets false. No separate look-up is made, so two callers cannot both find the send
// unclaimed.
api::Result<bool> HistoryStore::claim_digest_send(const std::string& day, const std::string& session,
                                                  const std::string& channel_id, std::int64_t now_ms) {
  using R = api::Result<bool>;
  std::lock_guard lock(mutex_);
  if (auto made = ensure_tables(db_); !made) return R::failure(made.error());
  Stmt st(db_, "INSERT OR IGNORE INTO digest_sends(day, session, channel_id, sent_at) VALUES(?,?,?,?)");
  if (!st.s) return R::failure(sqlite3_errmsg(db_));
  st.text(1, day);
  st.text(2, session);
  st.text(3, channel_id);
  st.int64(4, now_ms);
  if (sqlite3_step(st.s) != SQLITE_DONE) return R::failure(sqlite3_errmsg(db_));
  return sqlite3_changes(db_) > 0;
}

api::Result<std::vector<StoredDigest>> HistoryStore::recent_digests(std::uint64_t limit) {
  using R = api::Result<std::vector<StoredDigest>>;
  std::lock_guard lock(mutex_);
  if (auto made = ensure_tables(db_); !made) return R::failure(made.error());
  // Days are written year first, so text order is date order: "2026-01-10" sorts after
  // "2026-01-09".
  Stmt st(db_, (std::string(kSelect) + " ORDER BY day DESC, made_at DESC, id DESC LIMIT ?").c_str());
  if (!st.s) return R::failure(sqlite3_errmsg(db_));
  // A limit of 0 gives no rows here, unlike HistoryStore::query, where 0 means no limit.
  st.int64(1, static_cast<std::int64_t>(limit));
  std::vector<StoredDigest> out;
  int rc;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) out.push_back(read_digest(st));
  if (rc != SQLITE_DONE) return R::failure(sqlite3_errmsg(db_));
  return out;
}

}  // namespace ferrant::history
