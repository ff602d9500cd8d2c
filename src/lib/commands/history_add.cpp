#include "lib/commands/history_add.h"

#include "api/china_time.h"
#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"
#include "lib/commands/backend_access.h"

namespace ferrant::lib {

history::AlertRow decode_history_add_args(const nlohmann::json& args) {
  ArgReader r("history_add", args);
  history::AlertRow row;
  row.detect_time = r.text("detectTime").value_or("");
  row.name = r.text("name").value_or("");
  row.code = r.required_text("code");
  row.alert_time = r.text("alertTime").value_or("");
  row.score = r.number("score");
  row.vol_ratio = r.number("volRatio");
  row.level = r.text("level").value_or("NONE");
  row.level_label = r.text("levelLabel").value_or("");
  row.direction = r.text("direction").value_or("");
  row.reasons = r.text("reasons").value_or("");
  row.key = r.text("key").value_or("");
  row.detect_at = std::max<std::int64_t>(0, r.signed_int("detectAt").value_or(0));
  return row;
}

nlohmann::ordered_json handle_history_add(const nlohmann::json& args, CommandContext& ctx) {
  history::AlertRow row = decode_history_add_args(args);
  const std::int64_t now = api::unix_ms_now();
  const std::string prefix = "保存预警历史失败";
  auto added = history_store(ctx, prefix).add(row, now);
  if (!added) throw CommandError(prefix + ": " + added.error());
  return {{"id", added.value().first}, {"added", added.value().second}};
}

}  // namespace ferrant::lib
