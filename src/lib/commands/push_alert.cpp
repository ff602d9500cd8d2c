#include "lib/commands/push_alert.h"

#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"
#include "lib/commands/backend_access.h"

namespace ferrant::lib {

push::AlertInfo decode_push_alert_args(const nlohmann::json& args) {
  ArgReader r("push_alert", args);
  push::AlertInfo a;
  a.key = r.required_text("key");
  a.code = r.required_text("code");
  a.name = r.text("name").value_or("");
  a.level = r.text("level").value_or("L1");
  a.level_label = r.text("levelLabel").value_or("");
  a.alert_time = r.text("alertTime").value_or("");
  a.direction = r.text("direction").value_or("");
  a.score = r.number("score");
  a.vol_ratio = r.number("volRatio");
  a.change_pct = r.number("changePct");
  a.reasons = r.texts("reasons").value_or(std::vector<std::string>{});
  // The surge's own minute: the page's when it sends one, else the one the volume reason names.
  a.surge_time = r.text("surgeTime").value_or(push::minute_in_reasons(a.reasons));
  return a;
}

// Returns at once; the push service's own workers carry the requests.
nlohmann::ordered_json handle_push_alert(const nlohmann::json& args, CommandContext& ctx) {
  push::AlertInfo alert = decode_push_alert_args(args);
  return {{"channels", push_service(ctx, "推送预警失败").push_alert(alert)}};
}

}  // namespace ferrant::lib
