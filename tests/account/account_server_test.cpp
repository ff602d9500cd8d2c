// The service's connections: clients that trickle their headers, the per-address cap.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "account/account_fixture.h"

namespace ferrant::account::testing {
namespace {

// A plain TCP connection to 127.0.0.1:`port` from `source` (any address of 127/8 reaches it).
class RawConnection {
 public:
  RawConnection(int port, const char* source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool open() const { return fd_ >= 0; }
  bool send(std::string_view bytes) {
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  /// What arrives within `ms` until the server closes (`*closed` says whether it did) or until
  /// `until` has come.
  std::string read_for(int ms, bool* closed = nullptr, std::string_view until = {}) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (closed) *closed = false;
    while (fd_ >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        if (closed) *closed = true;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(n));
      if (!until.empty() && got.find(until) != std::string::npos) break;
    }
    return got;
  }

 private:
  int fd_ = -1;
};

constexpr std::string_view kHealthy = R"({"status":"ok"})";

int port_of(const std::string& base) { return std::stoi(base.substr(base.rfind(':') + 1)); }

class AccountConnections : public ::testing::Test, public AccountFixture {
 protected:
  void SetUp() override { database_ = std::make_unique<TestDatabase>("sqlite"); }
  std::unique_ptr<TestDatabase> database_;
};

TEST_F(AccountConnections, TricklingClientsNeitherStallTheServiceNorStayConnected) {
  server_limits.header_ms = 1000;
  auto in = start(*database_);
  ASSERT_TRUE(in);
  const int port = port_of(in->base);
  // 200 clients that send their headers one byte at a time, from four addresses.
  std::vector<std::unique_ptr<RawConnection>> trickling;
  for (int i = 0; i < 200; ++i) {
    std::string source = "127.0.3." + std::to_string(1 + i % 4);
    trickling.push_back(std::make_unique<RawConnection>(port, source.c_str()));
    ASSERT_TRUE(trickling.back()->open()) << i;
    trickling.back()->send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  struct Trickle {
    std::atomic<bool> done{false};
    std::thread thread;
    ~Trickle() {
      done = true;
      if (thread.joinable()) thread.join();
    }
  } trickle;
  trickle.thread = std::thread([&] {
    for (int round = 0; round < 50 && !trickle.done; ++round) {
      for (auto& c : trickling) c->send("X");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 5; ++i) {
    httplib::Client client(in->base);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    auto health = client.Get("/healthz");
    ASSERT_TRUE(health) << "request " << i << " while 200 clients trickle";
    EXPECT_EQ(health->status, 200);
  }
  // Their headers never end: each is cut off at the deadline, without an answer.
  int cut = 0;
  for (auto& c : trickling) {
    bool closed = false;
    std::string got = c->read_for(5000, &closed);
    if (closed && got.empty()) ++cut;
  }
  EXPECT_EQ(cut, 200);
}

TEST_F(AccountConnections, EachAddressHoldsALimitedNumberOfConnections) {
  server_limits.per_address = 4;
  auto in = start(*database_);
  ASSERT_TRUE(in);
  const int port = port_of(in->base);
  const std::string health = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>(port, "127.0.4.1"));
    ASSERT_TRUE(held.back()->send(health));
    EXPECT_NE(held.back()->read_for(2000, nullptr, kHealthy).find("200 OK"), std::string::npos) << i;
  }
  RawConnection fifth(port, "127.0.4.1");
  bool closed = false;
  std::string refused = fifth.read_for(5000, &closed);
  EXPECT_TRUE(closed);
  EXPECT_NE(refused.find("503"), std::string::npos) << refused;
  EXPECT_NE(refused.find(R"({"error":"too many connections from this address"})"), std::string::npos) << refused;

  RawConnection neighbour(port, "127.0.4.2");
  ASSERT_TRUE(neighbour.send(health));
  EXPECT_NE(neighbour.read_for(2000, nullptr, kHealthy).find("200 OK"), std::string::npos) << "another address";
  // A place given back is free again (the server sees the close a moment later).
  held.pop_back();
  bool answered = false;
  for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
    RawConnection again(port, "127.0.4.1");
    again.send(health);
    answered = again.read_for(2000, nullptr, kHealthy).find("200 OK") != std::string::npos;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(answered);
}

TEST_F(AccountConnections, BehindAProxyItsLoopbackConnectionsAreNotCapped) {
  server_limits.per_address = 2;
  server_limits.loopback_uncapped = true;
  auto in = start(*database_);
  ASSERT_TRUE(in);
  const int port = port_of(in->base);
  std::vector<std::unique_ptr<RawConnection>> proxy;
  for (int i = 0; i < 6; ++i) {
    proxy.push_back(std::make_unique<RawConnection>(port, "127.0.0.1"));
    ASSERT_TRUE(proxy.back()->send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_NE(proxy.back()->read_for(2000, nullptr, kHealthy).find("200 OK"), std::string::npos) << i;
  }
}

}  // namespace
}  // namespace ferrant::account::testing
