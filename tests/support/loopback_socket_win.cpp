#include "support/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace ferrant::testing {

namespace {

// Winsock is started once for the process (cpp-httplib does the same for its own sockets).
bool winsock_started() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET as_socket(std::intptr_t s) { return static_cast<SOCKET>(s); }

}  // namespace

LoopbackSocket::LoopbackSocket()
    : socket_(winsock_started() ? static_cast<std::intptr_t>(::socket(AF_INET, SOCK_STREAM, 0)) : -1) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (as_socket(socket_) != INVALID_SOCKET && ::bind(as_socket(socket_), reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      ::getsockname(as_socket(socket_), reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port_ = ntohs(addr.sin_port);
}

LoopbackSocket::~LoopbackSocket() {
  if (as_socket(socket_) != INVALID_SOCKET) ::closesocket(as_socket(socket_));
}

bool LoopbackSocket::listen() { return ::listen(as_socket(socket_), 1) == 0; }

bool LoopbackSocket::answer_one(const std::string& bytes) {
  SOCKET client = ::accept(as_socket(socket_), nullptr, nullptr);
  if (client == INVALID_SOCKET) return false;
  char request[4096];
  ::recv(client, request, sizeof request, 0);
  ::send(client, bytes.data(), static_cast<int>(bytes.size()), 0);
  ::closesocket(client);
  return true;
}

// closesocket, not shutdown, is what ends a pending accept on Windows.
void LoopbackSocket::shut_down() {
  ::closesocket(as_socket(socket_));
  socket_ = static_cast<std::intptr_t>(INVALID_SOCKET);
}

}  // namespace ferrant::testing
