#include "push/push_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>

#include "api/china_time.h"
#include "api/utf8_path.h"
#include "engine/local_time.h"
#include "push/push_store.h"

namespace ferrant::push {

namespace {

int machine_local_minute(std::int64_t now_ms) { return engine::local_minute_of_day(now_ms / 1000); }

const PushChannel* find(const std::vector<PushChannel>& channels, const std::string& id) {
  for (const auto& c : channels)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

PushService::PushService(Options options) : options_(std::move(options)), scheduler_(options_.scheduler) {
  if (!options_.send)
    options_.send = [this](const PushRequest& r) { return send_request(r, options_.send_timeout_ms, &cancel_); };
  if (!options_.local_minute) options_.local_minute = machine_local_minute;
  auto loaded = load_channels(options_.config_path);
  if (loaded) {
    channels_ = loaded.value();
  } else {
    // Keep the unreadable file for the user rather than overwrite it with the next save.
    load_error_ = loaded.error();
    std::error_code ignored;
    std::filesystem::rename(api::utf8_path(options_.config_path), api::utf8_path(options_.config_path + ".broken"), ignored);
  }
  scheduler_.set_channels(channels_);
}

api::Result<void> PushService::commit(std::vector<PushChannel> next) {
  if (auto saved = save_channels(options_.config_path, next); !saved) return saved;
  channels_ = std::move(next);
  scheduler_.set_channels(channels_);
  return {};
}

void PushService::start_threads() {
  // The first alert starts them: a process that pushes nothing (a one-call command) makes none.
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { loop(); });
    for (unsigned i = 0; i < std::max(1u, options_.workers); ++i) workers_.emplace_back([this] { work(); });
  }
}

PushService::~PushService() { stop(std::chrono::milliseconds(0)); }

void PushService::stop(std::chrono::milliseconds grace) {
  if (grace.count() > 0) wait_idle(grace);
  std::unique_lock lock(mutex_);
  if (stopped_) return;
  stopped_ = stopping_ = true;
  cancel_ = true;
  wake_.notify_all();
  work_ready_.notify_all();
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  for (auto& w : workers_) w.join();
  lock.lock();

  // Say what did not go: queued, waiting for a retry or a worker, or ended on the way.
  std::map<std::string, std::vector<AlertInfo>> left;
  for (auto& [id, alerts] : scheduler_.unsent()) left[id] = std::move(alerts);
  auto add = [&left](const Outgoing& out) {
    auto& alerts = left[out.channel_id];
    alerts.insert(alerts.end(), out.alerts.begin(), out.alerts.end());
    if (out.alerts.empty() && !out.label.empty()) alerts.push_back(AlertInfo{out.label, "", "", "", "", "", "", "", {}, {}, {}, {}});
  };
  for (const auto& out : jobs_) add(out);
  for (const auto& out : abandoned_) add(out);
  std::size_t count = 0;
  std::string detail;
  for (const auto& [id, alerts] : left) {
    if (alerts.empty()) continue;
    count += alerts.size();
    const PushChannel* c = find(channels_, id);
    detail += (detail.empty() ? "" : "；") + (c ? c->name : id) + ": ";
    for (std::size_t i = 0; i < alerts.size(); ++i)
      detail += (i ? "、" : "") + (alerts[i].code.empty() ? "" : alerts[i].code + " ") + alerts[i].key;
  }
  lock.unlock();  // warn may take locks of its own
  if (count > 0 && options_.warn) options_.warn(std::to_string(count) + " 条推送未发送: " + detail);
}

std::int64_t PushService::now() const { return options_.now_ms ? options_.now_ms() : api::unix_ms_now(); }

std::vector<PushChannel> PushService::channels() const {
  std::lock_guard lock(mutex_);
  return channels_;
}

api::Result<PushChannel> PushService::save(const ChannelEdit& edit) {
  using R = api::Result<PushChannel>;
  std::lock_guard lock(mutex_);
  std::vector<PushChannel> next = channels_;
  auto it = std::find_if(next.begin(), next.end(), [&](const PushChannel& c) { return edit.id && c.id == *edit.id; });
  PushChannel channel;
  if (it != next.end()) {
    channel = apply_edit(*it, edit);
  } else {
    if (!edit.kind || !kind_from_name(*edit.kind)) return R::failure("未知的通道类型");
    channel = apply_edit(PushChannel{}, edit);
    channel.id = new_channel_id();
  }
  if (channel.name.empty()) channel.name = kind_label(channel.kind);
  if (auto valid = validate(channel); !valid) return R::failure(valid.error());
  if (it != next.end()) *it = channel;
  else next.push_back(channel);
  if (auto committed = commit(std::move(next)); !committed) return R::failure(committed.error());
  return channel;
}

api::Result<bool> PushService::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  std::vector<PushChannel> next = channels_;
  auto end = std::remove_if(next.begin(), next.end(), [&](const PushChannel& c) { return c.id == id; });
  if (end == next.end()) return false;
  next.erase(end, next.end());
  if (auto committed = commit(std::move(next)); !committed) return api::Result<bool>::failure(committed.error());
  return true;
}

