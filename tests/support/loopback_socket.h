#pragma once
// Test helper: a plain TCP socket on 127.0.0.1, for what no HTTP library will do: a port that
// refuses connections, an answer of fixed (broken) bytes.
#include <cstdint>
#include <string>

namespace ferrant::testing {

class LoopbackSocket {
 public:
  /// A socket bound to a free port of 127.0.0.1, not listening (port() is 0 when that failed).
  LoopbackSocket();
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  int port() const { return port_; }
  /// Starts listening; false on failure.
  bool listen();
  /// Takes one connection, reads what it sends first (up to 4 KB), answers `bytes` and closes it;
  /// false when no connection came (shut_down() was called).
  bool answer_one(const std::string& bytes);
  /// Ends a pending answer_one.
  void shut_down();

 private:
  std::intptr_t socket_;
  int port_ = 0;
};

}  // namespace ferrant::testing
