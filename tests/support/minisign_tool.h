#pragma once
// Keys and signatures made by Debian's `minisign` program, so the verifier is checked against the
// reference tool rather than against our own signing code.
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace ferrant::testing {

inline std::string base64_text(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

inline std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

/// The trusted comment a release signature carries, written out as the release script writes it.
inline std::string release_comment(const std::string& version, const std::string& platform, const std::string& content,
                                   const std::string& product = "Tidewell") {
  return "timestamp:1740816000 product:" + product + " version:" + version + " platform:" + platform +
         " sha256:" + sha256_hex(content) + " file:ferrant-" + version + "-" + platform;
}

inline bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

/// A key pair made with `minisign -G -W` in `dir`; `ok` is false when the tool failed.
struct MinisignKey {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  bool ok = false;

  static MinisignKey generate(const std::filesystem::path& dir, const std::string& name) {
    MinisignKey k{dir / (name + ".pub"), dir / (name + ".key")};
    k.ok = run_quietly("minisign -G -W -f -p '" + k.public_file.string() + "' -s '" + k.secret_file.string() + "'");
    return k;
  }

  /// The setting's form: base64 of the whole public-key file (152 characters).
  std::string pubkey_base64() const { return base64_text(read_file(public_file)); }

  /// The .minisig text for `file` (legacy or prehashed), or "" when minisign failed.
  std::string sign(const std::filesystem::path& file, bool legacy, const std::string& trusted_comment = "") const {
    std::filesystem::path sig = file.string() + ".minisig";
    std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + secret_file.string() + "' -m '" +
                      file.string() + "' -x '" + sig.string() + "'";
    if (!trusted_comment.empty()) cmd += " -t '" + trusted_comment + "'";
    return run_quietly(cmd) ? read_file(sig) : std::string();
  }
};

}  // namespace ferrant::testing
