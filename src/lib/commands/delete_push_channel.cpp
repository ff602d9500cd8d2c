#include "lib/commands/delete_push_channel.h"

#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"
#include "lib/commands/backend_access.h"

namespace ferrant::lib {

std::string decode_delete_push_channel_args(const nlohmann::json& args) {
  return ArgReader("delete_push_channel", args).required_text("id");
}

nlohmann::ordered_json handle_delete_push_channel(const nlohmann::json& args, CommandContext& ctx) {
  const std::string id = decode_delete_push_channel_args(args);
  const std::string prefix = "删除推送通道失败";
  auto removed = push_service(ctx, prefix).remove(id);
  if (!removed) throw CommandError(prefix + ": " + removed.error());
  return {{"deleted", removed.value()}};
}

}  // namespace ferrant::lib
