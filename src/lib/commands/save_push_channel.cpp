#include "lib/commands/save_push_channel.h"

#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"
#include "lib/commands/backend_access.h"

namespace ferrant::lib {

push::ChannelEdit decode_save_push_channel_args(const nlohmann::json& args) {
  ArgReader r("save_push_channel", args);
  push::ChannelEdit e;
  e.id = r.text("id");
  e.kind = r.text("kind");
  e.name = r.text("name");
  e.enabled = r.boolean("enabled");
  e.min_level = r.text("minLevel");
  e.codes = r.texts("codes");
  e.quiet_start = r.text("quietStart");
  e.quiet_end = r.text("quietEnd");
  e.url = r.text("url");
  e.secret = r.text("secret");
  e.token = r.text("token");
  e.topic = r.text("topic");
  e.proxy = r.text("proxy");
  e.username = r.text("username");
  e.password = r.text("password");
  e.from = r.text("from");
  e.to = r.texts("to");
  e.session_digest = r.boolean("sessionDigest");
  return e;
}

nlohmann::ordered_json save_push_channel(const push::ChannelEdit& edit, CommandContext& ctx) {
  const std::string prefix = "保存推送通道失败";
  auto saved = push_service(ctx, prefix).save(edit);
  if (!saved) throw CommandError(prefix + ": " + saved.error());
  return push::masked_json(saved.value());
}

nlohmann::ordered_json handle_save_push_channel(const nlohmann::json& args, CommandContext& ctx) {
  return save_push_channel(decode_save_push_channel_args(args), ctx);
}

}  // namespace ferrant::lib
