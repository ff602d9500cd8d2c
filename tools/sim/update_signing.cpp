/*
 * Makes a throwaway Ed25519 key pair and writes its public key and signatures as minisign text
 * files, each base64-encoded once more as a whole. The key from make_signing_key must go to both
 * public_key_base64 and sign_base64, because the key id and key pair have to match for
 * verification. Nothing is kept between calls.
 */
#include "update_signing.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace ferrant::sim {

namespace {

std::string base64(const unsigned char* data, std::size_t len) {
  // The length macro counts the NUL that sodium_bin2base64 writes: 42 bytes need 57 characters,
  // cut to 56 below.
  std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string base64(std::string_view text) {
  return base64(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string hex_id(const std::array<unsigned char, 8>& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The index is unsigned, so it is tested before the decrement; id bytes 01 02 .. 08 give
  // "0807060504030201".
  for (std::size_t i = id.size(); i-- > 0;) {  // minisign shows the id as a little-endian number
    out += kHex[id[i] >> 4];
    out += kHex[id[i] & 15];
  }
  return out;
}

}  // namespace

SigningKey make_signing_key() {
  // Must run before keys or random bytes are drawn; a repeat call returns 1, which is not an
  // error.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  SigningKey key;
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  randombytes_buf(key.key_id.data(), key.key_id.size());
  return key;
}

std::string public_key_base64(const SigningKey& key) {
  // Layout: 2 algorithm bytes, 8 of key id, 32 of key.
  std::array<unsigned char, 42> line{'E', 'd'};
  std::memcpy(line.data() + 2, key.key_id.data(), 8);
  std::memcpy(line.data() + 10, key.public_key.data(), 32);
  std::string file = "untrusted comment: minisign public key " + hex_id(key.key_id) + "\n" +
                     base64(line.data(), line.size()) + "\n";
  return base64(file);
}

std::string sha256_hex(std::string_view content) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(content.data()), content.size());
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string sign_base64(const SigningKey& key, std::string_view content, std::string_view trusted_comment) {
  // The 64-byte BLAKE2b hash is signed instead of the content, which the "ED" tag below tells the
  // verifier; "Ed" would mean unhashed content.
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                     nullptr, 0);
  std::array<unsigned char, crypto_sign_BYTES> sig{};
  crypto_sign_detached(sig.data(), nullptr, hash, sizeof hash, key.secret_key.data());

  std::array<unsigned char, 74> sig_line{'E', 'D'};
  std::memcpy(sig_line.data() + 2, key.key_id.data(), 8);
  std::memcpy(sig_line.data() + 10, sig.data(), sig.size());

  std::string trusted(trusted_comment);
  // The second signature covers the raw 64 signature bytes followed by the comment text, without
  // its "trusted comment: " prefix or newline, so neither can be swapped alone.
  std::vector<unsigned char> global_input(sig.size() + trusted.size());
  std::memcpy(global_input.data(), sig.data(), sig.size());
  std::memcpy(global_input.data() + sig.size(), trusted.data(), trusted.size());
  std::array<unsigned char, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr, global_input.data(), global_input.size(), key.secret_key.data());

  std::string file = "untrusted comment: signature from ferrant-sim update key\n" +
                     base64(sig_line.data(), sig_line.size()) + "\n" + "trusted comment: " + trusted + "\n" +
                     base64(global.data(), global.size()) + "\n";
  return base64(file);
}

}  // namespace ferrant::sim
