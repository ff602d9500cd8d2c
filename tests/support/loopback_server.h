#pragma once
// A cpp-httplib server on 127.0.0.1 with a free port, serving on its own thread until stopped.
#include <chrono>
#include <string>
#include <thread>

#include <httplib.h>

namespace ferrant::testing {

class LoopbackServer {
 public:
  LoopbackServer() { server.set_tcp_nodelay(true); }
  ~LoopbackServer() { stop(); }

  /// Binds a free port, starts serving and waits (at most 5 s) until it runs; "" on failure.
  std::string start() {
    std::string base = bind();
    return !base.empty() && serve() ? base : "";
  }

  /// Binds a free port without serving yet (routes may still be added); the base address or "".
  std::string bind() {
    int port = server.bind_to_any_port("127.0.0.1");
    return port > 0 ? "http://127.0.0.1:" + std::to_string(port) : "";
  }

  /// Serves on a thread after bind(); false when it is not running within 5 s.
  bool serve() {
    thread_ = std::thread([this] { server.listen_after_bind(); });
    // stop() before the loop runs would be lost and join() would wait for ever.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server.is_running();
  }

  void stop() {
    server.stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Server server;

 private:
  std::thread thread_;
};

}  // namespace ferrant::testing
