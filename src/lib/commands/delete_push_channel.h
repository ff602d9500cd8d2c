#pragma once
// delete_push_channel: removes a channel by id; {"deleted": false} when there was none.
#include <string>

#include <nlohmann/json.hpp>

namespace ferrant::lib {

/// The channel's id (required); a mismatch throws ArgumentError.
std::string decode_delete_push_channel_args(const nlohmann::json& args);

}  // namespace ferrant::lib
