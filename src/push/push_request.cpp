#include "push/push_request.h"

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "api/utf8.h"
#include "push/signing.h"

namespace ferrant::push {

namespace {

// Message size limits from each service's documentation (docs/push.md lists them and their sources).
constexpr std::size_t kWecomTextBytes = 2048;
constexpr std::size_t kDingtalkTextBytes = 4000;  // not documented as a number; kept well below 20 KB
constexpr std::size_t kFeishuTextBytes = 18000;   // the whole request must stay under 20 KB
constexpr std::size_t kServerchanTitleChars = 32;
constexpr std::size_t kServerchanDespBytes = 32 * 1024;
constexpr std::size_t kMailTextBytes = 16 * 1024;  // no limit of its own; a digest stays readable
constexpr std::size_t kTitleBytes = 256;  // Bark, ntfy and the mail subject: one line a phone shows
constexpr std::size_t kNtfyMessageBytes = 4096;
constexpr std::size_t kBarkBodyBytes = 3000;      // APNs payloads are limited to 4 KB in all
constexpr std::size_t kTelegramTextBytes = 4096;  // 4096 characters; bytes are the safe measure

const char* kJson = "Content-Type: application/json; charset=utf-8";

std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::string trim_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// At most `n` UTF-8 characters of `text`.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    i = api::utf8_next_char(text, i);
    ++count;
  }
  return std::string(text.substr(0, i));
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// One line of at most `max_bytes`: control characters (a line break too) become blanks, a cut
// ends at a whole character with "…".
std::string one_line(std::string_view text, std::size_t max_bytes) {
  std::string line;
  for (char c : text) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
  if (line.size() <= max_bytes) return line;
  static constexpr std::string_view kEllipsis = "…";
  std::size_t cut = max_bytes > kEllipsis.size() ? max_bytes - kEllipsis.size() : 0;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return line.substr(0, cut) + std::string(kEllipsis);
}

std::string crlf_lines(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\r\n";
    else if (c != '\r') out += c;
  }
  return out;
}

std::string wrapped_base64(std::string_view bytes) {
  std::string b = base64(bytes), out;
  for (std::size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
  return out;
}

std::string with_query(const std::string& url, const std::string& query) {
  return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

PushRequest email_request(const PushChannel& c, const Message& m, std::int64_t now_ms, std::string_view message_id) {
  PushRequest r;
  r.kind = c.kind;
  r.url = c.url;
  r.username = c.username;
  r.password = c.password;
  r.mail_from = "<" + c.from + ">";
  std::string to_header;
  for (const auto& to : c.to) {
    r.rcpt.push_back("<" + to + ">");
    to_header += (to_header.empty() ? "" : ", ") + to;
  }
  r.require_tls = !is_loopback_address(c.url);
  std::string id = message_id.empty() ? std::to_string(now_ms) : std::string(message_id);
  r.body = "Date: " + mail_date(now_ms) + "\r\nFrom: Tidewell <" + c.from + ">\r\nTo: " + to_header +
           "\r\nSubject: " + encode_header_text(one_line(m.title, kTitleBytes)) + "\r\nMessage-ID: <" + id +
           "@tidewell.invalid>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           wrapped_base64(crlf_lines(fit_utf8(message_text(m), kMailTextBytes)));
  return r;
}

}  // namespace

std::size_t text_budget(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::wecom: return kWecomTextBytes;
    case ChannelKind::dingtalk: return kDingtalkTextBytes;
    case ChannelKind::feishu: return kFeishuTextBytes;
    case ChannelKind::serverchan: return kServerchanDespBytes / 2;  // every line break is sent twice
    case ChannelKind::bark: return kBarkBodyBytes;
    case ChannelKind::ntfy: return kNtfyMessageBytes;
    case ChannelKind::telegram: return kTelegramTextBytes;
    case ChannelKind::email: return kMailTextBytes;
  }
  return kWecomTextBytes;
}

std::string serverchan_url(std::string_view base, std::string_view key) {
  if (!base.empty()) return trim_slash(std::string(base)) + "/" + std::string(key) + ".send";
  if (key.substr(0, 4) == "sctp") {
    std::size_t end = 4;
    while (end < key.size() && key[end] >= '0' && key[end] <= '9') ++end;
    if (end > 4 && end < key.size() && key[end] == 't')
      return "https://" + std::string(key.substr(4, end - 4)) + ".push.ft07.com/send/" + std::string(key) + ".send";
  }
  return "https://sctapi.ftqq.com/" + std::string(key) + ".send";
}

