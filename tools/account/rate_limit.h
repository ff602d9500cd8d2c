#pragma once
// Per-address request counts in fixed windows, kept in this process.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ferrant::account {

/// The key under which a client address is counted: an IPv4 address as it is, an IPv6 address by
/// its /64 network (one subscriber's share), an IPv4-mapped IPv6 address as IPv4; "" when
/// `address` is not an IP address.
std::string address_key(std::string_view address);

class WindowLimiter {
 public:
  /// Windows of `window_ms`; at most `max_keys` keys a window, the rest counted as one.
  explicit WindowLimiter(std::int64_t window_ms, std::size_t max_keys = 100000);

  /// Counts one request of `key` at `now`; false once `key` has more than `limit` in the current
  /// window. A limit of 0 lets everything through.
  bool allow(const std::string& key, std::int64_t now, std::int64_t limit);

 private:
  std::mutex mutex_;
  std::int64_t window_ms_;
  std::size_t max_keys_;
  std::int64_t window_start_ = -1;
  std::unordered_map<std::string, std::int64_t> counts_;
};

}  // namespace ferrant::account
