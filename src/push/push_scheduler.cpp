#include "push/push_scheduler.h"

#include <algorithm>

#include "api/china_time.h"

namespace ferrant::push {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// Alert keys name a minute of a trading day, so "already sent" is remembered per China day.
std::int64_t china_day(std::int64_t now_ms) { return (now_ms + api::kChinaOffsetMs) / kDayMs; }

int minutes_of(const std::string& hhmm) { return ((hhmm[0] - '0') * 10 + (hhmm[1] - '0')) * 60 + (hhmm[3] - '0') * 10 + (hhmm[4] - '0'); }

bool in_quiet_hours(const PushChannel& c, int minute) {
  if (c.quiet_start.size() != 5 || c.quiet_end.size() != 5) return false;
  const int start = minutes_of(c.quiet_start), end = minutes_of(c.quiet_end);
  if (start == end) return false;
  return start < end ? minute >= start && minute < end : minute >= start || minute < end;
}

std::vector<std::string> keys_of(const std::vector<AlertInfo>& alerts) {
  std::vector<std::string> keys;
  for (const auto& a : alerts) keys.push_back(a.key);
  return keys;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const DeliveryRecord& r) {
  j = nlohmann::ordered_json::object();
  j["time_ms"] = r.time_ms;
  j["channel_id"] = r.channel_id;
  j["channel_name"] = r.channel_name;
  j["kind"] = r.kind;
  j["keys"] = r.keys;
  j["digest"] = r.digest;
  j["outcome"] = r.outcome;
  j["http_status"] = r.http_status;
  j["code"] = r.code;
  j["detail"] = r.detail;
  j["attempt"] = r.attempt;
  auto& stocks = j["stocks"] = nlohmann::ordered_json::array();
  for (const auto& st : r.stocks)
    stocks.push_back({{"code", st.code}, {"name", st.name}, {"minute", st.minute}, {"level", st.level}});
}

std::vector<LoggedStock> logged_stocks(const std::vector<AlertInfo>& alerts) {
  std::vector<LoggedStock> out;
  for (const auto& a : alerts) out.push_back({a.code, a.name, surge_minute(a), a.level});
  return out;
}

RouteVerdict route(const PushChannel& c, const AlertInfo& a, int local_minute) {
  if (needs_key(c)) return RouteVerdict::needs_key;
  if (!c.enabled) return RouteVerdict::disabled;
  if (level_rank(a.level) < std::max(1, level_rank(c.min_level))) return RouteVerdict::below_level;
  if (!c.codes.empty() && std::find(c.codes.begin(), c.codes.end(), a.code) == c.codes.end())
    return RouteVerdict::other_stock;
  if (in_quiet_hours(c, local_minute)) return RouteVerdict::quiet_hours;
  return RouteVerdict::send;
}

PushScheduler::PushScheduler(Options options) : options_(options) {}

void PushScheduler::set_channels(const std::vector<PushChannel>& channels) {
  std::map<std::string, State> next;
  for (const auto& c : channels) {
    auto old = states_.find(c.id);
    if (old != states_.end() && old->second.channel.kind == c.kind && old->second.channel.topic == c.topic) {
      State s = std::move(old->second);
      s.channel = c;
      next.emplace(c.id, std::move(s));
    } else {
      next.emplace(c.id, State{c, RateLimiter(rate_rules(c)), {}, {}, {}});
    }
  }
  states_ = std::move(next);
}

std::size_t PushScheduler::offer(const AlertInfo& alert, std::int64_t now_ms, int local_minute) {
  std::size_t queued = 0;
  const std::int64_t day = china_day(now_ms);
  const int rank = level_rank(alert.level);
  for (auto& [id, s] : states_) {
    RouteVerdict verdict = route(s.channel, alert, local_minute);
    if (verdict == RouteVerdict::quiet_hours) {
      add_record({now_ms, id, s.channel.name, kind_name(s.channel.kind), {alert.key}, false, "quiet", 0, "",
                  "静默时段，未推送", 0, logged_stocks({alert})});
      continue;
    }
    if (verdict != RouteVerdict::send) continue;

    // One message per alert key; within the same minute only a higher level is news.
    Sent& sent = s.sent[alert.code];
    if (sent.day != day) sent = Sent{day, "", 0, {}};
    if (sent.keys.count(alert.key)) continue;
    if (!alert.alert_time.empty() && alert.alert_time == sent.alert_time && rank <= sent.rank) continue;
    sent.keys.insert(alert.key);
    sent.alert_time = alert.alert_time;
    sent.rank = rank;

    // A stock already waiting for a digest is listed once, with its newest alert.
    auto same = std::find_if(s.pending.begin(), s.pending.end(), [&](const Queued& q) { return q.alert.code == alert.code; });
    if (same != s.pending.end()) same->alert = alert;
    else s.pending.push_back({alert, now_ms});
    ++queued;
  }
  return queued;
}

bool PushScheduler::tokens_scarce(const State& s, std::size_t free, std::int64_t now_ms) const {
  RateLimiter probe = s.limiter;
  for (std::size_t i = 0; i < free; ++i) probe.take(now_ms);
  return probe.next_free(now_ms) - now_ms > options_.digest_linger_ms;
}

Outgoing PushScheduler::make(State& s, std::vector<AlertInfo> alerts) {
  Outgoing out;
  out.id = next_id_++;
  out.channel_id = s.channel.id;
  out.message = alerts.size() == 1 ? alert_message(alerts.front()) : digest_message(alerts);
  out.alerts = std::move(alerts);
  return out;
}

PushScheduler::Plan PushScheduler::plan(State& s, std::int64_t now_ms) {
  Plan p;
  if (s.busy) return p;  // its answer comes first
  auto wake_at = [&p](std::int64_t t) { p.wake = p.wake ? std::min(*p.wake, t) : t; };
  const std::size_t free = s.limiter.available(now_ms);
  for (const auto& r : s.retries) {
    if (r.due_ms <= now_ms && free > 0) {
      p.what = Plan::What::retry;
      return p;
    }
    wake_at(std::max(r.due_ms, s.limiter.next_free(now_ms)));
  }
  if (s.pending.empty()) return p;
  if (free == 0) {
    wake_at(s.limiter.next_free(now_ms));
    return p;
  }
  const std::size_t n = s.pending.size();
  p.order.resize(n);
  for (std::size_t i = 0; i < n; ++i) p.order[i] = i;
  std::stable_sort(p.order.begin(), p.order.end(), [&s](std::size_t x, std::size_t y) {
    return level_rank(s.pending[x].alert.level) > level_rank(s.pending[y].alert.level);
  });
  // While tokens are plenty each alert goes alone. When the waiting alerts would use the last
  // token, and the next one is long in coming (a 20-a-minute bot), the free tokens are shared:
  // as many alerts alone as leave enough tokens for digests of all the others, each digest no
  // longer than the service takes whole. What still does not fit waits for the next tokens.
  const bool scarce = tokens_scarce(s, free, now_ms);
  if (n < free || (!scarce && n <= free)) {
    p.what = Plan::What::single;
    return p;
  }
  const std::size_t budget = text_budget(s.channel.kind);
  std::vector<std::size_t> line(n);
  for (std::size_t i = 0; i < n; ++i) line[i] = digest_line_bytes(s.pending[p.order[i]].alert);
  // How many alerts from `from` on one digest takes (at least one).
  auto take = [&](std::size_t from) {
    std::size_t count = 1, bytes = line[from];
    while (from + count < n && digest_text_bytes(count + 1, bytes + line[from + count]) <= budget) bytes += line[from + count++];
    return count;
  };
  auto all_go = [&](std::size_t singles) {
    std::size_t at = singles, messages = singles;
    while (at < n && messages < free) {
      at += take(at);
      ++messages;
    }
    return at >= n;
  };
  for (std::size_t singles = std::min(n, free - 1); singles > 0; --singles) {
    if (all_go(singles)) {
      p.what = Plan::What::single;
      return p;
    }
  }
  if (scarce && now_ms - s.pending.front().since_ms < options_.digest_linger_ms) {
    wake_at(s.pending.front().since_ms + options_.digest_linger_ms);
    return p;
  }
  p.what = Plan::What::digest;
  p.count = take(0);
  return p;
}

std::vector<Outgoing> PushScheduler::take_due(std::int64_t now_ms) {
  std::vector<Outgoing> due;
  for (auto& [id, s] : states_) {
    Plan p = plan(s, now_ms);
    switch (p.what) {
      case Plan::What::nothing:
        continue;
      case Plan::What::retry: {
        auto first = std::min_element(s.retries.begin(), s.retries.end(),
                                      [](const Retry& a, const Retry& b) { return a.due_ms < b.due_ms; });
        due.push_back(std::move(first->out));
        s.retries.erase(first);
        break;
      }
      case Plan::What::single:
        p.count = 1;
        [[fallthrough]];
      case Plan::What::digest: {
        std::vector<AlertInfo> alerts;
        std::vector<std::size_t> gone(p.order.begin(), p.order.begin() + static_cast<std::ptrdiff_t>(p.count));
        for (std::size_t i : gone) alerts.push_back(std::move(s.pending[i].alert));
        std::sort(gone.rbegin(), gone.rend());
        for (std::size_t i : gone) s.pending.erase(s.pending.begin() + static_cast<std::ptrdiff_t>(i));
        due.push_back(make(s, std::move(alerts)));
        break;
      }
    }
    s.limiter.take(now_ms);
    s.busy = true;
  }
  return due;
}

void PushScheduler::report(const Outgoing& sent, const SendOutcome& outcome, std::int64_t now_ms) {
  auto it = states_.find(sent.channel_id);
  DeliveryRecord r{now_ms, sent.channel_id, "", "", keys_of(sent.alerts), sent.alerts.size() > 1, "sent",
                   outcome.http_status, outcome.code, outcome.answer, sent.attempt, logged_stocks(sent.alerts)};
  if (it != states_.end()) {
    r.channel_name = it->second.channel.name;
    r.kind = kind_name(it->second.channel.kind);
    it->second.limiter.settle(now_ms);
    it->second.busy = false;
  }
  if (outcome.delivered) {
    add_record(std::move(r));
    return;
  }
  std::int64_t wait = 0;
  if (it != states_.end() && outcome.throttled) {
    wait = outcome.retry_after_ms > 0 ? outcome.retry_after_ms : options_.throttle_pause_ms;
    it->second.limiter.hold_until(now_ms + wait);
  }
  if (it != states_.end() && outcome.retry && sent.attempt < options_.max_attempts) {
    std::int64_t backoff = options_.first_retry_ms;
    for (int i = 1; i < sent.attempt; ++i) backoff *= 4;
    Outgoing again = sent;
    again.attempt = sent.attempt + 1;
    it->second.retries.push_back({std::move(again), now_ms + std::max(backoff, wait)});
    r.outcome = "retrying";
  } else {
    r.outcome = "failed";
  }
  add_record(std::move(r));
}

void PushScheduler::release(const std::string& channel_id, std::int64_t now_ms) {
  if (auto it = states_.find(channel_id); it != states_.end()) {
    it->second.limiter.settle(now_ms);
    it->second.busy = false;
  }
}

bool PushScheduler::busy(const std::string& channel_id) const {
  auto it = states_.find(channel_id);
  return it != states_.end() && it->second.busy;
}

bool PushScheduler::reserve(const std::string& channel_id, std::int64_t now_ms) {
  auto it = states_.find(channel_id);
  if (it == states_.end() || it->second.busy || it->second.limiter.available(now_ms) == 0) return false;
  it->second.limiter.take(now_ms);
  it->second.busy = true;
  return true;
}

std::optional<std::int64_t> PushScheduler::next_wake(std::int64_t now_ms) {
  std::optional<std::int64_t> wake;
  auto consider = [&](std::int64_t t) { wake = wake ? std::min(*wake, t) : t; };
  for (auto& [id, s] : states_) {
    Plan p = plan(s, now_ms);
    if (p.what != Plan::What::nothing) consider(now_ms);
    else if (p.wake) consider(std::max(now_ms, *p.wake));
  }
  return wake;
}

std::vector<DeliveryRecord> PushScheduler::log() const { return {log_.begin(), log_.end()}; }

std::vector<std::pair<std::string, std::vector<AlertInfo>>> PushScheduler::unsent() const {
  std::vector<std::pair<std::string, std::vector<AlertInfo>>> out;
  for (const auto& [id, s] : states_) {
    std::vector<AlertInfo> alerts;
    for (const auto& r : s.retries) alerts.insert(alerts.end(), r.out.alerts.begin(), r.out.alerts.end());
    for (const auto& q : s.pending) alerts.push_back(q.alert);
    if (!alerts.empty()) out.emplace_back(id, std::move(alerts));
  }
  return out;
}

void PushScheduler::add_record(DeliveryRecord r) {
  log_.push_front(std::move(r));
  while (log_.size() > options_.log_capacity) log_.pop_back();
}

}  // namespace ferrant::push
