#pragma once
// Request signatures of the group bots: HMAC-SHA256 (libsodium) in standard base64.
#include <cstdint>
#include <string>
#include <string_view>

namespace ferrant::push {

/// The 32 raw bytes of HMAC-SHA256(key, message); keys of any length, also empty.
std::string hmac_sha256(std::string_view key, std::string_view message);

/// Standard base64 (with padding) of `bytes`; "" for no bytes.
std::string base64(std::string_view bytes);

/// The bytes of standard base64 `text`; "" when it does not decode.
std::string base64_decode(std::string_view text);

/// DingTalk: base64(HMAC-SHA256(secret, "{timestamp_ms}\n{secret}")), not yet URL-encoded.
std::string dingtalk_sign(std::string_view secret, std::int64_t timestamp_ms);

/// Feishu: base64(HMAC-SHA256("{timestamp_s}\n{secret}", "")): the key is the text, the message empty.
std::string feishu_sign(std::string_view secret, std::int64_t timestamp_s);

/// Percent-encoding of `text` by libcurl (unreserved bytes kept); "" when libcurl fails.
std::string url_escape(std::string_view text);

}  // namespace ferrant::push
