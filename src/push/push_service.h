#pragma once
// The push channels at run time: push.json, a delivery thread that follows the scheduler, and a
// few workers of its own that send (never the command pool), answers cleaned of secrets. A
// channel has at most one request out, so one that never answers holds one worker and no other
// channel waits for it.
#include <atomic>
#include <chrono>
#include <deque>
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
    unsigned workers = 4;                                 // threads that send, at least one
    long send_timeout_ms = 15000;                         // each request's whole time (send_request)
    std::function<SendOutcome(const PushRequest&)> send;  // empty: send_request, stopped by stop()
    std::function<std::int64_t()> now_ms;                 // empty: the system clock
    std::function<int(std::int64_t now_ms)> local_minute;  // empty: the machine's local time
    std::function<void(const std::string&)> warn;         // final delivery failures and what was
                                                          // left unsent, secrets removed
  };
  explicit PushService(Options options);
  /// stop() with no time to wait.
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
  /// Takes the channels' routing from another machine, in one write of push.json: of each route
  /// only id, kind, name, enabled, min_level, codes and the quiet hours are read. A stored channel
  /// takes them and keeps its kind, address and keys; an unknown id (valid_channel_id) of a known
  /// kind becomes a channel that needs its key here; the ids of `removed` go. The ids whose
  /// routing was not taken (it does not validate, or an unknown kind).
  api::Result<std::vector<std::string>> apply_routes(const std::vector<ChannelEdit>& routes,
                                                     const std::vector<std::string>& removed);
  /// Sends "Tidewell 测试消息" now, on the calling thread; the service's answer, or why not.
  api::Result<SendOutcome> test(const std::string& id);
  /// Queues the alert and returns at once: the number of channels that will send it.
  std::size_t push_alert(const AlertInfo& alert);
  /// Queues messages made whole beforehand for one channel (see PushScheduler::offer_messages)
  /// and returns at once: whether they will go (`send`), or why not.
  RouteVerdict push_messages(const std::string& channel_id, const std::vector<Message>& messages,
                             const std::string& label);
  /// Newest first.
  std::vector<DeliveryRecord> delivery_log() const;
  /// Waits (at most `limit`) until nothing is queued, waiting for a retry or being sent; false
  /// when that did not happen in time. For a short-lived process before it exits.
  bool wait_idle(std::chrono::milliseconds limit);
  /// For a process that ends: waits at most `grace` for what is queued, then ends the requests
  /// still out (an answer that never comes), stops the threads and tells `warn` "N 条推送未发送"
  /// with the channels and the alert keys that did not go. Later alerts are not taken. Once only.
  void stop(std::chrono::milliseconds grace);
  /// Why push.json could not be read at start (it was then moved aside); "" when it could.
  const std::string& load_error() const { return load_error_; }

 private:
  void start_threads();  // with mutex_ held
  // Saves `next` and makes it the channels the scheduler routes to; with mutex_ held.
  api::Result<void> commit(std::vector<PushChannel> next);
  void loop();
  void work();
  void dispatch(Outgoing out);
  std::int64_t now() const;

  Options options_;
  std::string load_error_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable work_ready_;
  std::vector<PushChannel> channels_;
  PushScheduler scheduler_;
  std::deque<Outgoing> jobs_;        // taken from the scheduler, waiting for a worker
  std::vector<Outgoing> abandoned_;  // out when stop() ended them
  int in_flight_ = 0;                // taken from the scheduler and not yet reported
  bool stopping_ = false;
  bool stopped_ = false;
  std::atomic<bool> cancel_{false};  // ends requests still out
  std::thread thread_;
  std::vector<std::thread> workers_;
};

}  // namespace ferrant::push
