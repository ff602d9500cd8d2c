// ferrant-sim [--port=N (default 8790)] [--port-file=PATH] [--name=value ...]
// Serves every outside service of the app on one loopback port (--port=0 picks a free one) until
// killed; prints its base address when ready.
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>

#include "sim.h"

namespace {
httplib::Server* running_server = nullptr;
void stop_server(int) {
  if (running_server) running_server->stop();
}
}  // namespace

int main(int argc, char** argv) {
  ferrant::sim::SimContext ctx;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      std::cerr << "unexpected argument: " << arg << '\n';
      return 2;
    }
    auto eq = arg.find('=');
    ctx.options[arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2)] =
        eq == std::string::npos ? "1" : arg.substr(eq + 1);
  }
  httplib::Server server;
  const std::string host = ctx.option("host", "127.0.0.1");
  int port = std::stoi(ctx.option("port", "8790"));
  if (port == 0) {
    port = server.bind_to_any_port(host);
  } else if (!server.bind_to_port(host, port)) {
    port = -1;
  }
  if (port < 0) {
    std::cerr << "ferrant-sim: cannot listen on " << host << '\n';
    return 1;
  }
  ctx.base_url = "http://" + host + ":" + std::to_string(port);
  ferrant::sim::register_quote_routes(server, ctx);
  ferrant::sim::register_account_routes(server, ctx);
  ferrant::sim::register_update_routes(server, ctx);
  ferrant::sim::register_push_routes(server, ctx);

  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "ferrant-sim\n"
        "  /sim/account        account service: QR logins, the simulated scan, blocked accounts\n"
        "  /sim/update         update server: offered version, installer, public key\n"
        "  /sim/quotes/clock   quote services: the simulated session's clock\n"
        "  /sim/push           push receiver: every message the app pushed, signatures checked\n",
        "text/plain; charset=utf-8");
  });

  if (auto file = ctx.option("port-file"); !file.empty()) std::ofstream(file) << port << '\n';
  std::cout << "ferrant-sim listening on " << ctx.base_url << std::endl;
  running_server = &server;
  std::signal(SIGTERM, stop_server);
  std::signal(SIGINT, stop_server);
  server.listen_after_bind();
  return 0;
}
