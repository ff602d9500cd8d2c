#pragma once
// What the push and history commands share: the services of the context, or the failure that
// says why there are none.
#include <string>

#include "history/history_store.h"
#include "lib/command_context.h"
#include "push/push_service.h"

namespace ferrant::lib {

/// The context's push service; throws CommandError("{prefix}: 推送服务未启动") without one.
push::PushService& push_service(CommandContext& ctx, const std::string& prefix);

/// The context's history store; throws CommandError("{prefix}: {why it could not be opened}").
history::HistoryStore& history_store(CommandContext& ctx, const std::string& prefix);

/// The context's history store when it is open already (a command that only adds to it on the
/// side never opens the database); null otherwise.
history::HistoryStore* open_history_store(CommandContext& ctx);

}  // namespace ferrant::lib
