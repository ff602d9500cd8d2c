#pragma once
// test_push_channel: sends "Tidewell 测试消息" through one channel now and answers the service's reply.
#include <string>

#include <nlohmann/json.hpp>

namespace ferrant::lib {

/// The channel's id (required); a mismatch throws ArgumentError.
std::string decode_test_push_channel_args(const nlohmann::json& args);

}  // namespace ferrant::lib
