#include "account_store.h"

#include <chrono>
#include <thread>

#include "secrets.h"

namespace ferrant::account {

namespace {

// Each migration runs once, in one transaction, on SQLite and PostgreSQL alike.
struct Migration {
  std::int64_t version;
  std::vector<const char*> statements;
};

const std::vector<Migration>& migrations() {
  static const std::vector<Migration> kMigrations = {
      {1,
       {"CREATE TABLE users (id TEXT PRIMARY KEY, openid TEXT NOT NULL UNIQUE, nickname TEXT NOT NULL, "
        "avatar_url TEXT NOT NULL, status TEXT NOT NULL, created_at BIGINT NOT NULL)",
        "CREATE TABLE qr_logins (code TEXT PRIMARY KEY, state TEXT NOT NULL, user_id TEXT, "
        "created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL)",
        "CREATE INDEX qr_logins_waiting ON qr_logins (state, created_at)",
        "CREATE INDEX qr_logins_expiry ON qr_logins (expires_at)",
        "CREATE TABLE tokens (hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE, "
        "created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL)",
        "CREATE INDEX tokens_user ON tokens (user_id)",
        "CREATE INDEX tokens_expiry ON tokens (expires_at)",
        "CREATE TABLE counters (name TEXT NOT NULL, window_start BIGINT NOT NULL, hits BIGINT NOT NULL, "
        "PRIMARY KEY (name, window_start))",
        "CREATE TABLE seen_keys (seen_key TEXT PRIMARY KEY, seen_at BIGINT NOT NULL)"}},
      {2, {"ALTER TABLE qr_logins ADD COLUMN issued_to TEXT"}},
      {3,
       {"CREATE TABLE user_state (user_id TEXT PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE, "
        "version BIGINT NOT NULL, document TEXT NOT NULL, updated_at BIGINT NOT NULL)",
        "CREATE TABLE user_sync (user_id TEXT PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE, "
        "history_seq BIGINT NOT NULL)",
        "CREATE TABLE user_history (user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE, "
        "row_id TEXT NOT NULL, seq BIGINT NOT NULL, at BIGINT NOT NULL, row_json TEXT NOT NULL, "
        "PRIMARY KEY (user_id, row_id))",
        "CREATE INDEX user_history_seq ON user_history (user_id, seq)",
        "CREATE INDEX user_history_at ON user_history (user_id, at)"}},
  };
  return kMigrations;
}

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void migrate(Database& db) {
  db.run("CREATE TABLE IF NOT EXISTS schema_migrations (version BIGINT PRIMARY KEY, applied_at BIGINT NOT NULL)");
  for (const Migration& m : migrations()) {
    db.transaction([&](Database& tx) {
      // Another instance may be applying the same migration: the primary key lets one through,
      // the others fail here (and retry, finding it applied).
      if (tx.run("SELECT version FROM schema_migrations WHERE version = $1", {m.version}).rows.size()) return;
      tx.run("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)", {m.version, wall_ms()});
      for (const char* statement : m.statements) tx.run(statement);
    });
  }
}

User user_from(const SqlResult& r, std::size_t row, std::size_t first = 0) {
  return User{r.text(row, first),     r.text(row, first + 1), r.text(row, first + 2),
              r.text(row, first + 3), r.text(row, first + 4), r.integer(row, first + 5)};
}

constexpr const char* kUserColumns = "u.id, u.openid, u.nickname, u.avatar_url, u.status, u.created_at";

}  // namespace

AccountStore::AccountStore(Database& db) : db_(db) {
  for (int attempt = 1;; ++attempt) {
    try {
      migrate(db_);
      return;
    } catch (const DatabaseError&) {
      if (attempt == 5) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
  }
}

bool AccountStore::add_qr(const std::string& code, std::int64_t now, std::int64_t expires_at,
                          const std::string& issued_to) {
  return db_.run("INSERT INTO qr_logins (code, state, user_id, created_at, expires_at, issued_to) "
                 "VALUES ($1, 'waiting', NULL, $2, $3, $4) ON CONFLICT (code) DO NOTHING",
                 {code, now, expires_at, issued_to})
             .affected == 1;
}

std::optional<QrLogin> AccountStore::find_qr(const std::string& code) {
  auto r = db_.run("SELECT state, user_id, created_at, expires_at, issued_to FROM qr_logins WHERE code = $1", {code});
  if (r.rows.empty()) return std::nullopt;
  return QrLogin{code, r.text(0, 0), r.text(0, 1), r.integer(0, 2), r.integer(0, 3), r.text(0, 4)};
}

bool AccountStore::confirm_qr(const std::string& code, const std::string& user_id, std::int64_t now,
                              std::int64_t collect_until) {
  return db_.run("UPDATE qr_logins SET state = 'confirmed', user_id = $2, "
                 "expires_at = CASE WHEN expires_at < $4 THEN $4 ELSE expires_at END "
                 "WHERE code = $1 AND state = 'waiting' AND expires_at > $3",
                 {code, user_id, now, collect_until})
             .affected == 1;
}

std::optional<std::string> AccountStore::take_qr(const std::string& code, std::int64_t now) {
  auto r = db_.run("UPDATE qr_logins SET state = 'used' WHERE code = $1 AND state = 'confirmed' AND expires_at > $2 "
                   "RETURNING user_id",
                   {code, now});
  if (r.rows.empty()) return std::nullopt;
  return r.text();
}

std::string AccountStore::newest_waiting_qr(std::int64_t now) {
  return db_
      .run("SELECT code FROM qr_logins WHERE state = 'waiting' AND expires_at > $1 "
           "ORDER BY created_at DESC, code LIMIT 1",
           {now})
      .text();
}

std::int64_t AccountStore::expire_waiting_qrs() {
  return db_.run("UPDATE qr_logins SET state = 'expired' WHERE state = 'waiting'").affected;
}

User AccountStore::user_for_openid(const std::string& openid, const std::string& nickname,
                                   const std::string& avatar_url, std::int64_t now) {
  if (auto found = find_user(openid); found && found->openid == openid) return *found;
  db_.run("INSERT INTO users (id, openid, nickname, avatar_url, status, created_at) "
          "VALUES ($1, $2, $3, $4, 'active', $5) ON CONFLICT (openid) DO NOTHING",
          {"u" + random_hex(8), openid, nickname, avatar_url, now});
  auto r = db_.run(std::string("SELECT ") + kUserColumns + " FROM users u WHERE u.openid = $1", {openid});
  if (r.rows.empty()) throw DatabaseError("the new user was not stored");
  return user_from(r, 0);
}

std::optional<User> AccountStore::find_user(const std::string& key) {
  auto r = db_.run(std::string("SELECT ") + kUserColumns + " FROM users u WHERE u.id = $1 OR u.openid = $1 "
                   "ORDER BY CASE WHEN u.id = $1 THEN 0 ELSE 1 END LIMIT 1",
                   {key});
  if (r.rows.empty()) return std::nullopt;
  return user_from(r, 0);
}

bool AccountStore::set_nickname(const std::string& user_id, const std::string& nickname) {
  return db_.run("UPDATE users SET nickname = $2 WHERE id = $1", {user_id, nickname}).affected == 1;
}

bool AccountStore::set_status(const std::string& user_id, const std::string& status) {
  return db_.run("UPDATE users SET status = $2 WHERE id = $1", {user_id, status}).affected == 1;
}

std::vector<UserSummary> AccountStore::users(std::int64_t now) {
  auto r = db_.run(std::string("SELECT ") + kUserColumns +
                       ", (SELECT COUNT(*) FROM tokens t WHERE t.user_id = u.id AND t.expires_at > $1) "
                       "FROM users u ORDER BY u.created_at, u.id",
                   {now});
  std::vector<UserSummary> out;
  for (std::size_t i = 0; i < r.rows.size(); ++i) out.push_back({user_from(r, i), r.integer(i, 6)});
  return out;
}

void AccountStore::add_token(const std::string& hash, const std::string& user_id, std::int64_t now,
                             std::int64_t expires_at) {
  db_.run("INSERT INTO tokens (hash, user_id, created_at, expires_at) VALUES ($1, $2, $3, $4)",
          {hash, user_id, now, expires_at});
}

std::optional<std::pair<User, std::int64_t>> AccountStore::user_for_token(const std::string& hash, std::int64_t now) {
  auto r = db_.run(std::string("SELECT ") + kUserColumns +
                       ", t.expires_at FROM tokens t JOIN users u ON u.id = t.user_id "
                       "WHERE t.hash = $1 AND t.expires_at > $2",
                   {hash, now});
  if (r.rows.empty()) return std::nullopt;
  return std::make_pair(user_from(r, 0), r.integer(0, 6));
}

void AccountStore::extend_token(const std::string& hash, std::int64_t expires_at) {
  db_.run("UPDATE tokens SET expires_at = $2 WHERE hash = $1 AND expires_at < $2", {hash, expires_at});
}

std::int64_t AccountStore::revoke_tokens(const std::string& user_id) {
  return db_.run("DELETE FROM tokens WHERE user_id = $1", {user_id}).affected;
}

std::int64_t AccountStore::count(const std::string& name, std::int64_t window_start) {
  return db_
      .run("INSERT INTO counters (name, window_start, hits) VALUES ($1, $2, 1) "
           "ON CONFLICT (name, window_start) DO UPDATE SET hits = counters.hits + 1 RETURNING hits",
           {name, window_start})
      .integer();
}

std::int64_t AccountStore::counted(const std::string& name, std::int64_t window_start) {
  return db_.run("SELECT hits FROM counters WHERE name = $1 AND window_start = $2", {name, window_start}).integer();
}

bool AccountStore::first_sight(const std::string& key, std::int64_t now) {
  return db_.run("INSERT INTO seen_keys (seen_key, seen_at) VALUES ($1, $2) ON CONFLICT (seen_key) DO NOTHING", {key, now})
             .affected == 1;
}

void AccountStore::purge(std::int64_t ended_before, std::int64_t older_than) {
  db_.run("DELETE FROM qr_logins WHERE expires_at < $1", {ended_before});
  db_.run("DELETE FROM tokens WHERE expires_at < $1", {ended_before});
  db_.run("DELETE FROM counters WHERE window_start < $1", {older_than});
  db_.run("DELETE FROM seen_keys WHERE seen_at < $1", {older_than});
}

std::optional<UserState> AccountStore::user_state(const std::string& user_id) {
  auto r = db_.run("SELECT version, document, updated_at FROM user_state WHERE user_id = $1", {user_id});
  if (r.rows.empty()) return std::nullopt;
  return UserState{r.integer(0, 0), r.text(0, 1), r.integer(0, 2)};
}

bool AccountStore::put_user_state(const std::string& user_id, std::int64_t expected, const std::string& document,
                                  std::int64_t now) {
  if (expected == 0)
    return db_.run("INSERT INTO user_state (user_id, version, document, updated_at) VALUES ($1, 1, $2, $3) "
                   "ON CONFLICT (user_id) DO NOTHING",
                   {user_id, document, now})
               .affected == 1;
  return db_.run("UPDATE user_state SET version = version + 1, document = $3, updated_at = $4 "
                 "WHERE user_id = $1 AND version = $2",
                 {user_id, expected, document, now})
             .affected == 1;
}

std::int64_t AccountStore::add_history(const std::string& user_id, const std::vector<HistoryRow>& rows,
                                       std::int64_t keep) {
  std::int64_t stored = 0;
  const auto n = static_cast<std::int64_t>(rows.size());
  db_.transaction([&](Database& tx) {
    stored = 0;
    // The user's counter row also orders concurrent writers of one user (PostgreSQL holds its
    // lock until the commit), so a reader's `since` never skips a row committed late.
    tx.run("INSERT INTO user_sync (user_id, history_seq) VALUES ($1, 0) ON CONFLICT (user_id) DO NOTHING", {user_id});
    std::int64_t last =
        tx.run("UPDATE user_sync SET history_seq = history_seq + $2 WHERE user_id = $1 RETURNING history_seq",
               {user_id, n})
            .integer();
    std::int64_t seq = last - n;
    for (const HistoryRow& row : rows)
      stored += tx.run("INSERT INTO user_history (user_id, row_id, seq, at, row_json) VALUES ($1, $2, $3, $4, $5) "
                       "ON CONFLICT (user_id, row_id) DO NOTHING",
                       {user_id, row.id, ++seq, row.at, row.json})
                    .affected;
    std::int64_t count = tx.run("SELECT COUNT(*) FROM user_history WHERE user_id = $1", {user_id}).integer();
    if (count > keep)
      tx.run("DELETE FROM user_history WHERE user_id = $1 AND row_id IN (SELECT row_id FROM user_history "
             "WHERE user_id = $1 ORDER BY at DESC, seq DESC LIMIT $2 OFFSET $3)",
             {user_id, count - keep, keep});
  });
  return stored;
}

std::vector<HistoryRow> AccountStore::history_since(const std::string& user_id, std::int64_t since,
                                                    std::int64_t limit) {
  auto r = db_.run("SELECT row_id, at, row_json, seq FROM user_history WHERE user_id = $1 AND seq > $2 "
                   "ORDER BY seq LIMIT $3",
                   {user_id, since, limit});
  std::vector<HistoryRow> out;
  for (std::size_t i = 0; i < r.rows.size(); ++i)
    out.push_back({r.text(i, 0), r.integer(i, 1), r.text(i, 2), r.integer(i, 3)});
  return out;
}

bool AccountStore::delete_user(const std::string& user_id) {
  bool deleted = false;
  db_.transaction([&](Database& tx) {
    // Spelled out rather than left to ON DELETE CASCADE alone: SQLite applies it only with its
    // foreign-key switch on, which a hand-opened database may lack.
    for (const char* table : {"tokens", "user_state", "user_sync", "user_history"})
      tx.run(std::string("DELETE FROM ") + table + " WHERE user_id = $1", {user_id});
    deleted = tx.run("DELETE FROM users WHERE id = $1", {user_id}).affected == 1;
  });
  return deleted;
}

void AccountStore::ping() { db_.run("SELECT 1"); }

}  // namespace ferrant::account
