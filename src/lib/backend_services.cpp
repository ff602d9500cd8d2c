#include "lib/backend_services.h"

#include "lib/logging.h"
#include "push/push_store.h"

namespace ferrant::lib {

history::HistoryStore* HistoryOnDemand::get() {
  std::call_once(once_, [this] {
    auto store = history::HistoryStore::open(path_);
    if (store) store_ = std::move(store).value();
    else error_ = store.error();
    opened_ = store_ != nullptr;
  });
  return store_.get();
}

void start_backend_services(CommandContext& ctx) {
  ctx.history_on_demand = std::make_shared<HistoryOnDemand>(ctx.settings.history_path());

  push::PushService::Options options;
  options.config_path = push::push_config_path(ctx.settings.config_dir);
  options.warn = [](const std::string& text) { app_logger()->warn("{}", text); };  // secrets already removed
  ctx.push = std::make_shared<push::PushService>(std::move(options));
  if (!ctx.push->load_error().empty()) app_logger()->warn("推送设置无法读取，已移到 push.json.broken: {}", ctx.push->load_error());
}

}  // namespace ferrant::lib
