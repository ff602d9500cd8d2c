#pragma once
// The self-updater: check the manifest, download the installer, verify its minisign signature,
// install it. Nothing is installed unless the signature verifies.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/result.h"
#include "updater/download.h"
#include "updater/installer.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/release_comment.h"

namespace ferrant::updater {

/// The `platforms` key of this build, such as "linux-x86_64".
std::string platform_key();

struct UpdaterConfig {
  std::string endpoint;         // manifest address
  std::string pubkey;           // base64 of a minisign public-key file
  std::string product;          // the product a release signature must name
  std::string current_version;  // the running version
  std::string platform = platform_key();
  std::filesystem::path install_target;  // empty: the running executable
  std::string user_agent;                // sent with the manifest and installer requests; empty: none
  long manifest_timeout_seconds = 30;
  std::uint64_t max_manifest_bytes = 1 << 20;
  DownloadLimits download;
  std::uint64_t legacy_signed_limit = kLegacySignedLimit;
};

struct OfferedUpdate {
  std::string version;
  std::string current_version;
  std::optional<ReleaseDate> date;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

class Updater {
 public:
  /// An updater, or an error text when the endpoint is not an http(s) address, the product is
  /// empty, the current version is not semantic or the public key does not decode. `installer`
  /// null: Linux replace.
  static api::Result<Updater> build(UpdaterConfig config, std::shared_ptr<Installer> installer = nullptr);

  /// The update when the manifest offers a newer version, nullopt when it does not, or an error
  /// text (fetch failure, unreadable manifest, no entry for this platform).
  api::Result<std::optional<OfferedUpdate>> check() const;

  /// Downloads `update` (on_chunk per chunk, on_finished once the whole file is in), verifies it
  /// and installs it; a failure carries the error text, with nothing installed. Nothing is
  /// downloaded when the program cannot be replaced by this user ("请通过系统软件包管理器更新到
  /// {version}") or the signature's trusted comment does not name this product, the offered
  /// version and this platform; the file must then match the signature and the comment's SHA-256.
  api::Result<void> download_and_install(const OfferedUpdate& update, const ChunkCallback& on_chunk,
                                         const std::function<void()>& on_finished) const;

 private:
  Updater(UpdaterConfig config, PublicKey key, std::shared_ptr<Installer> installer)
      : config_(std::move(config)), key_(key), installer_(std::move(installer)) {}
  UpdaterConfig config_;
  PublicKey key_;
  std::shared_ptr<Installer> installer_;
};

}  // namespace ferrant::updater
