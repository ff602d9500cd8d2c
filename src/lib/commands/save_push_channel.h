#pragma once
// save_push_channel: a new push channel, or a change to one; secrets the page leaves out are kept.
#include <nlohmann/json.hpp>

#include "lib/command_context.h"
#include "push/push_channel.h"

namespace ferrant::lib {

/// id, kind, name, enabled, minLevel, codes, quietStart, quietEnd, url, secret, token, topic,
/// proxy, username, password, from, to; a mismatch throws ArgumentError.
push::ChannelEdit decode_save_push_channel_args(const nlohmann::json& args);

/// The saved channel, masked; CommandError("保存推送通道失败: {reason}").
nlohmann::ordered_json save_push_channel(const push::ChannelEdit& edit, CommandContext& ctx);

}  // namespace ferrant::lib
