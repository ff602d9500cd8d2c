// ferrant-account serve: the service on its address until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#include "log.h"

#include "account_server.h"
#include "http_routes.h"
#include "options.h"
#include "qr_image.h"

namespace ferrant::account {

namespace {

constexpr auto kPurgeEvery = std::chrono::minutes(10);

std::string read_whole(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ServiceConfig service_config(const ServeOptions& o, std::string follow_png) {
  ServiceConfig c;
  c.qr_ttl_ms = o.qr_ttl_seconds * 1000;
  c.token_ttl_ms = o.token_days * 86'400'000;
  c.limits = o.limits;
  c.follow_png = std::move(follow_png);
  c.database = describe_database(o.database);
  if (o.local) {
    c.auto_confirm_ms = 2000;
    c.limits.misses_per_hour = 0;  // every code confirms itself: there is nothing to guess
  } else {
    c.wechat_token = o.wechat_token;
    if (!o.wechat_aes_key.empty()) c.wechat_cipher = WechatCipher::make(o.wechat_aes_key, o.wechat_app_id);
  }
  return c;
}

}  // namespace

int run_serve(const ServeOptions& o, std::ostream& out, std::ostream& err) {
  std::string follow_png;
  if (!o.qr_image.empty()) {
    bool ok = false;
    follow_png = read_whole(o.qr_image, &ok);
    if (!ok || !readable_png(follow_png)) {
      err << "ferrant-account serve: --qr-image " << o.qr_image << " is not a readable PNG image\n";
      return 1;
    }
  }

  // Signals are taken by this thread's wait below; every thread started here inherits the mask
  // that blocks them. The caller's mask comes back on every way out.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  struct MaskGuard {
    sigset_t saved;
    explicit MaskGuard(const sigset_t& block) { pthread_sigmask(SIG_BLOCK, &block, &saved); }
    ~MaskGuard() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
  } mask(stop_signals);

  std::unique_ptr<Database> db;
  std::unique_ptr<AccountService> service;
  try {
    db = open_database(o.database, o.db_connections);
    service = std::make_unique<AccountService>(*db, service_config(o, std::move(follow_png)));
  } catch (const DatabaseError& e) {
    err << "ferrant-account serve: " << e.what() << '\n';
    return 1;
  }

  HttpOptions http;
  http.allow_origins = o.allow_origins;
  http.behind_proxy = o.behind_proxy;
  http.loopback_hosts_only = o.local;
  if (o.local) http.status_title = "ferrant-account, local mode: one user on this machine, no official account";
  ServerLimits limits;
  limits.io_threads = o.io_threads;
  limits.workers = o.threads;
  limits.header_ms = o.header_timeout_seconds * 1000;
  limits.idle_ms = o.idle_timeout_seconds * 1000;
  limits.per_address = o.connections_per_address;
  limits.loopback_uncapped = o.behind_proxy;
  AccountServer server([&service = *service, http](const HttpRequest& request) {
    return answer_account_request(service, http, request);
  }, limits);

  int port = server.listen(o.host, o.port);
  if (port <= 0) {
    err << "ferrant-account serve: cannot listen on " << o.host << ':' << o.port << '\n';
    return 1;
  }
  const std::string host = o.host.find(':') == std::string::npos ? o.host : "[" + o.host + "]";
  if (!o.port_file.empty()) std::ofstream(o.port_file) << port << '\n';

  std::mutex mutex;
  std::condition_variable stopped_cv;
  bool stopped = false;
  std::thread purger([&] {
    std::unique_lock lock(mutex);
    do {
      lock.unlock();
      try {
        service->purge();
      } catch (const DatabaseError& e) {
        log()->warn("purge: {}", e.what());
      }
      lock.lock();
    } while (!stopped_cv.wait_for(lock, kPurgeEvery, [&] { return stopped; }));
  });

  for (std::istringstream lines(service->status_text()); lines;) {
    std::string line;
    if (std::getline(lines, line) && !line.empty()) log()->info("{}", line);
  }
  server.start();
  out << "ferrant-account listening on http://" << host << ':' << port << std::endl;
  int signal = 0;
  sigwait(&stop_signals, &signal);  // blocked in every thread: only this wait takes them
  log()->info("stopping on signal {}", signal);
  server.stop();

  {
    std::lock_guard lock(mutex);
    stopped = true;
  }
  stopped_cv.notify_all();
  purger.join();
  return 0;
}

}  // namespace ferrant::account
