#include "push/push_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "api/utf8_path.h"
#include "engine/local_time.h"
#include "push/push_store.h"

namespace ferrant::push {

namespace {

std::int64_t system_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int machine_local_minute(std::int64_t now_ms) { return engine::local_minute_of_day(now_ms / 1000); }

const PushChannel* find(const std::vector<PushChannel>& channels, const std::string& id) {
  for (const auto& c : channels)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

PushService::PushService(Options options) : options_(std::move(options)), scheduler_(options_.scheduler) {
  if (!options_.send) options_.send = [](const PushRequest& r) { return send_request(r); };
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
  thread_ = std::thread([this] { loop(); });
}

PushService::~PushService() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  lock.unlock();
  thread_.join();
  lock.lock();
  wake_.wait(lock, [this] { return in_flight_ == 0; });
}

std::int64_t PushService::now() const { return options_.now_ms ? options_.now_ms() : system_ms(); }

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
  if (auto saved = save_channels(options_.config_path, next); !saved) return R::failure(saved.error());
  channels_ = std::move(next);
  scheduler_.set_channels(channels_);
  return channel;
}

api::Result<bool> PushService::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  std::vector<PushChannel> next = channels_;
  auto end = std::remove_if(next.begin(), next.end(), [&](const PushChannel& c) { return c.id == id; });
  if (end == next.end()) return false;
  next.erase(end, next.end());
  if (auto saved = save_channels(options_.config_path, next); !saved) return api::Result<bool>::failure(saved.error());
  channels_ = std::move(next);
  scheduler_.set_channels(channels_);
  return true;
}

api::Result<SendOutcome> PushService::test(const std::string& id) {
  using R = api::Result<SendOutcome>;
  PushChannel channel;
  {
    std::lock_guard lock(mutex_);
    const PushChannel* found = find(channels_, id);
    if (!found) return R::failure("没有这个推送通道");
    channel = *found;
    if (!scheduler_.reserve(id, now())) return R::failure("发送太频繁，已达到该服务的频率限制，请稍后再试");
  }
  auto request = build_request(channel, test_message(), now(), new_channel_id());
  if (!request) {
    std::lock_guard lock(mutex_);
    scheduler_.release(channel.id, now());
    return R::failure(request.error());
  }
  SendOutcome outcome = options_.send(request.value());
  outcome.answer = redact(outcome.answer, channel, request.value().secrets);
  std::lock_guard lock(mutex_);
  scheduler_.release(channel.id, now());
  scheduler_.note({now(), channel.id, channel.name, kind_name(channel.kind), {"测试消息"}, false,
                   outcome.delivered ? "sent" : "failed", outcome.http_status, outcome.code, outcome.answer, 1});
  return outcome;
}

std::size_t PushService::push_alert(const AlertInfo& alert) {
  std::lock_guard lock(mutex_);
  const std::int64_t t = now();
  std::size_t n = scheduler_.offer(alert, t, options_.local_minute(t));
  wake_.notify_all();
  return n;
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
      lock.unlock();
      for (auto& out : due) {
        if (options_.run) options_.run([this, out = std::move(out)]() mutable { dispatch(std::move(out)); });
        else dispatch(std::move(out));
      }
      lock.lock();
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
    outcome.answer = redact(outcome.answer, channel, request.value().secrets);
  } else {
    outcome.answer = request.error();
  }
  const bool final_failure =
      !outcome.delivered && (!outcome.retry || out.attempt >= options_.scheduler.max_attempts);
  if (final_failure && options_.warn)
    options_.warn("推送失败: " + channel.name + " (" + kind_name(channel.kind) + ") 第 " + std::to_string(out.attempt) +
                  " 次: " + (outcome.code.empty() ? "" : outcome.code + " ") + outcome.answer);
  std::lock_guard lock(mutex_);
  scheduler_.report(out, outcome, now());
  --in_flight_;
  wake_.notify_all();
}

}  // namespace ferrant::push
