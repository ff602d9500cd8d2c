#include "push/rate_limit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ferrant::push {

RateLimiter::RateLimiter(std::vector<RateRule> rules) {
  for (const auto& r : rules) buckets_.push_back(Bucket{r, {}, 0, static_cast<double>(r.count), 0, false});
}

void RateLimiter::refill(Bucket& b, std::int64_t now_ms) {
  if (b.rule.sliding) {
    while (!b.spent.empty() && b.spent.front() + b.rule.window_ms <= now_ms) b.spent.pop_front();
    return;
  }
  if (!b.started) {
    b.started = true;
    b.updated_ms = now_ms;
    return;
  }
  if (now_ms > b.updated_ms) {
    b.tokens = std::min(static_cast<double>(b.rule.count),
                        b.tokens + static_cast<double>(now_ms - b.updated_ms) / static_cast<double>(b.rule.window_ms));
    b.updated_ms = now_ms;
  }
}

std::size_t RateLimiter::available(std::int64_t now_ms) {
  if (now_ms < hold_until_ms_) return 0;
  std::size_t free = std::numeric_limits<std::size_t>::max();
  for (auto& b : buckets_) {
    refill(b, now_ms);
    std::size_t here = b.rule.sliding ? b.rule.count - std::min(b.rule.count, b.spent.size() + b.in_flight)
                                      : static_cast<std::size_t>(std::max(0.0, std::floor(b.tokens + 1e-9)));
    free = std::min(free, here);
  }
  return free;
}

void RateLimiter::take(std::int64_t now_ms) {
  for (auto& b : buckets_) {
    refill(b, now_ms);
    if (b.rule.sliding) ++b.in_flight;
    else b.tokens -= 1;
  }
}

void RateLimiter::settle(std::int64_t now_ms) {
  for (auto& b : buckets_) {
    if (!b.rule.sliding || b.in_flight == 0) continue;
    --b.in_flight;
    b.spent.insert(std::upper_bound(b.spent.begin(), b.spent.end(), now_ms), now_ms);
  }
}

std::int64_t RateLimiter::next_free(std::int64_t now_ms) {
  std::int64_t at = std::max(now_ms, hold_until_ms_);
  for (auto& b : buckets_) {
    refill(b, now_ms);
    if (b.rule.sliding) {
      const std::size_t used = b.spent.size() + b.in_flight;
      if (used >= b.rule.count) {
        // The token that frees this bucket is the one settled (used - count) places from the
        // oldest; when that is still in flight, its answer comes first (a window from now at least).
        const std::size_t i = used - b.rule.count;
        at = std::max(at, (i < b.spent.size() ? b.spent[i] : now_ms) + b.rule.window_ms);
      }
    } else if (b.tokens < 1) {
      const double missing = 1 - b.tokens;
      at = std::max(at, b.updated_ms + static_cast<std::int64_t>(std::ceil(missing * static_cast<double>(b.rule.window_ms))));
    }
  }
  return at;
}

void RateLimiter::hold_until(std::int64_t until_ms) { hold_until_ms_ = std::max(hold_until_ms_, until_ms); }

std::vector<RateRule> rate_rules(const PushChannel& c) {
  switch (c.kind) {
    case ChannelKind::wecom:
    case ChannelKind::dingtalk:
      return {{20, 60'000, true}};
    case ChannelKind::feishu:
      return {{5, 1'000, true}, {100, 60'000, true}};
    case ChannelKind::ntfy:
      return {{60, 5'000, false}};
    case ChannelKind::telegram: {
      // One a second in any chat; groups and channels (negative ids) also at most 20 a minute.
      std::vector<RateRule> rules{{1, 1'000, true}};
      if (!c.topic.empty() && c.topic.front() == '-') rules.push_back({20, 60'000, true});
      return rules;
    }
    case ChannelKind::serverchan:
      return {{5, 60'000, true}};
    case ChannelKind::bark:
      return {{10, 60'000, true}};
    case ChannelKind::email:
      return {{5, 60'000, true}};
  }
  return {};
}

}  // namespace ferrant::push
