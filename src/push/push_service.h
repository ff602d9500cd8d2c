#pragma once
// The push channels at run time: push.json, a delivery thread that follows the scheduler, sends
// handed to an executor (the task pool), answers cleaned of secrets.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/result.h"
#include "push/push_scheduler.h"

namespace ferrant::push {

class PushService {
 public:
  struct Options {
    std::string config_path;  // push.json
    PushScheduler::Options scheduler{};
    std::function<void(std::function<void()>)> run;     // where sends run; empty: the delivery thread
    std::function<SendOutcome(const PushRequest&)> send;  // empty: send_request
    std::function<std::int64_t()> now_ms;                 // empty: the system clock
    std::function<int(std::int64_t now_ms)> local_minute;  // empty: the machine's local time
    std::function<void(const std::string&)> warn;         // final delivery failures, secrets removed
  };
  explicit PushService(Options options);
  /// Stops the delivery thread and waits for sends still running.
  ~PushService();
  PushService(const PushService&) = delete;
  PushService& operator=(const PushService&) = delete;

  /// The stored channels, secrets included (mask them before they leave the backend).
  std::vector<PushChannel> channels() const;
  /// Saves a new channel (no or unknown id: a fresh one) or changes one; the saved channel, or
  /// the reason it cannot be saved (invalid, or push.json not writable).
  api::Result<PushChannel> save(const ChannelEdit& edit);
  /// Removes the channel; false when there is none with that id; a failure when the file fails.
  api::Result<bool> remove(const std::string& id);
  /// Sends "Tidewell 测试消息" now, on the calling thread; the service's answer, or why not.
  api::Result<SendOutcome> test(const std::string& id);
  /// Queues the alert and returns at once: the number of channels that will send it.
  std::size_t push_alert(const AlertInfo& alert);
  /// Newest first.
  std::vector<DeliveryRecord> delivery_log() const;
  /// Waits (at most `limit`) until nothing is queued, waiting for a retry or being sent; false
  /// when that did not happen in time. For a short-lived process before it exits.
  bool wait_idle(std::chrono::milliseconds limit);
  /// Why push.json could not be read at start (it was then moved aside); "" when it could.
  const std::string& load_error() const { return load_error_; }

 private:
  void loop();
  void dispatch(Outgoing out);
  std::int64_t now() const;

  Options options_;
  std::string load_error_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<PushChannel> channels_;
  PushScheduler scheduler_;
  int in_flight_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ferrant::push
