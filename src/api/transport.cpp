#include "api/transport.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

namespace ferrant::api {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Transport>> transports;
};

Registry& registry() {
  static auto* r = new Registry();  // never destroyed: clients may end while the process exits
  return *r;
}

}  // namespace

Transport::Transport(const std::string& ca_file) : ca_file_(ca_file), share_(curl_share_init()), trust_(ca_file) {
  if (!share_) return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Transport::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Transport::unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

Transport& Transport::of(const std::string& ca_file) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto& transport = r.transports[ca_file];
  if (!transport) transport = std::make_unique<Transport>(ca_file);
  return *transport;
}

void Transport::drop_all_idle() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& [ca_file, transport] : r.transports) transport->drop_idle();
}

CURL* Transport::take(const std::string& origin) {
  {
    std::lock_guard lock(idle_mutex_);
    auto it = std::find_if(idle_.rbegin(), idle_.rend(), [&](const Idle& i) { return i.origin == origin; });
    if (it == idle_.rend() && !idle_.empty()) it = idle_.rbegin();
    if (it != idle_.rend()) {
      CURL* handle = it->handle;
      idle_.erase(std::next(it).base());
      return handle;
    }
  }
  return curl_easy_init();
}

void Transport::give_back(CURL* handle, std::string origin) {
  curl_easy_reset(handle);  // no option of the old client survives, pointers included
  std::lock_guard lock(idle_mutex_);
  if (idle_.size() == kMaxIdleHandles) {
    curl_easy_cleanup(idle_.front().handle);
    idle_.erase(idle_.begin());
  }
  idle_.push_back({handle, std::move(origin)});
}

void Transport::drop_idle() {
  std::vector<Idle> idle;
  {
    std::lock_guard lock(idle_mutex_);
    idle.swap(idle_);
  }
  for (const Idle& i : idle) curl_easy_cleanup(i.handle);
}

void Transport::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<Transport*>(self)->locks_[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
}

void Transport::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<Transport*>(self)->locks_[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
}

}  // namespace ferrant::api
