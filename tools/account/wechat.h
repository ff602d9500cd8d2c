#pragma once
// The official account's message callback: signatures, safe-mode (AES) envelopes and the XML of
// messages and passive replies.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrant::account {

/// Lower-case hex SHA-1 of the parts sorted and joined: how the platform signs a request.
std::string wechat_signature(std::vector<std::string> parts);

/// Whether `given` (hex, any case) equals `expected`, in constant time.
bool same_signature(std::string_view given, const std::string& expected);

// Safe mode: AES-256-CBC with the key from the 43-character EncodingAESKey, the key's first 16
// bytes as IV, PKCS#7 padding to 32 bytes; plaintext = 16 random bytes, the message's length
// (4 bytes, big-endian), the message, the app id.
class WechatCipher {
 public:
  /// nullopt when the key does not decode to 32 bytes or the app id is empty.
  static std::optional<WechatCipher> make(std::string_view encoding_aes_key, std::string app_id);

  /// The message inside base64 `encrypted`; nullopt when it does not decode, decrypt, unpad or
  /// frame, or it names another app id.
  std::optional<std::string> decrypt(std::string_view encrypted) const;
  /// Base64 of the encrypted `message`, with `prefix` (16 bytes) or fresh random bytes in front.
  std::string encrypt(std::string_view message, std::string_view prefix = {}) const;

 private:
  WechatCipher() = default;
  std::string key_;
  std::string app_id_;
};

struct WechatMessage {
  std::string to;        // ToUserName: the official account
  std::string from;      // FromUserName: the sender's openid
  std::string type;      // MsgType: "text", "event", ...
  std::string content;   // Content of a text message
  std::string event;     // Event of an event message ("subscribe", ...)
  std::string msg_id;    // MsgId ("" for events)
  std::int64_t create_time = 0;
};

/// The message of an `<xml>` document; nullopt when it is not XML or lacks sender or type.
std::optional<WechatMessage> parse_wechat_message(std::string_view xml);

/// The `Encrypt` text of a safe-mode envelope; nullopt when absent or not XML.
std::optional<std::string> wechat_encrypted_part(std::string_view xml);

/// A passive text reply from `from` to `to`.
std::string wechat_text_reply(const std::string& to, const std::string& from, const std::string& content,
                              std::int64_t create_time);

/// A safe-mode reply envelope.
std::string wechat_encrypted_reply(const std::string& encrypted, const std::string& signature,
                                   const std::string& timestamp, const std::string& nonce);

}  // namespace ferrant::account
