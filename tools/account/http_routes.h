#pragma once
// The account service over HTTP (cpp-httplib): the page's four operations with CORS, the
// official account's callback, /healthz and a status page.
#include <string>
#include <vector>

#include <httplib.h>

#include "account_service.h"

namespace ferrant::account {

struct HttpOptions {
  std::vector<std::string> allow_origins{"ferrant://app"};  // "*" allows every origin
  bool behind_proxy = false;         // a loopback peer's X-Real-IP is the client's address
  bool loopback_hosts_only = false;  // refuse Host headers other than loopback names (local mode)
  std::string status_title = "ferrant-account";  // first line of the status page GET /; "" = no page
};

/// Adds the routes to `server`; `service` must outlive it.
void register_account_routes(httplib::Server& server, AccountService& service, const HttpOptions& options);

/// Server-wide settings of a stand-alone service: `threads` workers, TCP_NODELAY, time-outs, a
/// 64 KiB body limit and JSON bodies for the errors the library answers by itself.
void configure_account_server(httplib::Server& server, int threads);

}  // namespace ferrant::account
