#pragma once
// sync_push_channels: the push channels' routing as another machine of the same user left it.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "push/push_channel.h"

namespace ferrant::lib {

struct SyncPushChannelsArgs {
  std::vector<push::ChannelEdit> routes;  // id, kind, name, enabled, minLevel, codes, quietStart, quietEnd
  std::vector<std::string> removed;       // ids
};

/// `channels` (a list, each element read leniently: anything but an object, and members of
/// other types, left out) and `removed` (ids); a list of another type throws ArgumentError.
SyncPushChannelsArgs decode_sync_push_channels_args(const nlohmann::json& args);

}  // namespace ferrant::lib
