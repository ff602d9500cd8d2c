#include "wechat.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include <pugixml.hpp>

#include "secrets.h"

namespace ferrant::account {

namespace {

constexpr std::size_t kBlock = 32;  // the padding block of the platform (not AES's 16)

std::optional<std::string> base64_decode(std::string_view text) {
  std::unique_ptr<EVP_ENCODE_CTX, void (*)(EVP_ENCODE_CTX*)> ctx(EVP_ENCODE_CTX_new(), EVP_ENCODE_CTX_free);
  if (!ctx) return std::nullopt;
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int written = 0, last = 0;
  EVP_DecodeInit(ctx.get());
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_DecodeUpdate(ctx.get(), dst, &written, reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<int>(text.size())) < 0)
    return std::nullopt;
  if (EVP_DecodeFinal(ctx.get(), dst + written, &last) < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(written + last));
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// AES-256-CBC without the cipher's own padding; nullopt on any failure.
std::optional<std::string> aes_cbc(bool encrypt, const std::string& key, std::string_view input) {
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, k, encrypt ? 1 : 0) != 1) return std::nullopt;
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  std::string out(input.size() + 32, '\0');
  int n = 0, tail = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), dst + n, &tail) != 1)
    return std::nullopt;
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

// All the text of an element: a CDATA section holding "]]>" is written as several.
std::string child_text(const pugi::xml_node& root, const char* name) {
  std::string text;
  for (pugi::xml_node part : root.child(name).children())
    if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata) text += part.value();
  return text;
}

std::optional<pugi::xml_node> xml_root(pugi::xml_document& doc, std::string_view xml) {
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) return std::nullopt;
  pugi::xml_node root = doc.child("xml");
  if (!root) return std::nullopt;
  return root;
}

std::string to_text(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

void add_cdata(pugi::xml_node& parent, const char* name, const std::string& value) {
  parent.append_child(name).append_child(pugi::node_cdata).set_value(value.c_str());
}

void add_number(pugi::xml_node& parent, const char* name, const std::string& value) {
  parent.append_child(name).append_child(pugi::node_pcdata).set_value(value.c_str());
}

}  // namespace

std::string wechat_signature(std::vector<std::string> parts) {
  std::sort(parts.begin(), parts.end());
  std::string joined;
  for (const auto& p : parts) joined += p;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(joined.data(), joined.size(), digest, &size, EVP_sha1(), nullptr) != 1) return "";
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), digest, size);
  out.pop_back();
  return out;
}

bool same_signature(std::string_view given, const std::string& expected) {
  if (expected.empty() || given.size() != expected.size()) return false;
  std::string lower(given);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return sodium_memcmp(lower.data(), expected.data(), expected.size()) == 0;
}

std::optional<WechatCipher> WechatCipher::make(std::string_view encoding_aes_key, std::string app_id) {
  if (encoding_aes_key.size() != 43 || app_id.empty()) return std::nullopt;
  auto key = base64_decode(std::string(encoding_aes_key) + "=");
  if (!key || key->size() != 32) return std::nullopt;
  WechatCipher cipher;
  cipher.key_ = std::move(*key);
  cipher.app_id_ = std::move(app_id);
  return cipher;
}

std::optional<std::string> WechatCipher::decrypt(std::string_view encrypted) const {
  auto bytes = base64_decode(encrypted);
  if (!bytes || bytes->empty() || bytes->size() % kBlock != 0) return std::nullopt;
  auto plain = aes_cbc(false, key_, *bytes);
  if (!plain || plain->empty()) return std::nullopt;
  auto pad = static_cast<unsigned char>(plain->back());
  if (pad < 1 || pad > kBlock || pad > plain->size()) return std::nullopt;
  for (std::size_t i = plain->size() - pad; i < plain->size(); ++i)
    if (static_cast<unsigned char>((*plain)[i]) != pad) return std::nullopt;
  plain->resize(plain->size() - pad);
  if (plain->size() < 20) return std::nullopt;
  std::size_t length = 0;
  for (int i = 16; i < 20; ++i) length = (length << 8) | static_cast<unsigned char>((*plain)[static_cast<std::size_t>(i)]);
  if (length > plain->size() - 20) return std::nullopt;
  std::string_view rest(*plain);
  if (rest.substr(20 + length) != app_id_) return std::nullopt;
  return std::string(rest.substr(20, length));
}

std::string WechatCipher::encrypt(std::string_view message, std::string_view prefix) const {
  std::string plain(16, '\0');
  if (prefix.size() == 16) plain.assign(prefix);
  else random_bytes(plain.data(), plain.size());
  auto length = static_cast<std::uint32_t>(message.size());
  for (int shift = 24; shift >= 0; shift -= 8) plain += static_cast<char>((length >> shift) & 0xff);
  plain += message;
  plain += app_id_;
  std::size_t pad = kBlock - plain.size() % kBlock;
  plain.append(pad, static_cast<char>(pad));
  auto encrypted = aes_cbc(true, key_, plain);
  return encrypted ? base64_encode(*encrypted) : "";
}

std::optional<WechatMessage> parse_wechat_message(std::string_view xml) {
  pugi::xml_document doc;
  auto root = xml_root(doc, xml);
  if (!root) return std::nullopt;
  WechatMessage m;
  m.to = child_text(*root, "ToUserName");
  m.from = child_text(*root, "FromUserName");
  m.type = child_text(*root, "MsgType");
  m.content = child_text(*root, "Content");
  m.event = child_text(*root, "Event");
  m.msg_id = child_text(*root, "MsgId");
  m.create_time = root->child("CreateTime").text().as_llong(0);
  if (m.from.empty() || m.type.empty()) return std::nullopt;
  return m;
}

std::optional<std::string> wechat_encrypted_part(std::string_view xml) {
  pugi::xml_document doc;
  auto root = xml_root(doc, xml);
  if (!root || !root->child("Encrypt")) return std::nullopt;
  return child_text(*root, "Encrypt");
}

std::string wechat_text_reply(const std::string& to, const std::string& from, const std::string& content,
                              std::int64_t create_time) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("xml");
  add_cdata(root, "ToUserName", to);
  add_cdata(root, "FromUserName", from);
  add_number(root, "CreateTime", std::to_string(create_time));
  add_cdata(root, "MsgType", "text");
  add_cdata(root, "Content", content);
  return to_text(doc);
}

std::string wechat_encrypted_reply(const std::string& encrypted, const std::string& signature,
                                   const std::string& timestamp, const std::string& nonce) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("xml");
  add_cdata(root, "Encrypt", encrypted);
  add_cdata(root, "MsgSignature", signature);
  add_number(root, "TimeStamp", timestamp);
  add_cdata(root, "Nonce", nonce);
  return to_text(doc);
}

}  // namespace ferrant::account
