/*
 * A small SMTP server on the loopback interface that hands each message it receives to the
 * on_mail_ callback. start() binds and launches a thread running serve(), which accepts one client
 * at a time and leaves the dialogue to session(). There, read_line() cuts commands from a buffer
 * that lasts for the whole connection, and the envelope and credentials gather in one ReceivedMail
 * until DATA completes it. The stopping_ flag is polled in every wait, so stop() can join the
 * thread.
 */
#include "smtp_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sodium.h>

#include <cctype>
#include <cstring>

namespace ferrant::sim {

namespace {

// A partial send counts as failure. MSG_NOSIGNAL turns a closed peer into an error return instead
// of a SIGPIPE that would end the process.
bool send_line(int fd, const std::string& line) {
  std::string out = line + "\r\n";
  return ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
}

std::string decode64(const std::string& text) {
  // Decoded bytes never outnumber the base64 characters, so this size suffices; n then trims it.
  // Malformed input gives an empty string.
  std::string out(text.size(), '\0');
  std::size_t n = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &n,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return "";
  out.resize(n);
  return out;
}

// Reads one CRLF line (without it); false when the peer is gone or silent for 10 s.
bool read_line(int fd, std::string& buffer, std::string& line, const std::atomic<bool>& stopping) {
  for (;;) {
    // Bytes after the first CRLF stay in buffer for the next call, so commands arriving in one
    // packet are not lost.
    auto end = buffer.find("\r\n");
    if (end != std::string::npos) {
      line = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    int waited = 0;
    // Waiting in 100 ms slices lets a stop be noticed. The count restarts after each received
    // chunk, so it limits silence, not the time for a whole line.
    while (::poll(&p, 1, 100) == 0) {
      if (stopping || (waited += 100) > 10000) return false;
    }
    char chunk[4096];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Returns the bound port, or -1 on failure. With port 0 the system picks a free one, which
// getsockname reads back.
int SmtpSink::start(int port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return -1;
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return -1;
  }
  thread_ = std::thread([this] { serve(); });
  return ntohs(addr.sin_port);
}

void SmtpSink::stop() {
  stopping_ = true;
  // Join before closing: serve() still polls the descriptor until it sees the flag.
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

void SmtpSink::serve() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    session(fd);  // one client at a time is plenty for tests and the demo
    ::close(fd);
  }
}

void SmtpSink::session(int fd) {
  std::string buffer, line;
  ReceivedMail mail;
  if (!send_line(fd, "220 ferrant-sim ESMTP")) return;
  while (read_line(fd, buffer, line, stopping_)) {
    const std::string verb = upper(line.substr(0, line.find(' ')));
    if (verb == "EHLO" || verb == "HELO") {
      send_line(fd, "250-ferrant-sim");
      send_line(fd, "250-AUTH PLAIN LOGIN");
      send_line(fd, "250 8BITMIME");
    } else if (verb == "AUTH") {
      std::string rest = line.size() > 5 ? line.substr(5) : "";
      if (upper(rest.substr(0, 5)) == "PLAIN") {
        std::string token = rest.size() > 6 ? rest.substr(6) : "";
        if (token.empty()) {
          send_line(fd, "334 ");
          if (!read_line(fd, buffer, token, stopping_)) return;
        }
        std::string plain = decode64(token);  // "\0user\0password"
        // For "AGEAYg==" the bytes are NUL, a, NUL, b: first is 0 and second 2, giving user "a"
        // and password "b".
        auto first = plain.find('\0'), second = plain.find('\0', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
          send_line(fd, "535 5.7.8 bad credentials");
          continue;
        }
        mail.user = plain.substr(first + 1, second - first - 1);
        mail.password = plain.substr(second + 1);
        send_line(fd, "235 2.7.0 accepted");
      } else {
        std::string user, password;
        send_line(fd, "334 VXNlcm5hbWU6");
        if (!read_line(fd, buffer, user, stopping_)) return;
        send_line(fd, "334 UGFzc3dvcmQ6");
        if (!read_line(fd, buffer, password, stopping_)) return;
        mail.user = decode64(user);
        mail.password = decode64(password);
        send_line(fd, "235 2.7.0 accepted");
      }
    } else if (verb == "MAIL") {
      // Keeps everything after the colon, so "MAIL FROM:<x>" stores "<x>" with its brackets.
      mail.from = line.substr(line.find(':') + 1);
      send_line(fd, "250 2.1.0 ok");
    } else if (verb == "RCPT") {
      mail.to.push_back(line.substr(line.find(':') + 1));
      send_line(fd, "250 2.1.5 ok");
    } else if (verb == "DATA") {
      send_line(fd, "354 end with <CRLF>.<CRLF>");
      std::string data;
      bool ended = false;
      while (!ended && read_line(fd, buffer, line, stopping_)) {
        // A lone dot ends the message; a line sent as "..x" loses its stuffed dot and becomes
        // ".x".
        if (line == ".") ended = true;
        else data += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\r\n";
      }
      if (!ended) return;
      mail.data = std::move(data);
      // Runs on the server thread before the 250 reply, so a client that has read the reply knows
      // the callback has returned.
      on_mail_(mail);
      // The login holds for the connection, while sender, recipients and data start afresh for the
      // next message.
      mail = ReceivedMail{mail.user, mail.password, "", {}, ""};
      send_line(fd, "250 2.0.0 queued");
    } else if (verb == "QUIT") {
      send_line(fd, "221 2.0.0 bye");
      return;
    } else if (verb == "RSET" || verb == "NOOP") {
      send_line(fd, "250 ok");
    } else {
      send_line(fd, "502 5.5.2 not implemented");
    }
  }
}

}  // namespace ferrant::sim
