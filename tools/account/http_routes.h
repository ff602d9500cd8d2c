#pragma once
// The account service over HTTP: the page's operations with CORS, the official account's
// callback, /healthz and a status page, as one function from request to answer that any server
// can call (the service's own event-driven server, the simulator's cpp-httplib server).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>

#include "account_service.h"

namespace ferrant::account {

struct HttpOptions {
  // The app's page on Linux (GTK) and on Windows (WebView2); "*" allows every origin.
  std::vector<std::string> allow_origins{"ferrant://app", "https://app.ferrant.example"};
  bool behind_proxy = false;         // a loopback peer's X-Real-IP is the client's address
  bool loopback_hosts_only = false;  // local mode: refuse Host headers other than loopback names and
                                     // Origins other than the allowed ones, before anything is counted
  std::string status_title = "ferrant-account";  // first line of the status page GET /; "" = no page
};

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", "HEAD", "PUT", ...
  std::string path;    // decoded, without the query
  HttpFields params;   // the query's, decoded, in their order
  HttpFields headers;
  std::string body;
  std::string remote_addr;

  /// The first value of the query parameter `name`, "" when there is none.
  std::string param(std::string_view name) const;
  /// The first value of the header `name` (any case), "" when there is none.
  std::string header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  HttpFields headers;        // besides Content-Type and Content-Length
  std::string body;
  std::string content_type;  // "" = no body

  void set_header(std::string name, std::string value);
};

/// The answer to one request: its route's, or 404 "no such route". Never throws: failures of the
/// database are 503, any other failure 500, both as JSON.
HttpResponse answer_account_request(AccountService& service, const HttpOptions& options, const HttpRequest& request);

/// The JSON body of an answer the server makes itself (413, 400, 503 ...), as the routes make theirs.
std::string error_body(std::string_view text);

/// Adds the routes to `server` (the simulator's); `service` must outlive it.
void register_account_routes(httplib::Server& server, AccountService& service, const HttpOptions& options);

/// Server-wide settings of a cpp-httplib server serving them: `threads` workers, TCP_NODELAY,
/// time-outs, a 64 KiB body limit and JSON bodies for the errors the library answers by itself.
void configure_account_server(httplib::Server& server, int threads);

}  // namespace ferrant::account
