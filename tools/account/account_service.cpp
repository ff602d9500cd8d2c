#include "account_service.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include "log.h"
#include "qr_image.h"
#include "secrets.h"

namespace ferrant::account {

namespace {

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kCollectGrace = 60'000;  // a login confirmed just before expiry can still be collected
constexpr std::size_t kMaxNickname = 32;
constexpr std::size_t kMaxBody = 4096;

// Passive replies, seen by the user in WeChat.
constexpr const char* kReplyOk = "登录成功";
constexpr const char* kReplyBlocked = "登录失败：您的账号已被禁用";
constexpr const char* kReplyUnknown = "登录码无效或已过期，请在电脑上刷新二维码后重新发送";
constexpr const char* kReplyHint = "请回复电脑上二维码下方的登录码";
constexpr const char* kReplyWelcome = "欢迎关注！请回复电脑上二维码下方的登录码完成登录";
constexpr const char* kReplyTooMany = "尝试次数过多，请一小时后再试";

std::int64_t system_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Answer json_answer(int status, const nlohmann::ordered_json& body) {
  Answer a;
  a.status = status;
  a.body = dump(body);
  return a;
}

Answer error_answer(int status, const std::string& text) { return json_answer(status, {{"error", text}}); }

Answer text_answer(int status, std::string body, std::string type = "text/plain; charset=utf-8") {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  a.content_type = std::move(type);
  return a;
}

std::int64_t window_of(std::int64_t now, std::int64_t size) { return now - now % size; }

// A Unix time in seconds, up to the year 5000 (so that it converts to milliseconds safely).
std::optional<std::int64_t> parse_seconds(const std::string& text) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 0 || n > 95'617'584'000)
    return std::nullopt;
  return n;
}

// The code as the gate's image shows it: two groups of five.
std::string caption_for(const std::string& code) { return code.substr(0, 5) + " " + code.substr(5); }

bool ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Without the white space around it, the ideographic space U+3000 included.
std::string_view trim_blanks(std::string_view s) {
  constexpr std::string_view kWideSpace = "\xE3\x80\x80";
  for (;;) {
    if (!s.empty() && ascii_blank(s.front())) s.remove_prefix(1);
    else if (s.substr(0, 3) == kWideSpace) s.remove_prefix(3);
    else if (!s.empty() && ascii_blank(s.back())) s.remove_suffix(1);
    else if (s.size() >= 3 && s.substr(s.size() - 3) == kWideSpace) s.remove_suffix(3);
    else return s;
  }
}

}  // namespace

nlohmann::ordered_json user_json(const User& user) {
  return {{"id", user.id}, {"nickname", user.nickname}, {"avatarUrl", user.avatar_url}, {"status", user.status}};
}

std::optional<std::string> clean_nickname(const std::string& typed) {
  std::string_view s = trim_blanks(typed);
  if (s.empty()) return std::nullopt;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) ++characters;
    if (c < 0x20 || c == 0x7F) return std::nullopt;                                            // C0 and DEL
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return std::nullopt;  // C1
    if (c == 0xE2 && i + 2 < s.size()) {
      auto b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
      if (b1 == 0x80 && b2 >= 0xA8 && b2 <= 0xAE) return std::nullopt;  // line/paragraph separators, bidi embeddings
      if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return std::nullopt;  // bidi isolates
    }
  }
  if (characters > kMaxNickname) return std::nullopt;
  return std::string(s);
}

std::string code_in_message(const std::string& content) {
  std::istringstream words(content);
  std::vector<std::string> parts;
  for (std::string w; words >> w;) parts.push_back(w);
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  std::size_t first = 0;
  if (first < parts.size() && lower(parts[first]) == "login") ++first;
  if (first > 0 && first < parts.size() && lower(parts[first]) == kAppId) ++first;
  std::string rest;
  for (std::size_t i = first; i < parts.size(); ++i) rest += parts[i];
  return rest.size() > 2 * kCodeLength ? "" : normalize_login_code(rest);
}

AccountService::AccountService(Database& db, ServiceConfig config, std::function<std::int64_t()> clock)
    : store_(db), config_(std::move(config)), clock_(clock ? std::move(clock) : system_ms) {}

