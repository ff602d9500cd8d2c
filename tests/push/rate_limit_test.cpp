#include "push/rate_limit.h"

#include <gtest/gtest.h>

namespace ferrant::push {
namespace {

TEST(RateLimit, SlidingWindowNeverHoldsMoreThanItsCount) {
  RateLimiter limiter({{20, 60'000, true}});
  std::vector<std::int64_t> sent;
  // Try to send every 100 ms for five minutes; count what any 60 s window ever saw.
  for (std::int64_t t = 0; t < 300'000; t += 100) {
    if (limiter.available(t) > 0) {
      limiter.take(t);
      limiter.settle(t + 40);  // answered 40 ms later: the service saw it in between
      sent.push_back(t + 40);
    }
  }
  for (std::size_t i = 0; i < sent.size(); ++i) {
    std::size_t in_window = 0;
    for (std::size_t j = i; j < sent.size() && sent[j] < sent[i] + 60'000; ++j) ++in_window;
    ASSERT_LE(in_window, 20u) << "window starting at " << sent[i];
  }
  EXPECT_EQ(sent.size(), 100u);  // 20 in each of the five minutes: the limit is also reached
  EXPECT_EQ(limiter.next_free(sent.back()), sent[sent.size() - 20] + 60'000);
}

TEST(RateLimit, ATokenInFlightComesBackOnlyAfterItsAnswer) {
  RateLimiter telegram({{1, 1'000, true}});
  telegram.take(0);
  EXPECT_EQ(telegram.available(5'000), 0u) << "still unanswered after five seconds";
  EXPECT_EQ(telegram.next_free(5'000), 6'000);
  telegram.settle(5'000);
  EXPECT_EQ(telegram.available(5'999), 0u);
  EXPECT_EQ(telegram.available(6'000), 1u);
  telegram.settle(7'000);  // nothing in flight: no effect
  EXPECT_EQ(telegram.available(7'000), 1u);
}

TEST(RateLimit, RefillingBucketBurstsThenRefills) {
  RateLimiter ntfy({{60, 5'000, false}});
  EXPECT_EQ(ntfy.available(0), 60u);
  for (int i = 0; i < 60; ++i) ntfy.take(0);
  EXPECT_EQ(ntfy.available(4'999), 0u);
  EXPECT_EQ(ntfy.next_free(1'000), 5'000);
  EXPECT_EQ(ntfy.available(5'000), 1u);
  EXPECT_EQ(ntfy.available(1'000'000), 60u);  // never more than the burst
}

TEST(RateLimit, EveryRuleMustAllowAndHoldsWin) {
  RateLimiter feishu({{5, 1'000, true}, {100, 60'000, true}});
  for (int i = 0; i < 5; ++i) {
    feishu.take(0);
    feishu.settle(0);
  }
  EXPECT_EQ(feishu.available(500), 0u);
  EXPECT_EQ(feishu.available(1'000), 5u);
  feishu.hold_until(30'000);
  EXPECT_EQ(feishu.available(29'999), 0u);
  EXPECT_EQ(feishu.next_free(2'000), 30'000);

  PushChannel group;
  group.kind = ChannelKind::telegram;
  group.topic = "-1001";
  EXPECT_EQ(rate_rules(group).size(), 2u);  // 1 a second and 20 a minute in groups
  group.topic = "1001";
  EXPECT_EQ(rate_rules(group).size(), 1u);
}

}  // namespace
}  // namespace ferrant::push
