#include "updater/updater.h"

#include <algorithm>

#include "updater/version.h"

namespace ferrant::updater {

std::string platform_key() {
#if defined(__x86_64__)
  const char* arch = "x86_64";
#elif defined(__aarch64__)
  const char* arch = "aarch64";
#elif defined(__i386__)
  const char* arch = "i686";
#else
  const char* arch = "unknown";
#endif
  return std::string(FERRANT_PLATFORM_OS "-") + arch;  // "linux" or "windows", from the build
}

api::Result<Updater> Updater::build(UpdaterConfig config, std::shared_ptr<Installer> installer) {
  using R = api::Result<Updater>;
  if (config.endpoint.rfind("https://", 0) != 0 && config.endpoint.rfind("http://", 0) != 0)
    return R::failure("the update endpoint is not an http(s) address: `" + config.endpoint + "`");
  if (config.product.empty()) return R::failure("no product name is configured for the updater");
  if (!parse_semver(config.current_version))
    return R::failure("the running version `" + config.current_version + "` is not a semantic version");
  if (config.pubkey.empty()) return R::failure("no update public key is configured");
  auto key = decode_public_key(config.pubkey);
  if (!key) return R::failure(key.error());
  if (!installer) installer = make_replace_installer(config.install_target);
  return Updater(std::move(config), key.value(), std::move(installer));
}

api::Result<std::optional<OfferedUpdate>> Updater::check() const {
  using R = api::Result<std::optional<OfferedUpdate>>;
  auto body = fetch_text(config_.endpoint, config_.manifest_timeout_seconds, config_.max_manifest_bytes,
                         config_.user_agent);
  if (!body) return R::failure(body.error());
  nlohmann::json doc = nlohmann::json::parse(body.value(), nullptr, false);
  if (doc.is_discarded()) return R::failure("the update manifest at " + config_.endpoint + " is not JSON");
  auto manifest = read_manifest(doc, config_.platform);
  if (!manifest) return R::failure(manifest.error());
  const Manifest& m = manifest.value();
  if (compare_semver(*parse_semver(m.version), *parse_semver(config_.current_version)) <= 0)
    return std::optional<OfferedUpdate>();
  return std::optional<OfferedUpdate>(
      OfferedUpdate{m.version, config_.current_version, m.pub_date, m.notes, m.url, m.signature});
}

api::Result<void> Updater::download_and_install(const OfferedUpdate& update, const ChunkCallback& on_chunk,
                                                const std::function<void()>& on_finished) const {
  using R = api::Result<void>;
  // A program of the package manager is updated by it; downloading first would only end in a
  // permission error.
  if (!installer_->can_replace()) return R::failure("请通过系统软件包管理器更新到 " + update.version);
  // A signature that does not decode, or whose trusted comment names another release, fails
  // before anything is downloaded: the comment's own signature needs no file.
  auto signature = decode_signature(update.signature);
  if (!signature) return R::failure(signature.error());
  if (auto comment = verify_trusted_comment(signature.value(), key_); !comment) return comment;
  auto comment = parse_release_comment(signature.value().trusted_comment);
  if (!comment) return R::failure(comment.error());
  if (auto named = check_release_comment(comment.value(), config_.product, update.version, config_.platform); !named)
    return named;

  auto staged = installer_->stage();
  if (!staged) return R::failure(staged.error());
  const std::filesystem::path& file = staged.value();
  auto fail = [&](std::string error) {
    installer_->discard(file);
    return R::failure(std::move(error));
  };
  // A legacy signature is checked over the file held whole, which the verifier takes only up to
  // its limit: a larger file is not worth downloading.
  DownloadLimits limits = config_.download;
  if (!signature.value().prehashed) limits.max_bytes = std::min(limits.max_bytes, config_.legacy_signed_limit);
  if (auto done = download_to_file(update.url, file, on_chunk, limits, config_.user_agent); !done)
    return fail(done.error());
  if (on_finished) on_finished();
  auto sha256 = verify_file(file, signature.value(), key_, config_.legacy_signed_limit);
  if (!sha256) return fail(sha256.error());
  if (sha256.value() != comment.value().sha256)
    return fail("the downloaded update's SHA-256 " + sha256.value() + " is not the " + comment.value().sha256 +
                " that its signature names");
  if (auto installed = installer_->install(file); !installed) return fail(installed.error());
  return {};
}

}  // namespace ferrant::updater