Answer AccountService::start_qr(const std::string& app_id, const std::string& address) {
  const std::int64_t now = clock_();
  if (!qr_limiter_.allow("qr:" + address_key(address), now, config_.limits.qr_per_minute))
    return error_answer(429, "too many QR requests from this address; try again in a minute");
  if (app_id != kAppId) return error_answer(400, "unknown app_id");
  std::string code;
  for (int attempt = 0; attempt < 5 && code.empty(); ++attempt) {
    std::string candidate = new_login_code();
    if (store_.add_qr(candidate, now, now + config_.qr_ttl_ms, address_key(address))) code = candidate;
  }
  if (code.empty()) return error_answer(503, "no free login code");
  std::string login_code = std::string("login ") + kAppId + " " + code;
  std::string png = login_qr_png(login_code, caption_for(code), config_.follow_png);
  if (png.empty()) return error_answer(500, "the QR image could not be drawn");
  Answer answer = text_answer(200, std::move(png), "image/png");
  answer.code = code;
  answer.login_code = login_code;
  return answer;
}

nlohmann::ordered_json AccountService::confirmed_answer(const User& user) {
  const std::int64_t now = clock_();
  std::string token = new_token();
  store_.add_token(token_hash(token), user.id, now, now + config_.token_ttl_ms);
  log()->info("login of user {} confirmed", user.id);
  return {{"status", "confirmed"}, {"user", user_json(user)}, {"token", token}};
}

Answer AccountService::qr_status(const std::string& id, const std::string& address) {
  const std::int64_t now = clock_();
  const std::string who = address_key(address);
  const std::string miss_counter = "miss:" + who;
  const std::int64_t hour = window_of(now, kHour);
  const std::string code = normalize_login_code(id);
  std::optional<QrLogin> qr;
  bool looked_up = false;
  // Past the miss limit every poll of the address is refused, known code or not, so that the
  // answers no longer tell a hit from a miss; except the polls of logins opened from this same
  // address: someone guessing from an address that others share (an office behind one NAT
  // address) does not lock their logins out. Those few codes are all the guessing could still
  // tell apart.
  // Where every code confirms itself (local mode) there is nothing to guess, and no miss limit.
  const bool count_misses = config_.limits.misses_per_hour > 0 && !config_.auto_confirm_ms;
  if (count_misses && store_.counted(miss_counter, hour) >= config_.limits.misses_per_hour) {
    qr = code.empty() ? std::nullopt : store_.find_qr(code);
    looked_up = true;
    if (!qr || qr->issued_to != who) return error_answer(429, "too many unknown QR ids from this address; try again later");
  }
  if (!poll_limiter_.allow("poll:" + who, now, config_.limits.polls_per_minute))
    return error_answer(429, "too many polls from this address; try again in a minute");
  if (!looked_up) qr = code.empty() ? std::nullopt : store_.find_qr(code);
  if (!qr) {
    if (count_misses) store_.count(miss_counter, hour);
    return error_answer(404, "unknown QR id");
  }
  if (qr->state == "waiting") {
    if (now >= qr->expires_at) return error_answer(410, "QR id expired");
    if (!config_.auto_confirm_ms || now - qr->created_at < *config_.auto_confirm_ms)
      return json_answer(200, {{"status", "waiting"}});
    User local = store_.user_for_openid(config_.auto_openid, config_.auto_nickname, config_.avatar_url, now);
    store_.confirm_qr(code, local.id, now, now + kCollectGrace);
    qr = store_.find_qr(code);
    if (!qr) return error_answer(410, "QR id expired");
  }
  if (qr->state != "confirmed") return error_answer(410, qr->state == "used" ? "QR id already used" : "QR id expired");
  auto user_id = store_.take_qr(code, now);
  if (!user_id) return error_answer(410, "QR id already used");
  auto user = store_.find_user(*user_id);
  if (!user) return error_answer(410, "the confirming account no longer exists");
  if (user->status == "blocked") return json_answer(200, {{"status", "blocked"}});
  return json_answer(200, confirmed_answer(*user));
}

