// history_clear: removes every row of the lasting history (the page's 清空历史日志).
#include "lib/commands/command_list.h"
#include "lib/commands/backend_access.h"

namespace ferrant::lib {

// Takes no arguments.
nlohmann::ordered_json handle_history_clear(const nlohmann::json&, CommandContext& ctx) {
  const std::string prefix = "清空预警历史失败";
  auto removed = history_store(ctx, prefix).clear();
  if (!removed) throw CommandError(prefix + ": " + removed.error());
  return {{"removed", removed.value()}};
}

}  // namespace ferrant::lib
