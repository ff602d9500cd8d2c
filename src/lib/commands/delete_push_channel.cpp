// delete_push_channel: removes a channel by id; {"deleted": false} when there was none.
#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"
#include "lib/commands/backend_access.h"

namespace ferrant::lib {

nlohmann::ordered_json handle_delete_push_channel(const nlohmann::json& args, CommandContext& ctx) {
  const std::string id = ArgReader("delete_push_channel", args).required_text("id");
  const std::string prefix = "删除推送通道失败";
  auto removed = push_service(ctx, prefix).remove(id);
  if (!removed) throw CommandError(prefix + ": " + removed.error());
  return {{"deleted", removed.value()}};
}

}  // namespace ferrant::lib
