#pragma once
// The service's own HTTP/1.1 server (Boost.Asio and Beast): a few I/O threads hold every
// kept-alive connection without a thread of its own; the routes, which wait on the database,
// run on a pool of workers. A request's whole header has a deadline from its first byte (a
// client trickling it holds nothing but its socket until then), and each client address may
// hold a limited number of connections.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http_routes.h"

namespace ferrant::account {

struct ServerLimits {
  int io_threads = 2;
  int workers = 32;                // threads that run the routes
  std::int64_t idle_ms = 60'000;   // a kept-alive connection waiting for its next request
  std::int64_t header_ms = 10'000; // a request's whole header, from its first byte
  std::int64_t body_ms = 10'000;   // a request's body; and an answer's writing
  int per_address = 64;            // open connections per client address (an IPv6 /64); 0 = no cap
  bool loopback_uncapped = false;  // behind a proxy: its loopback connections carry many clients
};

using RequestHandler = std::function<HttpResponse(const HttpRequest&)>;

class AccountServer {
 public:
  /// `handler` runs on the workers, several at once; it must not throw.
  AccountServer(RequestHandler handler, ServerLimits limits);
  ~AccountServer();  // stop()
  AccountServer(const AccountServer&) = delete;
  AccountServer& operator=(const AccountServer&) = delete;

  /// Listens on `host`:`port` (0: a free port); the port, or -1 when it cannot.
  int listen(const std::string& host, int port);
  /// Serves on its own threads until stop(); after listen().
  void start();
  /// Stops accepting, closes every connection and joins the threads; safe to call twice.
  void stop();

  struct Impl;  // the Asio side, in the .cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ferrant::account
