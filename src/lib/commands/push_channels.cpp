// push_channels: the configured push channels, every secret masked.
#include "lib/commands/command_list.h"
#include "lib/commands/backend_access.h"

namespace ferrant::lib {

// Takes no arguments.
nlohmann::ordered_json handle_push_channels(const nlohmann::json&, CommandContext& ctx) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& c : push_service(ctx, "读取推送通道失败").channels()) out.push_back(push::masked_json(c));
  return out;
}

}  // namespace ferrant::lib
