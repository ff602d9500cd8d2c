#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ferrant::testing {

LoopbackSocket::LoopbackSocket() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const int fd = static_cast<int>(socket_);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port_ = ntohs(addr.sin_port);
}

LoopbackSocket::~LoopbackSocket() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

bool LoopbackSocket::listen() { return ::listen(static_cast<int>(socket_), 1) == 0; }

bool LoopbackSocket::answer_one(const std::string& bytes) {
  int client = ::accept(static_cast<int>(socket_), nullptr, nullptr);
  if (client < 0) return false;
  char request[4096];
  [[maybe_unused]] auto got = ::recv(client, request, sizeof request, 0);
  [[maybe_unused]] auto sent = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ::close(client);
  return true;
}

void LoopbackSocket::shut_down() { ::shutdown(static_cast<int>(socket_), SHUT_RDWR); }

}  // namespace ferrant::testing
