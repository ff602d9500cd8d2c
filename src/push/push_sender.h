#pragma once
// Sends one push request with libcurl (HTTP POST or SMTP) and reads the service's answer.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "push/push_request.h"

namespace ferrant::push {

struct SendOutcome {
  bool delivered = false;
  bool throttled = false;  // the service said "too many" (HTTP 429 or its own code)
  bool retry = false;      // worth another try: transport failure, server error, throttled
  long http_status = 0;    // HTTP status or the last SMTP reply code; 0 when nothing came back
  std::string code;        // the service's own answer code ("0", "130101", "true"), "" when none
  std::string answer;      // the service's message, or the transport error, whole (secrets still in it:
                           // redact, then short_answer)
  std::int64_t retry_after_ms = 0;  // how long the service asked us to wait, 0 when it did not
};

/// At most 300 bytes of an answer for the log, cut at a character: only after redact(), so that
/// a secret the cut would split is already gone.
std::string short_answer(std::string_view answer);

/// The outcome an HTTP answer means for `kind` (status, body, Retry-After in seconds or -1);
/// never fails: an unreadable body counts by its status alone.
SendOutcome interpret_reply(ChannelKind kind, long status, std::string_view body, long retry_after_s);

/// Sends `request` (at most `timeout_ms`); transport failures come back as outcomes, never thrown.
/// When `cancel` turns true the request ends within a moment (an outcome that was not delivered).
SendOutcome send_request(const PushRequest& request, long timeout_ms = 15000, const std::atomic<bool>* cancel = nullptr);

}  // namespace ferrant::push
