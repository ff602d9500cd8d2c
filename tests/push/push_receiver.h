#pragma once
// The simulator's push receiver served in-process on loopback, with a reader of what it received.
#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "sim.h"
#include "support/loopback_server.h"

namespace ferrant::testing {

class PushReceiver {
 public:
  using Options = std::map<std::string, std::string>;
  explicit PushReceiver(Options options = {}) {
    ctx_.options = std::move(options);
    base_ = server_.bind();
    ctx_.base_url = base_;
    sim::register_push_routes(server_.server, ctx_);
    if (!server_.serve()) base_.clear();
  }
  const std::string& base() const { return base_; }
  int smtp_port() const { return std::atoi(ctx_.option("smtp-port-bound", "-1").c_str()); }

  /// Everything received so far, oldest first.
  nlohmann::json received() const {
    httplib::Client client(base_);
    client.set_read_timeout(5, 0);
    auto res = client.Get("/sim/push/received");
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json::array();
  }
  /// Waits (at most `seconds`) until at least `n` requests arrived; what arrived.
  nlohmann::json wait_for(std::size_t n, int seconds = 10) const {
    nlohmann::json all;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
      all = received();
      if (all.is_array() && all.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return all;
  }
  void post(const std::string& path) const {
    httplib::Client client(base_);
    client.Post(path.c_str());
  }

 private:
  sim::SimContext ctx_;
  LoopbackServer server_;
  std::string base_;
};

}  // namespace ferrant::testing
