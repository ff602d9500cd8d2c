#include "push/push_scheduler.h"

#include <algorithm>
#include <deque>
#include <set>

#include <gtest/gtest.h>

#include "push/push_request.h"

namespace ferrant::push {
namespace {

constexpr std::int64_t kT0 = 1767580200000;  // 2026-01-05 10:30 China time
constexpr int kMorning = 10 * 60 + 30;

PushChannel channel(std::string id, ChannelKind kind = ChannelKind::dingtalk) {
  PushChannel c;
  c.id = std::move(id);
  c.kind = kind;
  c.name = "群";
  c.url = "https://oapi.dingtalk.com/robot/send?access_token=t";
  c.token = "t";
  c.topic = "t";
  return c;
}

AlertInfo alert(std::string code, std::string level = "L2", std::string minute = "10:32", double score = 60) {
  AlertInfo a;
  a.code = std::move(code);
  a.name = "股票" + a.code;
  a.level = std::move(level);
  a.level_label = "明显放量";
  a.alert_time = std::move(minute);
  a.score = score;
  a.vol_ratio = 3;
  a.key = a.alert_time + "-" + plain_number(score) + "-" + a.level;
  return a;
}

SendOutcome ok() {
  SendOutcome o;
  o.delivered = true;
  o.http_status = 200;
  o.code = "0";
  o.answer = "ok";
  return o;
}

SendOutcome server_error() {
  SendOutcome o;
  o.retry = true;
  o.http_status = 502;
  o.answer = "bad gateway";
  return o;
}

// A service that keeps 钉钉's documented limit (20 in any 60 s) and says when it is exceeded.
struct StrictService {
  std::deque<std::int64_t> accepted;
  int throttled = 0;
  SendOutcome take(std::int64_t now) {
    while (!accepted.empty() && accepted.front() + 60'000 <= now) accepted.pop_front();
    if (accepted.size() >= 20) {
      ++throttled;
      SendOutcome o;
      o.throttled = o.retry = true;
      o.code = "130101";
      return o;
    }
    accepted.push_back(now);
    return ok();
  }
};

// Sends what is due at `t` through `service`, answered at once, until nothing more is due.
template <class Service>
void send_due(PushScheduler& s, Service& service, std::int64_t t, std::vector<Outgoing>& sent) {
  for (auto due = s.take_due(t); !due.empty(); due = s.take_due(t)) {
    for (auto& out : due) {
      s.report(out, service.take(t), t);
      sent.push_back(std::move(out));
    }
  }
}

// Runs the scheduler's due messages through `service` from `from` to `until` in steps of `step`.
template <class Service>
std::vector<Outgoing> drive(PushScheduler& s, Service& service, std::int64_t from, std::int64_t until, std::int64_t step) {
  std::vector<Outgoing> sent;
  for (std::int64_t t = from; t <= until; t += step) send_due(s, service, t, sent);
  return sent;
}

TEST(PushRoute, LevelStocksAndQuietHours) {
  PushChannel c = channel("a");
  c.min_level = "L2";
  c.codes = {"600519"};
  c.quiet_start = "22:00";
  c.quiet_end = "07:30";
  struct Case {
    const char* name;
    AlertInfo alert;
    int minute;
    RouteVerdict want;
  };
  const Case cases[] = {
      {"Taken", alert("600519", "L2"), kMorning, RouteVerdict::send},
      {"BelowLowestLevel", alert("600519", "L1"), kMorning, RouteVerdict::below_level},
      {"UnknownLevelNeverPasses", alert("600519", "NONE"), kMorning, RouteVerdict::below_level},
      {"NotInTheList", alert("000001", "L3"), kMorning, RouteVerdict::other_stock},
      {"QuietBeforeMidnight", alert("600519", "L3"), 23 * 60, RouteVerdict::quiet_hours},
      {"QuietAfterMidnight", alert("600519", "L3"), 7 * 60 + 29, RouteVerdict::quiet_hours},
      {"QuietEndsOnTheMinute", alert("600519", "L3"), 7 * 60 + 30, RouteVerdict::send},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(route(c, k.alert, k.minute), k.want);
  }
  c.enabled = false;
  EXPECT_EQ(route(c, alert("600519", "L3"), kMorning), RouteVerdict::disabled);
  c = channel("b");
  c.quiet_start = c.quiet_end = "09:00";  // an empty span: never quiet
  EXPECT_EQ(route(c, alert("1"), 9 * 60), RouteVerdict::send);
}

TEST(PushScheduler, OneMessagePerKeyAndALevelRiseIsSentAgain) {
  PushScheduler s({});
  s.set_channels({channel("a")});
  EXPECT_EQ(s.offer(alert("600519", "L1", "10:32", 50), kT0, kMorning), 1u);
  EXPECT_EQ(s.offer(alert("600519", "L1", "10:32", 50), kT0 + 1, kMorning), 0u) << "the same key again";
  EXPECT_EQ(s.offer(alert("600519", "L1", "10:32", 52), kT0 + 2, kMorning), 0u) << "same minute, same level";
  EXPECT_EQ(s.offer(alert("600519", "L2", "10:32", 58), kT0 + 3, kMorning), 1u) << "the level rose";
  EXPECT_EQ(s.offer(alert("600519", "L1", "10:33", 51), kT0 + 4, kMorning), 1u) << "a new minute";
  EXPECT_EQ(s.offer(alert("600519", "L1", "10:32", 50), kT0 + 86'400'000, kMorning), 1u) << "the next day";
}

TEST(PushScheduler, BurstOf50BecomesAtMost20MessagesAndNoneIsLost) {
  PushScheduler s({});
  s.set_channels({channel("ding")});
  for (int i = 0; i < 50; ++i) s.offer(alert(std::to_string(600000 + i)), kT0, kMorning);

  StrictService service;
  std::vector<Outgoing> sent = drive(s, service, kT0, kT0 + 55'000, 250);
  EXPECT_EQ(service.throttled, 0);
  EXPECT_LE(sent.size(), 20u);
  std::set<std::string> delivered;
  for (const auto& out : sent)
    for (const auto& a : out.alerts) delivered.insert(a.code);
  EXPECT_EQ(delivered.size(), 50u) << "every alert is in a message, alone or in the digest";
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().alerts.size(), 31u);
  EXPECT_EQ(sent.back().message.title, "Tidewell 预警汇总（31 只）");

  std::vector<DeliveryRecord> log = s.log();
  EXPECT_EQ(log.size(), sent.size());
  EXPECT_TRUE(log.front().digest);
  EXPECT_EQ(log.front().keys.size(), 31u);
  EXPECT_EQ(log.front().outcome, "sent");
}

// 200 stocks at once into a 企业微信 bot (20 a minute, 2048 bytes a text): what does not fit one
// request waits for the next token; no request is cut, and the log names exactly what each carried.
TEST(PushScheduler, AStormIsSplitIntoDigestsThatFitAndTheLogSaysWhatWentWhere) {
  PushScheduler s({});
  s.set_channels({channel("wx", ChannelKind::wecom)});
  for (int i = 0; i < 199; ++i) s.offer(alert(std::to_string(600000 + i), "L1"), kT0, kMorning);
  s.offer(alert("000001", "L3"), kT0, kMorning);

  StrictService service;
  std::vector<Outgoing> sent = drive(s, service, kT0, kT0 + 180'000, 250);
  EXPECT_EQ(service.throttled, 0);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().alerts.at(0).code, "000001") << "the highest level goes first";
  std::multiset<std::string> carried;
  for (const auto& out : sent) {
    const std::string text = message_text(out.message);
    EXPECT_LE(text.size(), text_budget(ChannelKind::wecom)) << "a request the service would cut";
    for (const auto& a : out.alerts) {
      carried.insert(a.code);
      EXPECT_NE(text.find("(" + a.code + ")"), std::string::npos) << a.code << " is not named in its request";
    }
    if (out.alerts.size() > 1) {
      EXPECT_EQ(out.message.title, "Tidewell 预警汇总（" + std::to_string(out.alerts.size()) + " 只）");
    }
  }
  EXPECT_EQ(carried.size(), 200u);
  EXPECT_EQ(sent.size(), 20u) << "one minute's tokens carry all 200";
  EXPECT_EQ(std::set<std::string>(carried.begin(), carried.end()).size(), 200u) << "each stock once";
  EXPECT_LE(std::count_if(sent.begin(), sent.end(), [](const Outgoing& o) { return o.alerts.size() > 1; }), 19)
      << "the digests share the tokens";

  std::vector<DeliveryRecord> log = s.log();
  ASSERT_EQ(log.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const DeliveryRecord& r = log[sent.size() - 1 - i];  // newest first
    EXPECT_EQ(r.outcome, "sent");
    ASSERT_EQ(r.stocks.size(), sent[i].alerts.size());
    for (std::size_t k = 0; k < r.stocks.size(); ++k) {
      EXPECT_EQ(r.stocks[k].code, sent[i].alerts[k].code);
      EXPECT_EQ(r.keys[k], sent[i].alerts[k].key);
    }
  }
}

// More than a minute's tokens can carry: the rest waits for the next tokens rather than vanish.
TEST(PushScheduler, WhatDoesNotFitTheTokensWaitsForTheNext) {
  PushScheduler s({});
  s.set_channels({channel("wx", ChannelKind::wecom)});
  for (int i = 0; i < 1000; ++i) s.offer(alert(std::to_string(100000 + i)), kT0, kMorning);
  StrictService service;
  std::vector<Outgoing> first = drive(s, service, kT0, kT0 + 59'000, 250);
  EXPECT_EQ(first.size(), 20u);
  std::size_t in_first = 0;
  for (const auto& out : first) in_first += out.alerts.size();
  EXPECT_LT(in_first, 1000u);
  ASSERT_TRUE(s.next_wake(kT0 + 59'000)) << "the rest is still waiting";
  EXPECT_EQ(s.unsent().at(0).second.size(), 1000u - in_first);

  std::vector<Outgoing> later = drive(s, service, kT0 + 60'000, kT0 + 600'000, 250);
  std::set<std::string> all;
  for (const auto* batch : {&first, &later})
    for (const auto& out : *batch)
      for (const auto& a : out.alerts) all.insert(a.code);
  EXPECT_EQ(all.size(), 1000u);
  EXPECT_EQ(service.throttled, 0);
  EXPECT_TRUE(s.unsent().empty());
}

TEST(PushScheduler, AlertsOneByOneStayInsideTheLimitToo) {
  PushScheduler s({});
  s.set_channels({channel("ding")});
  StrictService service;
  std::vector<Outgoing> sent;
  // One alert every 300 ms, as a scan cycle finds them, for three minutes.
  for (int i = 0; i < 600; ++i) {
    const std::int64_t t = kT0 + i * 300;
    s.offer(alert(std::to_string(100000 + i)), t, kMorning);
    send_due(s, service, t, sent);
  }
  auto rest = drive(s, service, kT0 + 180'000, kT0 + 300'000, 500);
  sent.insert(sent.end(), rest.begin(), rest.end());
  EXPECT_EQ(service.throttled, 0);
  std::size_t alerts = 0;
  for (const auto& out : sent) alerts += out.alerts.size();
  EXPECT_EQ(alerts, 600u);
  EXPECT_LE(sent.size(), 20u * 6);  // at most 20 in each started minute
}

TEST(PushScheduler, ARepeatedStockIsListedOnceInTheDigest) {
  PushScheduler s({});
  s.set_channels({channel("ding")});
  for (int i = 0; i < 30; ++i) s.offer(alert(std::to_string(i)), kT0, kMorning);
  s.offer(alert("29", "L2", "10:33", 70), kT0, kMorning);
  StrictService service;
  auto sent = drive(s, service, kT0, kT0 + 10'000, 1000);
  ASSERT_EQ(sent.size(), 20u);
  ASSERT_EQ(sent.back().alerts.size(), 11u);
  auto listed = std::find_if(sent.back().alerts.begin(), sent.back().alerts.end(),
                             [](const AlertInfo& a) { return a.code == "29"; });
  ASSERT_NE(listed, sent.back().alerts.end());
  EXPECT_EQ(listed->alert_time, "10:33") << "the newest alert of the stock";
  EXPECT_EQ(std::count_if(sent.back().alerts.begin(), sent.back().alerts.end(),
                          [](const AlertInfo& a) { return a.code == "29"; }),
            1);
}

TEST(PushScheduler, FailuresAreRetriedWithBackOffThenRecorded) {
  PushScheduler s({});
  s.set_channels({channel("a", ChannelKind::bark)});
  s.offer(alert("600519"), kT0, kMorning);
  std::vector<std::int64_t> tries;
  for (std::int64_t t = kT0; t <= kT0 + 60'000; t += 100) {
    for (auto& out : s.take_due(t)) {
      tries.push_back(t - kT0);
      s.report(out, server_error(), t);
    }
  }
  EXPECT_EQ(tries, (std::vector<std::int64_t>{0, 2'000, 10'000}));  // three tries: 2 s, then 8 s later
  std::vector<DeliveryRecord> log = s.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].outcome, "failed");
  EXPECT_EQ(log[0].attempt, 3);
  EXPECT_EQ(log[0].http_status, 502);
  EXPECT_EQ(log[1].outcome, "retrying");
  EXPECT_FALSE(s.next_wake(kT0 + 60'000));

  // A refusal that will not pass is recorded at once.
  s.offer(alert("000001"), kT0 + 60'000, kMorning);
  SendOutcome refused;
  refused.http_status = 200;
  refused.code = "310000";
  refused.answer = "sign not match";
  for (auto& out : s.take_due(kT0 + 60'000)) s.report(out, refused, kT0 + 60'000);
  EXPECT_EQ(s.log().front().outcome, "failed");
  EXPECT_EQ(s.log().front().code, "310000");
  EXPECT_FALSE(s.next_wake(kT0 + 60'000));
}

TEST(PushScheduler, AThrottledChannelPausesForWhatTheServiceAsked) {
  PushScheduler s({});
  s.set_channels({channel("tg", ChannelKind::telegram)});
  s.offer(alert("1"), kT0, kMorning);
  auto first = s.take_due(kT0);
  ASSERT_EQ(first.size(), 1u);
  SendOutcome slow_down;
  slow_down.throttled = slow_down.retry = true;
  slow_down.http_status = 429;
  slow_down.retry_after_ms = 7'000;
  s.report(first[0], slow_down, kT0);
  s.offer(alert("2"), kT0 + 1'000, kMorning);
  EXPECT_TRUE(s.take_due(kT0 + 6'999).empty());
  EXPECT_EQ(*s.next_wake(kT0 + 1'000), kT0 + 7'000);
  EXPECT_EQ(s.take_due(kT0 + 7'000).size(), 1u);  // one a second in a chat: the retry first
}

TEST(PushScheduler, QuietHoursAreLoggedAndChannelsKeepStateAcrossEdits) {
  PushChannel quiet = channel("q", ChannelKind::ntfy);
  quiet.quiet_start = "09:00";
  quiet.quiet_end = "11:00";
  PushScheduler s({});
  s.set_channels({quiet, channel("d")});
  EXPECT_EQ(s.offer(alert("600519"), kT0, kMorning), 1u);
  ASSERT_EQ(s.log().size(), 1u);
  EXPECT_EQ(s.log()[0].outcome, "quiet");
  EXPECT_EQ(s.log()[0].channel_id, "q");

  for (auto& out : s.take_due(kT0)) s.report(out, ok(), kT0);
  PushChannel renamed = channel("d");
  renamed.name = "改名";
  s.set_channels({renamed});
  EXPECT_EQ(s.offer(alert("600519"), kT0 + 5, kMorning), 0u) << "the key stays sent after an edit";
  EXPECT_FALSE(s.reserve("gone", kT0));
  EXPECT_TRUE(s.reserve("d", kT0));
}

TEST(PushScheduler, DeliveryRecordJson) {
  DeliveryRecord r{1767580200000, "ch-1", "群", "dingtalk", {"10:32-67.5-L3"}, false, "sent", 200, "0", "ok", 1,
                   {{"600519", "贵州茅台", "10:08", "L3"}}};
  EXPECT_EQ(nlohmann::ordered_json(r).dump(),
            R"({"time_ms":1767580200000,"channel_id":"ch-1","channel_name":"群","kind":"dingtalk",)"
            R"("keys":["10:32-67.5-L3"],"digest":false,"outcome":"sent","http_status":200,"code":"0",)"
            R"("detail":"ok","attempt":1,"stocks":[{"code":"600519","name":"贵州茅台","minute":"10:08","level":"L3"}]})");
}

}  // namespace
}  // namespace ferrant::push
