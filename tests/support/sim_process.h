#pragma once
// A ferrant-sim child process on a free loopback port, for tests that talk to the simulator.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "api/quote_client.h"
#include "api/quote_settings.h"

extern char** environ;

namespace ferrant::testing {

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess() { stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  /// Starts build/ferrant-sim with the options ("--clock=10:30", ...); the base address, or "" when
  /// it is missing or did not write its port within 5 s.
  std::string start(const std::vector<std::string>& options) {
    const std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string sim = (dir / "ferrant-sim").string();
    if (!std::filesystem::exists(sim)) return "";
    port_file_ = std::filesystem::temp_directory_path() /
                 ("ferrant-sim-port-" + std::to_string(::getpid()) + "-" + std::to_string(++started_));
    std::filesystem::remove(port_file_);
    std::vector<std::string> args = {sim, "--port=0", "--port-file=" + port_file_.string()};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, sim.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return "";
    std::string port;
    for (int i = 0; i < 500 && port.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ifstream in(port_file_);
      std::getline(in, port);
    }
    base_ = port.empty() ? "" : "http://127.0.0.1:" + port;
    return base_;
  }

  /// Every quote service pointed at the simulator.
  api::QuoteSettings quote_settings() const {
    api::QuoteSettings s;
    s.suggest_base = s.list_base = s.kline_base = s.tx_kline_base = s.tx_minute_base = base_;
    s.timeout_ms = 5000;
    return s;
  }

  /// Posts a fault mode ("kline=html", "ok", ...) to the simulator; false when it is refused.
  bool set_mode(const std::string& mode) const {
    httplib::Client client(base_);
    client.set_connection_timeout(5);
    auto res = client.Post("/sim/quotes/mode", mode, "text/plain");
    return res && res->status == 200;
  }

  void stop() {
    api::drop_idle_connections();  // else the simulator waits for the kept connections before it exits
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (!port_file_.empty()) std::filesystem::remove(port_file_);
  }

 private:
  pid_t pid_ = -1;
  int started_ = 0;
  std::filesystem::path port_file_;
  std::string base_;
};

}  // namespace ferrant::testing