std::optional<std::pair<User, std::string>> AccountService::bearer_user(const std::string& authorization) {
  constexpr std::string_view kPrefix = "Bearer ";
  if (authorization.size() <= kPrefix.size() || authorization.size() > 512 ||
      authorization.compare(0, kPrefix.size(), kPrefix) != 0)
    return std::nullopt;
  const std::int64_t now = clock_();
  std::string hash = token_hash(std::string_view(authorization).substr(kPrefix.size()));
  auto found = store_.user_for_token(hash, now);
  if (!found) return std::nullopt;
  // Tokens live token_ttl_ms past their last use; the expiry moves at most once an hour.
  if (found->second - now < config_.token_ttl_ms - kHour) store_.extend_token(hash, now + config_.token_ttl_ms);
  return std::make_pair(std::move(found->first), hash);
}

Answer AccountService::profile(const std::string& authorization) {
  auto user = bearer_user(authorization);
  if (!user) return error_answer(401, "invalid or expired token");
  return json_answer(200, user_json(user->first));
}

Answer AccountService::change_nickname(const std::string& authorization, const std::string& body) {
  auto user = bearer_user(authorization);
  if (!user) return error_answer(401, "invalid or expired token");
  if (user->first.status == "blocked") return error_answer(403, "the account is blocked");
  if (body.size() > kMaxBody) return error_answer(413, "the body is too large");
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return error_answer(400, "the body must be a JSON object");
  auto it = j.find("nickname");
  if (it == j.end() || !it->is_string()) return error_answer(400, "nickname must be a text");
  auto nickname = clean_nickname(it->get<std::string>());
  if (!nickname)
    return error_answer(400, "nickname must have 1 to 32 characters and no control characters");
  if (!store_.set_nickname(user->first.id, *nickname)) return error_answer(404, "unknown user");
  user->first.nickname = *nickname;
  return json_answer(200, user_json(user->first));
}

Answer AccountService::verify_callback(const CallbackRequest& r) {
  if (config_.wechat_token.empty()) return error_answer(404, "no official account is configured");
  auto ts = parse_seconds(r.timestamp);
  const std::string signature = wechat_signature({config_.wechat_token, r.timestamp, r.nonce});
  if (!ts || r.nonce.empty() || !same_signature(r.signature, signature)) return error_answer(403, "bad signature");
  if (std::abs(*ts * 1000 - clock_()) > config_.wechat_window_ms) return error_answer(403, "stale timestamp");
  // The check signs what a plaintext message signs: one replay set for both, so a check seen
  // once cannot come back as a message (nor as another check).
  if (!store_.first_sight("wx:" + signature, clock_())) return error_answer(403, "replayed request");
  return text_answer(200, r.echostr);
}

Answer AccountService::receive_callback(const CallbackRequest& r) {
  if (config_.wechat_token.empty()) return error_answer(404, "no official account is configured");
  auto ts = parse_seconds(r.timestamp);
  if (!ts || r.nonce.empty()) return error_answer(403, "bad signature");
  std::string xml;
  std::string signature;
  if (config_.wechat_cipher) {
    // Safe mode: only encrypted messages, signed over their ciphertext.
    if (r.encrypt_type != "aes") return error_answer(403, "plaintext messages are refused in safe mode");
    auto encrypted = wechat_encrypted_part(r.body);
    if (!encrypted) return error_answer(400, "not a safe-mode message");
    signature = wechat_signature({config_.wechat_token, r.timestamp, r.nonce, *encrypted});
    if (!same_signature(r.msg_signature, signature)) return error_answer(403, "bad signature");
    if (std::abs(*ts * 1000 - clock_()) > config_.wechat_window_ms) return error_answer(403, "stale timestamp");
    if (!store_.first_sight("wx:" + signature, clock_())) return text_answer(200, "success");
    auto plain = config_.wechat_cipher->decrypt(*encrypted);
    if (!plain) return error_answer(400, "the message does not decrypt");
    xml = std::move(*plain);
  } else {
    if (!r.encrypt_type.empty() && r.encrypt_type != "raw") return error_answer(400, "no AES key is configured");
    signature = wechat_signature({config_.wechat_token, r.timestamp, r.nonce});
    if (!same_signature(r.signature, signature)) return error_answer(403, "bad signature");
    if (std::abs(*ts * 1000 - clock_()) > config_.wechat_window_ms) return error_answer(403, "stale timestamp");
    if (!store_.first_sight("wx:" + signature, clock_())) return text_answer(200, "success");
    xml = r.body;
  }
  auto message = parse_wechat_message(xml);
  if (!message) return error_answer(400, "not a message");
  // The platform sends a message again when the answer is slow; the first one counted.
  if (!message->msg_id.empty() && !store_.first_sight("wxmsg:" + message->from + ":" + message->msg_id, clock_()))
    return text_answer(200, "success");

  std::string reply;
  if (message->type == "text") reply = handle_text(*message);
  else if (message->type == "event" && message->event == "subscribe") reply = kReplyWelcome;
  else if (message->type != "event") reply = kReplyHint;
  if (reply.empty()) return text_answer(200, "success");
  return text_answer(200, reply_to(*message, reply), "application/xml; charset=utf-8");
}

