#pragma once
// The simulator's own minisign key pair, made at start-up, and the signatures it makes with it.
#include <array>
#include <string>
#include <string_view>

namespace ferrant::sim {

struct SigningKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> secret_key{};
};

/// A fresh random Ed25519 key pair with a random key id.
SigningKey make_signing_key();

/// The base64 text of the key's minisign public-key file (152 characters).
std::string public_key_base64(const SigningKey& key);

/// The SHA-256 of `content` in lower-case hex.
std::string sha256_hex(std::string_view content);

/// The base64 text of a prehashed minisign .minisig file for `content` with `trusted_comment`.
std::string sign_base64(const SigningKey& key, std::string_view content, std::string_view trusted_comment);

}  // namespace ferrant::sim
