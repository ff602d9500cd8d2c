#include "lib/commands/backend_access.h"

namespace ferrant::lib {

push::PushService& push_service(CommandContext& ctx, const std::string& prefix) {
  if (!ctx.push) throw CommandError(prefix + ": 推送服务未启动");
  return *ctx.push;
}

history::HistoryStore& history_store(CommandContext& ctx, const std::string& prefix) {
  if (ctx.history) return *ctx.history;
  if (ctx.history_on_demand) {
    if (history::HistoryStore* store = ctx.history_on_demand->get()) return *store;
    throw CommandError(prefix + ": " + ctx.history_on_demand->error());
  }
  throw CommandError(prefix + ": " + (ctx.history_error.empty() ? "历史库未打开" : ctx.history_error));
}

history::HistoryStore* open_history_store(CommandContext& ctx) {
  if (ctx.history) return ctx.history.get();
  return ctx.history_on_demand ? ctx.history_on_demand->if_open() : nullptr;
}

}  // namespace ferrant::lib
