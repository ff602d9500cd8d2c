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

  // Signals go to one thread that stops the server; every other thread (started below) blocks
  // them. The caller's mask comes back on every way out.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGUSR1);  // sent by this function to end the signal thread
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

  httplib::Server server;
  configure_account_server(server, o.threads);
  HttpOptions http;
  http.allow_origins = o.allow_origins;
  http.behind_proxy = o.behind_proxy;
  http.loopback_hosts_only = o.local;
  if (o.local) http.status_title = "ferrant-account, local mode: one user on this machine, no official account";
  register_account_routes(server, *service, http);

  int port = o.port == 0 ? server.bind_to_any_port(o.host) : (server.bind_to_port(o.host, o.port) ? o.port : -1);
  if (port <= 0) {
    err << "ferrant-account serve: cannot listen on " << o.host << ':' << o.port << '\n';
    return 1;
  }
  const std::string host = o.host.find(':') == std::string::npos ? o.host : "[" + o.host + "]";
  if (!o.port_file.empty()) std::ofstream(o.port_file) << port << '\n';

  std::mutex mutex;
  std::condition_variable stopped_cv;
  bool stopped = false;
  std::thread signals([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    if (signal != SIGUSR1) log()->info("stopping on signal {}", signal);
    server.stop();
  });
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
  out << "ferrant-account listening on http://" << host << ':' << port << std::endl;
  bool served = server.listen_after_bind();

  {
    std::lock_guard lock(mutex);
    stopped = true;
  }
  stopped_cv.notify_all();
  purger.join();
  pthread_kill(signals.native_handle(), SIGUSR1);  // wakes the signal thread when the server ended by itself
  signals.join();
  return served ? 0 : 1;
}

}  // namespace ferrant::account
