#pragma once
// The account service's records and every statement it runs, on either database. Times are
// milliseconds since the Unix epoch, given by the caller.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database.h"

namespace ferrant::account {

struct User {
  std::string id;
  std::string openid;  // the WeChat user (per official account), "local" for the local user
  std::string nickname;
  std::string avatar_url;
  std::string status;  // "active" or "blocked"
  std::int64_t created_at = 0;
};

// One QR login: "waiting" for its code, "confirmed" by a user, "used" once its token went out,
// "expired" when ended early.
struct QrLogin {
  std::string code;
  std::string state;
  std::string user_id;
  std::int64_t created_at = 0;
  std::int64_t expires_at = 0;
  std::string issued_to;  // the address key it was opened from ("" before that was kept)
};

// A user's synchronised settings: one JSON document and its version (1 for the first write).
struct UserState {
  std::int64_t version = 0;
  std::string document;  // JSON text
  std::int64_t updated_at = 0;
};

// One row of a user's alert history as the app sent it: its own id, its time, the whole row.
struct HistoryRow {
  std::string id;
  std::int64_t at = 0;
  std::string json;
  std::int64_t seq = 0;  // the order rows arrived in, per user (the `since` of a read)
};

struct UserSummary {
  User user;
  std::int64_t live_tokens = 0;
};

class AccountStore {
 public:
  /// Brings the schema up to date (safe when several instances start at once); throws DatabaseError.
  explicit AccountStore(Database& db);

  /// False when the code is taken already.
  bool add_qr(const std::string& code, std::int64_t now, std::int64_t expires_at, const std::string& issued_to = "");
  std::optional<QrLogin> find_qr(const std::string& code);
  /// Waiting and unexpired -> confirmed by `user_id`, collectable until `collect_until` at least.
  bool confirm_qr(const std::string& code, const std::string& user_id, std::int64_t now, std::int64_t collect_until);
  /// Confirmed -> used, for exactly one caller; that caller gets the confirming user's id.
  std::optional<std::string> take_qr(const std::string& code, std::int64_t now);
  /// The code of the newest waiting login, "" when none.
  std::string newest_waiting_qr(std::int64_t now);
  /// Ends every waiting login; the number ended.
  std::int64_t expire_waiting_qrs();

  /// The user of `openid`, created with `nickname` and `avatar_url` when new.
  User user_for_openid(const std::string& openid, const std::string& nickname, const std::string& avatar_url,
                       std::int64_t now);
  /// The user whose id or openid is `key`.
  std::optional<User> find_user(const std::string& key);
  bool set_nickname(const std::string& user_id, const std::string& nickname);
  bool set_status(const std::string& user_id, const std::string& status);
  std::vector<UserSummary> users(std::int64_t now);

  void add_token(const std::string& hash, const std::string& user_id, std::int64_t now, std::int64_t expires_at);
  /// The user of an unexpired token, and when the token expires.
  std::optional<std::pair<User, std::int64_t>> user_for_token(const std::string& hash, std::int64_t now);
  void extend_token(const std::string& hash, std::int64_t expires_at);
  std::int64_t revoke_tokens(const std::string& user_id);

  /// Adds one to the counter `name` of the window starting at `window_start`; the new count.
  std::int64_t count(const std::string& name, std::int64_t window_start);
  /// The counter's value without changing it (0 when absent).
  std::int64_t counted(const std::string& name, std::int64_t window_start);
  /// True the first time `key` is seen; false for a repeat.
  bool first_sight(const std::string& key, std::int64_t now);

  /// Forgets logins and tokens that ended before `ended_before`, and counters and seen keys older
  /// than `older_than`.
  void purge(std::int64_t ended_before, std::int64_t older_than);

  /// The user's state; nullopt before its first write.
  std::optional<UserState> user_state(const std::string& user_id);
  /// Writes `document` as version `expected` + 1 when the stored version is `expected` (0: none
  /// yet), in one statement; false when it has moved on.
  bool put_user_state(const std::string& user_id, std::int64_t expected, const std::string& document, std::int64_t now);
  /// Stores the rows whose id is new for the user, numbered after the user's last, then keeps the
  /// `keep` newest by time; in one transaction. The number of rows stored.
  std::int64_t add_history(const std::string& user_id, const std::vector<HistoryRow>& rows, std::int64_t keep);
  /// Up to `limit` rows numbered after `since`, in that order.
  std::vector<HistoryRow> history_since(const std::string& user_id, std::int64_t since, std::int64_t limit);
  /// Removes the user with everything of theirs (tokens, state, history); false when unknown.
  bool delete_user(const std::string& user_id);

  /// SELECT 1: throws DatabaseError when the database cannot answer.
  void ping();

 private:
  Database& db_;
};

}  // namespace ferrant::account
