#pragma once
// ferrant-sim: stand-ins for the quote services, the account service and the update server.
#include <map>
#include <string>

#include <httplib.h>

namespace ferrant::sim {

struct SimContext {
  std::string base_url;                        // "http://127.0.0.1:PORT"
  std::map<std::string, std::string> options;  // from --name=value arguments
  /// The option's value, or `fallback` when it was not given.
  std::string option(const std::string& name, const std::string& fallback = "") const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

// Each service registers its own routes; the context lives as long as the server.
void register_quote_routes(httplib::Server& server, SimContext& ctx);
void register_account_routes(httplib::Server& server, SimContext& ctx);
void register_update_routes(httplib::Server& server, SimContext& ctx);
void register_push_routes(httplib::Server& server, SimContext& ctx);

}  // namespace ferrant::sim
