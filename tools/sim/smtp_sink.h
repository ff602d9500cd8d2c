#pragma once
// A loopback SMTP server that accepts every message (AUTH PLAIN/LOGIN taken, never checked
// against anything but the expected password) and hands each one to a callback.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ferrant::sim {

struct ReceivedMail {
  std::string user;      // from AUTH, "" without
  std::string password;  // from AUTH, so tests can check what was sent
  std::string from;      // MAIL FROM, as given
  std::vector<std::string> to;
  std::string data;      // the message, dot-unstuffed, CRLF lines
};

class SmtpSink {
 public:
  explicit SmtpSink(std::function<void(ReceivedMail)> on_mail) : on_mail_(std::move(on_mail)) {}
  ~SmtpSink() { stop(); }
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  /// Listens on 127.0.0.1:`port` (0: a free one) and serves on a thread; the port or -1.
  int start(int port = 0);
  void stop();

 private:
  void serve();
  void session(int fd);
  std::function<void(ReceivedMail)> on_mail_;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace ferrant::sim
