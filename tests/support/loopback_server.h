#pragma once
// A cpp-httplib server on 127.0.0.1 with a free port, serving on its own thread until stopped.
#include <chrono>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include <httplib.h>

#include "api/quote_client.h"

namespace ferrant::testing {

template <class Server>
class BasicLoopbackServer {
 public:
  template <class... Args>
  explicit BasicLoopbackServer(Args&&... args) : server(std::forward<Args>(args)...) {
    // Without it every answer on a reused connection waits for the peer's delayed ACK; and the
    // library's default closes a connection after 5 requests, real services keep it far longer.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);
  }
  ~BasicLoopbackServer() { stop(); }
  BasicLoopbackServer(const BasicLoopbackServer&) = delete;
  BasicLoopbackServer& operator=(const BasicLoopbackServer&) = delete;

  /// Binds a free port, starts serving and waits (at most 5 s) until it runs; "" on failure.
  std::string start() {
    std::string base = bind();
    return !base.empty() && serve() ? base : "";
  }

  /// Binds a free port without serving yet (routes may still be added); the base address or "".
  std::string bind() {
    int port = server.bind_to_any_port("127.0.0.1");
    return port > 0 ? std::string(kScheme) + "://127.0.0.1:" + std::to_string(port) : "";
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
    ferrant::api::drop_idle_connections();  // else the server waits for kept connections to time out
    server.stop();
    if (thread_.joinable()) thread_.join();
  }

  Server server;

 private:
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  static constexpr const char* kScheme = std::is_same_v<Server, httplib::SSLServer> ? "https" : "http";
#else
  static constexpr const char* kScheme = "http";
#endif
  std::thread thread_;
};

using LoopbackServer = BasicLoopbackServer<httplib::Server>;

}  // namespace ferrant::testing
