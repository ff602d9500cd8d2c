#pragma once
// The request each service expects for one message: address, headers, body (or an SMTP envelope).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/result.h"
#include "push/push_channel.h"
#include "push/push_message.h"

namespace ferrant::push {

struct PushRequest {
  ChannelKind kind = ChannelKind::wecom;
  std::string url;                   // https://... or smtp(s)://...
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // HTTP body, or the whole e-mail (RFC 5322, CRLF lines)
  std::string proxy;                 // "" : the system's proxy settings
  // SMTP only
  std::string username, password, mail_from;
  std::vector<std::string> rcpt;
  bool require_tls = true;  // STARTTLS must succeed on smtp://; only loopback servers may go without
  std::vector<std::string> secrets;  // values made for this request (signatures) that must not leak
};

/// The request for `message` on `channel` at `now_ms` (Unix milliseconds; signatures use it);
/// `message_id` names the e-mail. A failure when the channel does not validate.
api::Result<PushRequest> build_request(const PushChannel& channel, const Message& message, std::int64_t now_ms,
                                       std::string_view message_id = "");

/// How many bytes of a message's text (title and body, message_text) the channel's service takes
/// whole; a digest is made no longer than this, so nothing in it is cut.
std::size_t text_budget(ChannelKind kind);

/// The Server酱 address for a SendKey: "sctp{n}t..." keys go to {n}.push.ft07.com, others to
/// sctapi.ftqq.com; a non-empty `base` replaces either ("{base}/{key}.send").
std::string serverchan_url(std::string_view base, std::string_view sendkey);

/// An RFC 2047 header value: ASCII unchanged, anything else as folded UTF-8 base64 words.
std::string encode_header_text(std::string_view text);

/// An RFC 1123 date ("Mon, 05 Jan 2026 01:30:00 +0000") for Unix milliseconds, in UTC.
std::string mail_date(std::int64_t now_ms);

}  // namespace ferrant::push
