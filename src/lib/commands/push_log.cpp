// push_log: the delivery log, newest first (time, channel, alert keys, outcome, the service's code).
#include "lib/commands/command_list.h"
#include "lib/commands/backend_access.h"

namespace ferrant::lib {

// Takes no arguments.
nlohmann::ordered_json handle_push_log(const nlohmann::json&, CommandContext& ctx) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& r : push_service(ctx, "读取推送记录失败").delivery_log()) out.push_back(r);
  return out;
}

}  // namespace ferrant::lib
