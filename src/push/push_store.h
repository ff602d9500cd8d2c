#pragma once
// push.json: the configured channels, secrets included, readable by the user alone (mode 0600).
#include <optional>
#include <string>
#include <vector>

#include "api/result.h"
#include "push/push_channel.h"

namespace ferrant::push {

/// "{config_dir}/push.json".
std::string push_config_path(const std::string& config_dir);

/// The channels stored at `path`: none when the file does not exist; a failure when it exists
/// but is not a channel list. Records of an unknown kind are skipped.
api::Result<std::vector<PushChannel>> load_channels(const std::string& path);

/// Replaces `path` whole (temporary file, flush, rename), mode 0600; fails with the error text.
api::Result<void> save_channels(const std::string& path, const std::vector<PushChannel>& channels);

/// A fresh random id, "ch-" and 12 hex digits.
std::string new_channel_id();

}  // namespace ferrant::push
