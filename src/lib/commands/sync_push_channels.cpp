#include "lib/commands/sync_push_channels.h"

#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"
#include "lib/commands/backend_access.h"

namespace ferrant::lib {

namespace {

std::optional<std::string> text_of(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::vector<std::string>> texts_of(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : *it)
    if (v.is_string() && !v.get<std::string>().empty()) out.push_back(v.get<std::string>());
  return out;
}

}  // namespace

SyncPushChannelsArgs decode_sync_push_channels_args(const nlohmann::json& args) {
  ArgReader r("sync_push_channels", args);
  SyncPushChannelsArgs out;
  if (const nlohmann::json* channels = r.sequence("channels"))
    for (const auto& item : *channels) {
      if (!item.is_object()) continue;
      push::ChannelEdit e;
      e.id = text_of(item, "id");
      e.kind = text_of(item, "kind");
      e.name = text_of(item, "name");
      if (auto it = item.find("enabled"); it != item.end() && it->is_boolean()) e.enabled = it->get<bool>();
      e.min_level = text_of(item, "minLevel");
      e.codes = texts_of(item, "codes");
      e.quiet_start = text_of(item, "quietStart");
      e.quiet_end = text_of(item, "quietEnd");
      out.routes.push_back(std::move(e));
    }
  out.removed = r.texts("removed").value_or(std::vector<std::string>{});
  return out;
}

nlohmann::ordered_json handle_sync_push_channels(const nlohmann::json& args, CommandContext& ctx) {
  const SyncPushChannelsArgs decoded = decode_sync_push_channels_args(args);
  const std::string prefix = "同步推送通道失败";
  auto& service = push_service(ctx, prefix);
  auto skipped = service.apply_routes(decoded.routes, decoded.removed);
  if (!skipped) throw CommandError(prefix + ": " + skipped.error());
  nlohmann::ordered_json out;
  auto& channels = out["channels"] = nlohmann::ordered_json::array();
  for (const auto& c : service.channels()) channels.push_back(push::masked_json(c));
  out["skipped"] = skipped.value();
  return out;
}

}  // namespace ferrant::lib
