// The official account's callback: a message's XML, the safe-mode envelope around it and the
// AES layer inside, as the platform (or anyone who reaches the address) may send them.
#include <string>

#include "account/wechat.h"
#include "fuzz_support.h"

namespace {

const ferrant::account::WechatCipher& cipher() {
  static const auto made = ferrant::account::WechatCipher::make("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG", "wx5e1f6a2b3c4d5e6f");
  return *made;
}

// What survives an XML text node unchanged: no NUL (the writer takes C strings) and no CR (the
// reader folds line ends).
bool plain_xml_text(std::string_view s) { return s.find('\0') == std::string_view::npos && s.find('\r') == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrant::account;
  using ferrant::fuzz::require;
  const std::string_view text = ferrant::fuzz::as_text(data, size);

  if (auto message = parse_wechat_message(text)) {
    require(!message->from.empty() && !message->type.empty(), "a read message has a sender and a type");
    if (!message->to.empty() && plain_xml_text(message->content) && plain_xml_text(message->from) &&
        plain_xml_text(message->to)) {
      auto reply = parse_wechat_message(wechat_text_reply(message->from, message->to, message->content, 1));
      require(reply && reply->content == message->content && reply->to == message->from && reply->from == message->to,
              "a reply carries its text and addresses unchanged");
    }
  }
  if (auto part = wechat_encrypted_part(text)) cipher().decrypt(*part);  // anything at all: no crash
  cipher().decrypt(text);

  // The safe-mode layers hold whatever they are given.
  const std::string sealed = cipher().encrypt(text);
  auto opened = cipher().decrypt(sealed);
  require(opened && *opened == text, "a sealed message opens to itself");
  if (plain_xml_text(text)) {
    auto envelope = wechat_encrypted_part(wechat_encrypted_reply(sealed, "sig", "1", "nonce"));
    require(envelope && *envelope == sealed, "an envelope carries its ciphertext unchanged");
  }
  return 0;
}
