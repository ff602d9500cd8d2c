#pragma once
// Minisign public keys and signatures (Ed25519; legacy "Ed" over the file, prehashed "ED" over its
// BLAKE2b-512 hash; a global signature binds the trusted comment).
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "api/result.h"

namespace ferrant::updater {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

/// The key in the base64 text of a minisign public-key file (or in the file's own key line);
/// an error text when it does not decode to an Ed25519 minisign key.
api::Result<PublicKey> decode_public_key(std::string_view text);

/// The signature in the base64 text of a .minisig file (or the file text itself); an error text
/// when its four lines are not there or do not decode.
api::Result<Signature> decode_signature(std::string_view text);

/// Succeeds when `file` carries `sig` made by `key` (key id, file signature and global signature
/// all verify); otherwise fails with the reason, also when the file cannot be read.
api::Result<void> verify_file(const std::filesystem::path& file, const Signature& sig, const PublicKey& key);

}  // namespace ferrant::updater