std::string AccountService::handle_text(const WechatMessage& message) {
  const std::int64_t now = clock_();
  const std::string counter = "wxmiss:" + message.from;
  const std::int64_t hour = window_of(now, kHour);
  if (config_.limits.misses_per_hour > 0 && store_.counted(counter, hour) >= config_.limits.misses_per_hour)
    return kReplyTooMany;
  std::string code = code_in_message(message.content);
  if (code.empty()) return kReplyHint;
  auto qr = store_.find_qr(code);
  if (!qr || qr->state != "waiting" || now >= qr->expires_at) {
    if (!qr && config_.limits.misses_per_hour > 0) store_.count(counter, hour);
    return kReplyUnknown;
  }
  User user = store_.user_for_openid(message.from, config_.new_nickname, config_.avatar_url, now);
  if (!store_.confirm_qr(code, user.id, now, now + kCollectGrace)) return kReplyUnknown;
  return user.status == "blocked" ? kReplyBlocked : kReplyOk;
}

std::string AccountService::reply_to(const WechatMessage& message, const std::string& text) {
  const std::int64_t seconds = clock_() / 1000;
  std::string xml = wechat_text_reply(message.from, message.to, text, seconds);
  if (!config_.wechat_cipher) return xml;
  std::string encrypted = config_.wechat_cipher->encrypt(xml);
  std::string timestamp = std::to_string(seconds);
  std::string nonce = random_hex(8);
  return wechat_encrypted_reply(encrypted, wechat_signature({config_.wechat_token, timestamp, nonce, encrypted}),
                                timestamp, nonce);
}

std::string AccountService::confirm_newest(const std::string& openid, const std::string& nickname) {
  const std::int64_t now = clock_();
  std::string code = store_.newest_waiting_qr(now);
  if (code.empty()) return "";
  User user = store_.user_for_openid(openid, nickname, config_.avatar_url, now);
  return store_.confirm_qr(code, user.id, now, now + kCollectGrace) ? code : "";
}

void AccountService::purge() {
  const std::int64_t now = clock_();
  store_.purge(now - kDay, now - kDay);
}

bool AccountService::healthy() {
  try {
    store_.ping();
    return true;
  } catch (const DatabaseError&) {
    return false;
  }
}

std::string AccountService::status_text() {
  std::ostringstream out;
  const Limits& l = config_.limits;
  if (config_.auto_confirm_ms) {
    out << "every QR login is confirmed by itself " << *config_.auto_confirm_ms / 1000.0
        << " s after it was issued, for the user " << config_.auto_nickname << "; no official account\n";
  } else if (!config_.wechat_token.empty()) {
    out << "official account: messages at /wechat/callback, "
        << (config_.wechat_cipher ? "safe mode (AES)" : "plaintext mode") << '\n';
  } else {
    out << "no official account: QR logins are confirmed only from outside\n";
  }
  out << "database: " << config_.database << '\n'
      << "QR codes live " << config_.qr_ttl_ms / 1000 << " s; tokens " << config_.token_ttl_ms / kDay
      << " days after their last use\n"
      << "limits per address: " << l.qr_per_minute << " QR codes/min, " << l.polls_per_minute
      << " polls/min and " << l.syncs_per_minute << " sync requests/min (each instance), " << l.misses_per_hour
      << " unknown QR ids/h (shared; 0 = no limit; logins opened from the address stay open to it)\n";
  return out.str();
}

}  // namespace ferrant::account
