#include "lib/commands/test_push_channel.h"

#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"
#include "lib/commands/backend_access.h"

namespace ferrant::lib {

std::string decode_test_push_channel_args(const nlohmann::json& args) {
  return ArgReader("test_push_channel", args).required_text("id");
}

nlohmann::ordered_json handle_test_push_channel(const nlohmann::json& args, CommandContext& ctx) {
  const std::string id = decode_test_push_channel_args(args);
  const std::string prefix = "推送测试失败";
  auto tested = push_service(ctx, prefix).test(id);
  if (!tested) throw CommandError(prefix + ": " + tested.error());
  const push::SendOutcome& o = tested.value();
  if (!o.delivered) {
    std::string why = o.code.empty() ? "" : o.code + " ";
    if ((o.http_status >= 300 || o.code.empty()) && o.http_status > 0 && std::to_string(o.http_status) != o.code) why += "HTTP " + std::to_string(o.http_status) + " ";
    throw CommandError(prefix + ": " + why + o.answer);
  }
  nlohmann::ordered_json out;
  out["delivered"] = true;
  out["http_status"] = o.http_status;
  out["code"] = o.code;
  out["answer"] = o.answer;
  return out;
}

}  // namespace ferrant::lib