std::string encode_header_text(std::string_view raw) {
  // A line break in a name would start a header line of its own (a Bcc:, say): controls go first.
  std::string clean;
  for (char c : raw) clean += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
  std::string_view text = clean;
  if (is_ascii(text)) return clean;
  // Encoded words of at most 75 characters: 45 bytes of UTF-8 give 60 characters of base64.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = std::min(text.size(), i + 45);
    // A run of 45 stray continuation bytes has no boundary to step back to: cut it as it is.
    if (const std::size_t start = api::utf8_char_start(text, end, i); start > i) end = start;
    out += (out.empty() ? "" : "\r\n ") + std::string("=?UTF-8?B?") + base64(text.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

std::string mail_date(std::int64_t now_ms) {
  using namespace std::chrono;
  const sys_seconds t{seconds{now_ms / 1000}};
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> time{t - day};
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d +0000", kDays[weekday{day}.c_encoding()],
                static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                static_cast<int>(ymd.year()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return buf;
}

api::Result<PushRequest> build_request(const PushChannel& c, const Message& m, std::int64_t now_ms,
                                       std::string_view message_id) {
  if (auto valid = validate(c); !valid) return api::Result<PushRequest>::failure(valid.error());
  if (c.kind == ChannelKind::email) return email_request(c, m, now_ms, message_id);

  PushRequest r;
  r.kind = c.kind;
  r.headers.push_back(kJson);
  const std::string text = message_text(m);
  const int rank = level_rank(m.level);
  nlohmann::json body;
  switch (c.kind) {
    case ChannelKind::wecom:
      r.url = c.url;
      body = {{"msgtype", "text"}, {"text", {{"content", fit_utf8(text, kWecomTextBytes)}}}};
      break;
    case ChannelKind::dingtalk: {
      r.url = c.url;
      if (!c.secret.empty()) {
        const std::string sign = dingtalk_sign(c.secret, now_ms);
        r.secrets = {sign, url_escape(sign)};
        r.url = with_query(c.url, "timestamp=" + std::to_string(now_ms) + "&sign=" + r.secrets[1]);
      }
      body = {{"msgtype", "text"}, {"text", {{"content", fit_utf8(text, kDingtalkTextBytes)}}}};
      break;
    }
    case ChannelKind::feishu: {
      r.url = c.url;
      if (!c.secret.empty()) {
        const std::int64_t seconds = now_ms / 1000;
        body["timestamp"] = std::to_string(seconds);
        body["sign"] = feishu_sign(c.secret, seconds);
        r.secrets = {body["sign"].get<std::string>()};
      }
      body["msg_type"] = "text";
      body["content"] = {{"text", fit_utf8(text, kFeishuTextBytes)}};
      break;
    }
    case ChannelKind::serverchan: {
      r.url = serverchan_url(c.url, c.token);
      // desp is Markdown: a blank line between lines keeps them apart.
      std::string desp;
      for (char ch : m.body) desp += ch == '\n' ? std::string("\n\n") : std::string(1, ch);
      body = {{"title", first_chars(one_line(m.title, kServerchanTitleChars * 4), kServerchanTitleChars)},
              {"desp", fit_utf8(desp, kServerchanDespBytes)}};
      break;
    }
    case ChannelKind::bark:
      r.url = trim_slash(c.url.empty() ? "https://api.day.app" : c.url) + "/push";
      body = {{"device_key", c.token},
              {"title", one_line(m.title, kTitleBytes)},
              {"body", fit_utf8(m.body.empty() ? m.title : m.body, kBarkBodyBytes)},
              {"group", "Tidewell"},
              {"level", rank >= 3 ? "timeSensitive" : "active"}};
      break;
    case ChannelKind::ntfy:
      r.url = trim_slash(c.url.empty() ? "https://ntfy.sh" : c.url) + "/";
      if (!c.token.empty()) r.headers.push_back("Authorization: Bearer " + c.token);
      body = {{"topic", c.topic},
              {"title", one_line(m.title, kTitleBytes)},
              {"message", fit_utf8(m.body.empty() ? m.title : m.body, kNtfyMessageBytes)},
              {"priority", rank >= 3 ? 5 : rank == 2 ? 4 : 3},
              {"tags", {m.is_test ? "white_check_mark" : "chart_with_upwards_trend"}}};
      break;
    case ChannelKind::telegram:
      r.url = trim_slash(c.url.empty() ? "https://api.telegram.org" : c.url) + "/bot" + c.token + "/sendMessage";
      r.proxy = c.proxy;
      // Plain text (no parse_mode): stock names and reasons are never read as markup.
      body = {{"chat_id", c.topic}, {"text", fit_utf8(text, kTelegramTextBytes)}, {"disable_web_page_preview", true}};
      break;
    case ChannelKind::email:
      break;
  }
  r.body = dump(body);
  return r;
}

}  // namespace ferrant::push
