#pragma once
// Token buckets per channel at each service's documented limit; the clock is an argument.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "push/push_channel.h"

namespace ferrant::push {

/// `count` sends per `window_ms`. Sliding: a token spent on a request comes back one window after
/// the request's answer (settle), so however long the request took to arrive, no window of that
/// length at the service ever holds more (the group bots count this way).
/// Refilling: a bucket of `count` tokens that gains one every `window_ms` (ntfy's own scheme).
struct RateRule {
  std::size_t count = 1;
  std::int64_t window_ms = 1000;
  bool sliding = true;
};

class RateLimiter {
 public:
  explicit RateLimiter(std::vector<RateRule> rules = {});

  /// Tokens free at `now_ms` under every rule (SIZE_MAX without rules).
  std::size_t available(std::int64_t now_ms);
  /// Spends one token of every rule at `now_ms` (also when none is free: a send that happened);
  /// a sliding rule's token stays out until settle().
  void take(std::int64_t now_ms);
  /// One request that took a token has been answered at `now_ms`; its sliding tokens start their
  /// way back. Without one in flight, nothing happens.
  void settle(std::int64_t now_ms);
  /// The earliest time at or after `now_ms` with a token free under every rule.
  std::int64_t next_free(std::int64_t now_ms);
  /// Nothing is free before `until_ms` (a service's "retry after").
  void hold_until(std::int64_t until_ms);

 private:
  struct Bucket {
    RateRule rule;
    std::deque<std::int64_t> spent;  // sliding: when the tokens in use were settled, oldest first
    std::size_t in_flight = 0;       // sliding: tokens of requests not yet answered
    double tokens = 0;               // refilling: tokens now
    std::int64_t updated_ms = 0;
    bool started = false;
  };
  void refill(Bucket& b, std::int64_t now_ms);
  std::vector<Bucket> buckets_;
  std::int64_t hold_until_ms_ = 0;
};

/// The documented limits of the channel's service (docs/push.md); e-mail and Bark have none
/// documented and get a cautious one of our own.
std::vector<RateRule> rate_rules(const PushChannel& channel);

}  // namespace ferrant::push
