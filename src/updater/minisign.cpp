#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace ferrant::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
  std::vector<unsigned char> out(text.size() * 3 / 4 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The file text behind a base64 setting, or the text itself when it already is a minisign file.
std::string file_text(std::string_view text) {
  if (text.substr(0, kUntrusted.size()) == kUntrusted) return std::string(text);
  if (auto bytes = base64_decode(text)) {
    std::string decoded(bytes->begin(), bytes->end());
    if (decoded.substr(0, kUntrusted.size()) == kUntrusted) return decoded;
  }
  return std::string(text);
}

std::string hex_id(const KeyId& id) {
  // minisign prints the id as a little-endian 64-bit number.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = id.size(); i-- > 0;) {
    out += kHex[id[i] >> 4];
    out += kHex[id[i] & 15];
  }
  return out;
}

}  // namespace

api::Result<PublicKey> decode_public_key(std::string_view text) {
  using R = api::Result<PublicKey>;
  if (sodium_init() < 0) return R::failure("libsodium could not be initialised");
  std::string file = file_text(text);
  auto lines = lines_of(file);
  std::string_view key_line;
  if (lines.size() == 2 && lines[0].substr(0, kUntrusted.size()) == kUntrusted)
    key_line = lines[1];
  else if (lines.size() == 1)
    key_line = lines[0];  // the bare key line, as minisign -P takes it
  else
    return R::failure("the update public key is not a minisign public key");
  auto bytes = base64_decode(key_line);
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return R::failure("the update public key is not a minisign Ed25519 public key");
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

api::Result<Signature> decode_signature(std::string_view text) {
  using R = api::Result<Signature>;
  if (sodium_init() < 0) return R::failure("libsodium could not be initialised");
  std::string file = file_text(text);
  auto lines = lines_of(file);
  if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    return R::failure("the update signature is not a minisign signature");
  auto sig = base64_decode(lines[1]);
  if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D'))
    return R::failure("the update signature's signature line does not decode");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return R::failure("the update signature's global signature does not decode");
  Signature s;
  s.prehashed = (*sig)[1] == 'D';
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

api::Result<void> verify_trusted_comment(const Signature& sig, const PublicKey& key) {
  using R = api::Result<void>;
  if (sodium_init() < 0) return R::failure("libsodium could not be initialised");
  if (sig.key_id != key.key_id)
    return R::failure("the update was signed with key " + hex_id(sig.key_id) + ", not with the configured key " +
                      hex_id(key.key_id));
  std::vector<unsigned char> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return R::failure("the update signature's trusted comment does not verify");
  return {};
}

api::Result<std::string> verify_file(const std::filesystem::path& file, const Signature& sig, const PublicKey& key,
                                     std::uint64_t legacy_limit) {
  using R = api::Result<std::string>;
  if (auto comment = verify_trusted_comment(sig, key); !comment) return R::failure(comment.error());
  std::ifstream in(file, std::ios::binary);
  if (!in) return R::failure("cannot read the downloaded update " + file.string());

  // One pass over the file feeds the SHA-256 and, for a prehashed signature, its BLAKE2b-512; a
  // legacy signature needs the whole file, which is read only up to the limit.
  crypto_hash_sha256_state sha;
  crypto_hash_sha256_init(&sha);
  crypto_generichash_state blake;
  crypto_generichash_init(&blake, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> whole;
  std::vector<char> block(1 << 16);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
    auto length = static_cast<std::size_t>(in.gcount());
    crypto_hash_sha256_update(&sha, bytes, length);
    if (sig.prehashed) {
      crypto_generichash_update(&blake, bytes, length);
    } else {
      if (whole.size() + length > legacy_limit)
        return R::failure("the update is signed in minisign's legacy form, which is refused for files of more than " +
                          std::to_string(legacy_limit) + " bytes: sign it prehashed (minisign's default)");
      whole.insert(whole.end(), bytes, bytes + length);
    }
  }
  if (in.bad()) return R::failure("cannot read the downloaded update " + file.string());

  if (sig.prehashed) {
    whole.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&blake, whole.data(), whole.size());
  }
  if (crypto_sign_verify_detached(sig.signature.data(), whole.data(), whole.size(), key.key.data()) != 0)
    return R::failure("the update's signature does not verify: the file is not the one that was signed");

  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&sha, digest.data());
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

}  // namespace ferrant::updater