api::Result<std::vector<std::string>> PushService::apply_routes(const std::vector<ChannelEdit>& routes,
                                                                const std::vector<std::string>& removed) {
  using R = api::Result<std::vector<std::string>>;
  std::lock_guard lock(mutex_);
  std::vector<PushChannel> next;
  for (const auto& c : channels_)
    if (std::find(removed.begin(), removed.end(), c.id) == removed.end()) next.push_back(c);
  std::vector<std::string> skipped;
  for (const auto& route : routes) {
    if (!route.id || !valid_channel_id(*route.id)) continue;
    // The routing alone: whatever else a route carries stays on the machine it came from.
    ChannelEdit routing;
    routing.name = route.name;
    routing.enabled = route.enabled;
    routing.min_level = route.min_level;
    routing.codes = route.codes;
    routing.quiet_start = route.quiet_start;
    routing.quiet_end = route.quiet_end;
    auto it = std::find_if(next.begin(), next.end(), [&](const PushChannel& c) { return c.id == *route.id; });
    PushChannel channel;
    if (it != next.end()) {
      channel = apply_edit(*it, routing);
    } else {
      auto kind = route.kind ? kind_from_name(*route.kind) : std::nullopt;
      if (!kind) {
        skipped.push_back(*route.id);
        continue;
      }
      channel.id = *route.id;
      channel.kind = *kind;
      channel = apply_edit(channel, routing);
    }
    if (channel.name.empty()) channel.name = kind_label(channel.kind);
    if (!validate_routing(channel)) {
      skipped.push_back(*route.id);
      continue;
    }
    if (it != next.end()) *it = channel;
    else next.push_back(channel);
  }
  if (auto committed = commit(std::move(next)); !committed) return R::failure(committed.error());
  return skipped;
}

api::Result<SendOutcome> PushService::test(const std::string& id) {
  using R = api::Result<SendOutcome>;
  PushChannel channel;
  {
    std::lock_guard lock(mutex_);
    const PushChannel* found = find(channels_, id);
    if (!found) return R::failure("没有这个推送通道");
    if (needs_key(*found)) return R::failure("此电脑未填写密钥");
    channel = *found;
    if (scheduler_.busy(id)) return R::failure("该通道正有推送在发送，请稍后再试");
    if (!scheduler_.reserve(id, now())) return R::failure("发送太频繁，已达到该服务的频率限制，请稍后再试");
  }
  auto request = build_request(channel, test_message(), now(), new_channel_id());
  if (!request) {
    std::lock_guard lock(mutex_);
    scheduler_.release(channel.id, now());
    return R::failure(request.error());
  }
  SendOutcome outcome = options_.send(request.value());
  outcome.answer = short_answer(redact(outcome.answer, channel, request.value().secrets));
  std::lock_guard lock(mutex_);
  scheduler_.release(channel.id, now());
  scheduler_.note({now(), channel.id, channel.name, kind_name(channel.kind), {"测试消息"}, false,
                   outcome.delivered ? "sent" : "failed", outcome.http_status, outcome.code, outcome.answer, 1, {}});
  return outcome;
}

std::size_t PushService::push_alert(const AlertInfo& alert) {
  std::lock_guard lock(mutex_);
  if (stopping_) return 0;
  start_threads();
  const std::int64_t t = now();
  std::size_t n = scheduler_.offer(alert, t, options_.local_minute(t));
  wake_.notify_all();
  return n;
}

RouteVerdict PushService::push_messages(const std::string& channel_id, const std::vector<Message>& messages,
                                        const std::string& label) {
  std::lock_guard lock(mutex_);
  if (stopping_) return RouteVerdict::disabled;
  start_threads();
  const std::int64_t t = now();
  RouteVerdict verdict = scheduler_.offer_messages(channel_id, messages, label, t, options_.local_minute(t));
  wake_.notify_all();
  return verdict;
}

std::vector<DeliveryRecord> PushService::delivery_log() const {
  std::lock_guard lock(mutex_);
  return scheduler_.log();
}

bool PushService::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, limit, [this] { return in_flight_ == 0 && !scheduler_.next_wake(now()); });
}

void PushService::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    std::vector<Outgoing> due = scheduler_.take_due(now());
    if (!due.empty()) {
      in_flight_ += static_cast<int>(due.size());
      for (auto& out : due) jobs_.push_back(std::move(out));
      work_ready_.notify_all();
      continue;
    }
    auto wake = scheduler_.next_wake(now());
    if (!wake) {
      wake_.wait(lock);
    } else {
      const std::int64_t wait = std::max<std::int64_t>(1, *wake - now());
      wake_.wait_for(lock, std::chrono::milliseconds(wait));
    }
  }
}

void PushService::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    work_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;  // what is left in jobs_ is told by stop()
    Outgoing out = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    dispatch(std::move(out));
    lock.lock();
  }
}

void PushService::dispatch(Outgoing out) {
  PushChannel channel;
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    if (const PushChannel* c = find(channels_, out.channel_id)) {
      channel = *c;
      known = true;
    }
  }
  SendOutcome outcome;
  if (!known) {
    outcome.answer = "通道已删除";
  } else if (auto request = build_request(channel, out.message, now(), std::to_string(out.id) + "." + new_channel_id())) {
    outcome = options_.send(request.value());
    outcome.answer = short_answer(redact(outcome.answer, channel, request.value().secrets));
  } else {
    outcome.answer = short_answer(request.error());
  }
  const bool final_failure = !outcome.delivered && !cancel_ &&
                             (!outcome.retry || out.attempt >= options_.scheduler.max_attempts);
  if (final_failure && options_.warn)
    options_.warn("推送失败: " + channel.name + " (" + kind_name(channel.kind) + ") 第 " + std::to_string(out.attempt) +
                  " 次: " + (outcome.code.empty() ? "" : outcome.code + " ") + outcome.answer);
  std::lock_guard lock(mutex_);
  --in_flight_;
  if (cancel_ && !outcome.delivered) {
    abandoned_.push_back(std::move(out));  // ended by stop(): told there, not as a failure
    return;
  }
  scheduler_.report(out, outcome, now());
  wake_.notify_all();
}

}  // namespace ferrant::push
