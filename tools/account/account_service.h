#pragma once
// The account service without its HTTP dress: QR logins, their confirmation through the official
// account's message callback (or by themselves in local mode), bearer tokens and profiles.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "account_store.h"
#include "rate_limit.h"
#include "wechat.h"

namespace ferrant::account {

inline constexpr const char* kAppId = "brisvane";

struct Limits {
  std::int64_t qr_per_minute = 20;      // QR requests per address, counted by each instance
  std::int64_t polls_per_minute = 600;  // status polls per address, counted by each instance
  std::int64_t misses_per_hour = 10;    // unknown codes per address or WeChat user, shared
  std::int64_t syncs_per_minute = 600;  // state and history requests per address, counted by each instance
};

struct ServiceConfig {
  std::int64_t qr_ttl_ms = 300'000;
  std::int64_t token_ttl_ms = 30LL * 86'400'000;     // since the token's last use
  std::optional<std::int64_t> auto_confirm_ms;       // local mode: confirmed by itself after this
  std::string auto_openid = "local";
  std::string auto_nickname = "本机用户";
  std::string new_nickname = "微信用户";              // a WeChat user's name until changed
  std::string avatar_url;
  Limits limits;
  std::string wechat_token;                          // "" = no message callback
  std::optional<WechatCipher> wechat_cipher;         // safe mode
  std::int64_t wechat_window_ms = 300'000;           // how far a message's timestamp may be off
  std::string follow_png;                            // the official account's QR code image
  std::string database;                              // for the status page, without password
};

// An HTTP answer: status and JSON body, or status and bytes with their type.
struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::string code;        // start QR login: the QR id
  std::string login_code;  // start QR login: "login brisvane {id}"
  std::string etag;        // the user state's version, as an ETag ("" = none)
};

struct CallbackRequest {
  std::string signature, msg_signature, timestamp, nonce, encrypt_type, echostr, body;
};

class AccountService {
 public:
  /// `clock` gives milliseconds since the epoch (the system clock when empty); throws
  /// DatabaseError when the schema cannot be brought up to date.
  AccountService(Database& db, ServiceConfig config, std::function<std::int64_t()> clock = {});

  Answer start_qr(const std::string& app_id, const std::string& address);
  Answer qr_status(const std::string& id, const std::string& address);
  /// `authorization` is the whole Authorization header.
  Answer profile(const std::string& authorization);
  Answer change_nickname(const std::string& authorization, const std::string& body);
  /// The user's synchronised state: {"version": N, "state": document or null}, ETag "N".
  Answer get_state(const std::string& authorization, const std::string& address);
  /// Writes the state when `if_match` names the stored version (0 before the first write): the
  /// new version; 412 with the current state when it moved on, 428 without If-Match.
  Answer put_state(const std::string& authorization, const std::string& if_match, const std::string& body,
                   const std::string& address);
  /// {"rows": [...], "next": N, "more": bool}: the history rows that arrived after `since`.
  Answer get_history(const std::string& authorization, const std::string& since, const std::string& address);
  /// Stores {"rows": [{"id": ..., "at": ms, ...}]}, ids seen before skipped: {"stored", "duplicates"}.
  Answer post_history(const std::string& authorization, const std::string& body, const std::string& address);

  /// GET: the server-address check (echostr); POST: one message, answered with a passive reply.
  Answer verify_callback(const CallbackRequest& request);
  Answer receive_callback(const CallbackRequest& request);

  /// Confirms the newest waiting login for `openid` (the simulator's scan); its code, "" when none waits.
  std::string confirm_newest(const std::string& openid, const std::string& nickname);
  /// Forgets what ended long ago; called now and then.
  void purge();
  /// A plain-text page saying how this instance runs.
  std::string status_text();
  bool healthy();

  AccountStore& store() { return store_; }
  const ServiceConfig& config() const { return config_; }
  std::int64_t now() const { return clock_(); }

 private:
  std::string reply_to(const WechatMessage& message, const std::string& text);
  std::string handle_text(const WechatMessage& message);
  std::optional<std::pair<User, std::string>> bearer_user(const std::string& authorization);
  nlohmann::ordered_json confirmed_answer(const User& user);

  AccountStore store_;
  ServiceConfig config_;
  std::function<std::int64_t()> clock_;
  WindowLimiter qr_limiter_{60'000};
  WindowLimiter poll_limiter_{60'000};
  WindowLimiter sync_limiter_{60'000};

  // The user of a sync request, or the answer that refuses it (flood, token, block).
  std::variant<User, Answer> sync_user(const std::string& authorization, const std::string& address);
};

/// The user record the page reads: id, nickname, avatarUrl, status.
nlohmann::ordered_json user_json(const User& user);

/// The nickname to store for `typed` (blanks around it removed), or nullopt when it is empty,
/// longer than 32 characters or holds control characters.
std::optional<std::string> clean_nickname(const std::string& typed);

/// The login code in a message: "login brisvane CODE" or the code alone; "" when there is none.
std::string code_in_message(const std::string& content);

}  // namespace ferrant::account
