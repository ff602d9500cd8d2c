#include "rate_limit.h"

#include <arpa/inet.h>

#include <cstring>

namespace ferrant::account {

std::string address_key(std::string_view address) {
  std::string text(address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return text;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return "";
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  char out[INET6_ADDRSTRLEN] = {};
  if (std::memcmp(v6.s6_addr, kMapped, sizeof kMapped) == 0) {
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
  }
  std::memset(v6.s6_addr + 8, 0, 8);
  if (!inet_ntop(AF_INET6, &v6, out, sizeof out)) return "";
  return std::string(out) + "/64";
}

WindowLimiter::WindowLimiter(std::int64_t window_ms, std::size_t max_keys)
    : window_ms_(window_ms > 0 ? window_ms : 1), max_keys_(max_keys) {}

bool WindowLimiter::allow(const std::string& key, std::int64_t now, std::int64_t limit) {
  if (limit <= 0) return true;
  std::lock_guard lock(mutex_);
  std::int64_t window = now - now % window_ms_;
  if (window != window_start_) {
    counts_.clear();
    window_start_ = window;
  }
  auto it = counts_.find(key);
  if (it == counts_.end()) {
    // A flood of fresh addresses must not grow the table without bound: past the cap they share
    // one count, which fills up and holds them back together.
    it = counts_.size() < max_keys_ ? counts_.emplace(key, 0).first : counts_.try_emplace("*").first;
  }
  return ++it->second <= limit;
}

}  // namespace ferrant::account
