#pragma once
// Minisign public keys and signatures (Ed25519; legacy "Ed" over the file, prehashed "ED" over its
// BLAKE2b-512 hash; a global signature binds the trusted comment).
#include <array>
#include <cstdint>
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

// A legacy signature covers the whole file at once, so verifying it holds the file in memory.
inline constexpr std::uint64_t kLegacySignedLimit = 64ull << 20;

/// Succeeds when `sig` was made by `key` and its trusted comment is the one signed (key id and
/// global signature verify; the file is not needed); otherwise fails with the reason.
api::Result<void> verify_trusted_comment(const Signature& sig, const PublicKey& key);

/// The file's SHA-256 (lower-case hex) when `file` carries `sig` made by `key` (key id, file
/// signature and global signature all verify); otherwise the reason, also when the file cannot
/// be read or a legacy signature covers more than `legacy_limit` bytes.
api::Result<std::string> verify_file(const std::filesystem::path& file, const Signature& sig, const PublicKey& key,
                                     std::uint64_t legacy_limit = kLegacySignedLimit);

}  // namespace ferrant::updater
