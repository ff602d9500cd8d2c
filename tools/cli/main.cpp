// ferrant-cli: the backend's commands from a terminal or a script, over the app's own command surface.
//   ferrant-cli COMMAND [ARGS_JSON]   one call; result on stdout (exit 0), error on stderr (exit 1),
//                                     unknown command or unreadable ARGS_JSON (exit 2)
//   ferrant-cli --version             "Tidewell 1.0.1 linux-x86_64"
//   ferrant-cli                       JSON lines: {"command":..., "args":{...}} per stdin line,
//                                     answers {"ok":...} / {"err":"..."}, events {"event":...}
//   ferrant-cli --help                usage; any other option or a third argument: usage error (exit 2)
// Pushed alerts are delivered before the program exits (it waits for them, at most 30 s).
#include <curl/curl.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <string>

#include "lib/backend_services.h"
#include "lib/command_router.h"
#include "lib/flags.h"
#include "lib/json_text.h"
#include "lib/logging.h"
#include "lib/private_dir.h"
#include "lib/settings.h"

namespace {

using ferrant::lib::CommandAnswer;
using ferrant::lib::CommandContext;

constexpr const char* kUsage =
    "usage: ferrant-cli COMMAND [ARGS_JSON]   one call (ARGS_JSON: a JSON object, default {})\n"
    "       ferrant-cli                       JSON lines on stdin: {\"command\": NAME, \"args\": {...}}\n"
    "       ferrant-cli --version             product, version and update platform\n";

constexpr ferrant::lib::FlagSpec kFlags[] = {{"help", false}, {"version", false}};

std::mutex out_mutex;

void write_line(std::ostream& out, const std::string& line) {
  std::lock_guard lock(out_mutex);
  out << line << '\n' << std::flush;
}

std::string event_line(const std::string& event, const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json line{{"event", event}, {"payload", payload}};
  return ferrant::lib::to_json_text(line);
}

std::string error_line(const std::string& text) {
  return ferrant::lib::to_json_text(nlohmann::ordered_json{{"err", text}});
}

int run_once(CommandContext& ctx, const std::string& command, const std::string& args_text) {
  nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
  if (args.is_discarded() || !args.is_object()) {
    std::cerr << "ARGS_JSON must be a JSON object: " << args_text << '\n';
    return 2;
  }
  ctx.emit = [](const std::string& event, const nlohmann::ordered_json& payload) {
    write_line(std::cerr, event_line(event, payload));
  };
  CommandAnswer answer = ferrant::lib::run_command(command, args, ctx);
  switch (answer.kind) {
    case CommandAnswer::Kind::ok: write_line(std::cout, answer.text); return 0;
    case CommandAnswer::Kind::error: write_line(std::cerr, answer.text); return 1;
    case CommandAnswer::Kind::unknown_command: break;
  }
  std::cerr << answer.text << '\n';
  return 2;
}

int run_lines(CommandContext& ctx) {
  ctx.emit = [](const std::string& event, const nlohmann::ordered_json& payload) {
    write_line(std::cout, event_line(event, payload));
  };
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("command") ||
        !request["command"].is_string()) {
      write_line(std::cout, error_line("each line must be a JSON object {\"command\": NAME, \"args\": {...}}"));
      continue;
    }
    nlohmann::json args = request.value("args", nlohmann::json::object());
    if (!args.is_object() && !args.is_null()) {
      write_line(std::cout, error_line("\"args\" must be a JSON object"));
      continue;
    }
    CommandAnswer answer = ferrant::lib::run_command(request["command"].get<std::string>(), args, ctx);
    write_line(std::cout, answer.ok() ? "{\"ok\":" + answer.text + "}" : error_line(answer.text));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ferrant::lib::CommandLine line = ferrant::lib::parse_command_line(argc, argv, kFlags);
  if (line.error.empty() && line.words.size() > 2) line.error = "unexpected argument " + line.words[2];
  if (!line.error.empty()) return ferrant::lib::usage_error("ferrant-cli", line.error, kUsage);
  if (line.flags.count("help")) {
    std::cout << kUsage;
    return 0;
  }
  if (line.flags.count("version")) {
    std::cout << ferrant::lib::version_text() << '\n';
    return 0;
  }

  // The log shares the app's data folder, which only its user may read.
  ferrant::lib::create_files_private();
  CommandContext ctx{};
  ctx.settings = ferrant::lib::load_settings();
  std::string private_error = ferrant::lib::make_private_dir(ctx.settings.data_dir);
  if (!private_error.empty()) std::cerr << "ferrant-cli: " << private_error << '\n';
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Logs go to stderr so that stdout carries only answers.
  ferrant::lib::init_logging(ctx.settings.log_dir(), ferrant::lib::LogConsole::stderr_stream);
  ferrant::lib::start_backend_services(ctx);
  int rc = 0;
  if (!line.words.empty()) {
    rc = run_once(ctx, line.words[0], line.words.size() >= 2 ? line.words[1] : "{}");
  } else {
    rc = run_lines(ctx);
  }
  // Alerts pushed by this run are sent before it ends (a digest waits a moment; retries longer);
  // a channel that never answers is given up after that, and its alerts are named in the log.
  if (!ctx.push->wait_idle(std::chrono::seconds(30))) std::cerr << "ferrant-cli: pushes still unsent at exit\n";
  ctx.push->stop(std::chrono::milliseconds(0));
  ctx.push.reset();
  curl_global_cleanup();
  return rc;
}
