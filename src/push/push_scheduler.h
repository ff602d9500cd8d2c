#pragma once
// Which alerts go where and when: routing, one message per alert key, rate shaping into digests,
// retries with back-off and the delivery log. No I/O and no clock of its own: times are arguments.
// A channel has at most one message out at a time: take_due hands it none until report (or
// release, for a reserved test) says the last one was answered.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "push/push_channel.h"
#include "push/push_message.h"
#include "push/push_sender.h"
#include "push/rate_limit.h"

namespace ferrant::push {

/// One message to send now: a single alert, a digest (several alerts) or a test (none).
struct Outgoing {
  std::uint64_t id = 0;
  std::string channel_id;
  Message message;
  std::vector<AlertInfo> alerts;
  int attempt = 1;
};

/// A stock as the delivery log names it: which alert of it a message carried.
struct LoggedStock {
  std::string code, name;
  std::string minute;  // the surge's minute ("10:08"), else the signal's
  std::string level;
};

struct DeliveryRecord {
  std::int64_t time_ms = 0;  // Unix milliseconds
  std::string channel_id, channel_name, kind;
  std::vector<std::string> keys;  // the alert keys the message carried
  bool digest = false;
  std::string outcome;  // "sent", "retrying", "failed" or "quiet" (held back by quiet hours)
  long http_status = 0;
  std::string code;     // the service's answer code
  std::string detail;   // the service's answer or the error, secrets removed
  int attempt = 1;
  std::vector<LoggedStock> stocks;  // the stocks the message carried, in the keys' order
};
void to_json(nlohmann::ordered_json& out, const DeliveryRecord& r);
/// The log's names of `alerts`, in their order.
std::vector<LoggedStock> logged_stocks(const std::vector<AlertInfo>& alerts);

enum class RouteVerdict { send, needs_key, disabled, below_level, other_stock, quiet_hours };
/// Whether `channel` takes `alert` at `local_minute` (minutes after local midnight).
RouteVerdict route(const PushChannel& channel, const AlertInfo& alert, int local_minute);

class PushScheduler {
 public:
  struct Options {
    std::int64_t digest_linger_ms = 2000;  // how long alerts gather for a digest on the last token
    int max_attempts = 3;
    std::int64_t first_retry_ms = 2000;    // then four times as long after each failure
    std::int64_t throttle_pause_ms = 60000;  // a channel that says "too fast" without saying how long
    std::size_t log_capacity = 200;
  };
  explicit PushScheduler(Options options);

  /// Takes the configured channels; state (tokens, keys already sent) stays for unchanged ids.
  void set_channels(const std::vector<PushChannel>& channels);
  /// Queues the alert for every channel that takes it and has not sent its key; how many did.
  std::size_t offer(const AlertInfo& alert, std::int64_t now_ms, int local_minute);
  /// The messages the rate limits allow at `now_ms`, tokens taken: at most one per channel, and
  /// none for a channel whose last message is still out.
  std::vector<Outgoing> take_due(std::int64_t now_ms);
  /// Records what became of a message; schedules a retry when the failure may pass.
  void report(const Outgoing& sent, const SendOutcome& outcome, std::int64_t now_ms);
  /// Takes a token of the channel for a message sent outside the queue (a test); false when
  /// the channel has none free now, has a message out, or does not exist. release() when it was
  /// answered.
  bool reserve(const std::string& channel_id, std::int64_t now_ms);
  void release(const std::string& channel_id, std::int64_t now_ms);
  /// Whether a message of the channel is out now.
  bool busy(const std::string& channel_id) const;
  /// Adds a record to the delivery log.
  void note(DeliveryRecord record) { add_record(std::move(record)); }
  /// When take_due has something next; nullopt when nothing is waiting.
  std::optional<std::int64_t> next_wake(std::int64_t now_ms);
  /// The delivery log, newest first, at most `log_capacity` records.
  std::vector<DeliveryRecord> log() const;
  /// Every alert still waiting to go (queued or waiting for a retry), by channel id.
  std::vector<std::pair<std::string, std::vector<AlertInfo>>> unsent() const;

 private:
  struct Queued {
    AlertInfo alert;
    std::int64_t since_ms;
  };
  struct Sent {
    std::int64_t day = -1;
    std::string alert_time;
    int rank = 0;
    std::set<std::string> keys;
  };
  struct Retry {
    Outgoing out;
    std::int64_t due_ms;
  };
  struct State {
    PushChannel channel;
    RateLimiter limiter;
    std::deque<Queued> pending;
    std::vector<Retry> retries;
    std::map<std::string, Sent> sent;  // by stock code
    bool busy = false;                 // a message of the channel is out
  };
  // What a channel sends next: nothing (until `wake`, if set), one alert alone, or a digest of
  // the first `count` alerts of `order` (pending's positions, highest level first, then oldest).
  struct Plan {
    enum class What { nothing, retry, single, digest } what = What::nothing;
    std::vector<std::size_t> order;
    std::size_t count = 0;
    std::optional<std::int64_t> wake;
  };
  Plan plan(State& s, std::int64_t now_ms);
  Outgoing make(State& s, std::vector<AlertInfo> alerts);
  // True when, with every free token spent, the next one comes later than the digest linger.
  bool tokens_scarce(const State& s, std::size_t free, std::int64_t now_ms) const;
  void add_record(DeliveryRecord r);

  Options options_;
  std::map<std::string, State> states_;
  std::deque<DeliveryRecord> log_;
  std::uint64_t next_id_ = 1;
};

}  // namespace ferrant::push
