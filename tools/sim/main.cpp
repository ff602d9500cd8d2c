// ferrant-sim [--port=N (default 8790)] [--host=ADDRESS] [--port-file=PATH] [--name=value ...]
// Serves every outside service of the app on one loopback port (--port=0 picks a free one) until
// killed; prints its base address when ready.
#include <csignal>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "lib/flags.h"
#include "sim.h"

namespace {
httplib::Server* running_server = nullptr;
void stop_server(int) {
  if (running_server) running_server->stop();
}

constexpr const char* kUsage =
    "usage: ferrant-sim [--port=N] [--host=ADDRESS] [--port-file=PATH] [--name=value ...]\n"
    "  --port=N          0..65535, default 8790; 0 picks a free port\n"
    "  --host=ADDRESS    default 127.0.0.1\n"
    "  --port-file=PATH  writes the port there once listening\n"
    "  --name=value      an option of a simulated service (tools/sim/*_routes.cpp)\n";

constexpr ferrant::lib::FlagSpec kFlags[] = {
    {"port", true}, {"host", true}, {"port-file", true}, {"help", false}};

}  // namespace

int main(int argc, char** argv) {
  namespace lib = ferrant::lib;
  ferrant::sim::SimContext ctx;
  lib::CommandLine line = lib::parse_command_line(argc, argv, kFlags, /*any_flag=*/true);
  if (line.error.empty() && !line.words.empty()) line.error = "unexpected argument " + line.words.front();
  if (!line.error.empty()) return lib::usage_error("ferrant-sim", line.error, kUsage);
  if (line.flags.count("help")) {
    std::cout << kUsage;
    return 0;
  }
  ctx.options = std::move(line.flags);
  std::optional<long long> port_flag = lib::parse_flag_integer(ctx.option("port", "8790"), 0, 65535);
  if (!port_flag)
    return lib::usage_error("ferrant-sim", "--port needs a number from 0 to 65535, not " + ctx.option("port"), kUsage);

  httplib::Server server;
  // Without it every answer on a reused connection waits for the peer's delayed ACK (about 40 ms).
  server.set_tcp_nodelay(true);
  // The real services keep a connection for many requests; the library's default closes after 5.
  server.set_keep_alive_max_count(1000);
  const std::string host = ctx.option("host", "127.0.0.1");
  int port = static_cast<int>(*port_flag);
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
