#pragma once
// Random identifiers, tokens and login codes (libsodium), and the hash a token is stored as.
#include <cstddef>
#include <string>
#include <string_view>

namespace ferrant::account {

/// The symbols of a login code: digits and capitals without I, L, O and U (easy to read and type).
inline constexpr std::string_view kCodeAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t kCodeLength = 10;

/// Fills `out` with `size` random bytes.
void random_bytes(void* out, std::size_t size);

/// `bytes` random bytes as lower-case hex.
std::string random_hex(std::size_t bytes);

/// A new login code: kCodeLength symbols of kCodeAlphabet, uniformly random.
std::string new_login_code();

/// The login code a person typed: upper-cased, O read as 0 and I or L as 1, dashes and blanks dropped;
/// "" when the result is not kCodeLength symbols of kCodeAlphabet.
std::string normalize_login_code(std::string_view typed);

/// A new bearer token: 32 random bytes as hex.
std::string new_token();

/// What a token is stored as: hex of its BLAKE2b-256 hash.
std::string token_hash(std::string_view token);

}  // namespace ferrant::account
