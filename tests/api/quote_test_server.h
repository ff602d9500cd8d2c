#pragma once
// A loopback stand-in for the quote services in tests: canned answers per path, every request recorded.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "api/quote_client.h"
#include "api/quote_settings.h"
#include "support/loopback_socket.h"

namespace ferrant::testing {

struct Reply {
  int status = 200;
  std::string body = "{}";
  std::string content_type = "application/json";
  int delay_ms = 0;  // before answering; cut short when the server stops
  bool drop = false;  // send the status line and headers, then close the connection mid-body
};

struct SeenRequest {
  std::string path;
  std::string target;  // path and query exactly as sent
  httplib::Headers headers;
  int remote_port = 0;  // the client's end of the connection: one port, one connection
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

class QuoteTestServer {
 public:
  QuoteTestServer() {
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(1000);
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it (at most about two seconds).
    for (int i = 0; i < 2000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~QuoteTestServer() {
    api::drop_idle_connections();  // else the server waits for the kept connections to time out
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    server_.stop();
    thread_.join();
  }
  QuoteTestServer(const QuoteTestServer&) = delete;
  QuoteTestServer& operator=(const QuoteTestServer&) = delete;

  /// Every later request for `path` gets `reply`; a path without a reply gets 404 with an empty body.
  void answer(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }
  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  /// All five services pointed at this server, with a short time-out so a hung test ends quickly.
  api::QuoteSettings settings(long timeout_ms = 3000) const {
    api::QuoteSettings s;
    s.suggest_base = s.list_base = s.quotes_base = s.kline_base = s.tx_kline_base = s.tx_minute_base = base();
    s.timeout_ms = timeout_ms;
    return s;
  }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    seen_.push_back(SeenRequest{req.path, req.target, req.headers, req.remote_port});
    auto it = replies_.find(req.path);
    if (it == replies_.end()) {
      res.status = 404;
      return;
    }
    Reply reply = it->second;
    if (reply.delay_ms > 0)
      wake_.wait_for(lock, std::chrono::milliseconds(reply.delay_ms), [this] { return stopping_; });
    res.status = reply.status;
    if (reply.drop) {
      res.set_content_provider(4096, reply.content_type.c_str(),
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.set_content(reply.body, reply.content_type.c_str());
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<std::string, Reply> replies_;
  std::vector<SeenRequest> seen_;
};

/// A loopback address where nothing listens: a socket bound to a free port but never listening,
/// held for the object's life so no other process can take the port.
class RefusingPort {
 public:
  std::string base() const { return "http://127.0.0.1:" + std::to_string(socket_.port()); }
  api::QuoteSettings settings() const {
    api::QuoteSettings s;
    s.suggest_base = s.list_base = s.quotes_base = s.kline_base = s.tx_kline_base = s.tx_minute_base = base();
    s.timeout_ms = 3000;
    return s;
  }

 private:
  LoopbackSocket socket_;
};

}  // namespace ferrant::testing
