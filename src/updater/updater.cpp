#include "updater/updater.h"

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
  return std::string("linux-") + arch;
}

api::Result<Updater> Updater::build(UpdaterConfig config, std::shared_ptr<Installer> installer) {
  using R = api::Result<Updater>;
  if (config.endpoint.rfind("https://", 0) != 0 && config.endpoint.rfind("http://", 0) != 0)
    return R::failure("the update endpoint is not an http(s) address: `" + config.endpoint + "`");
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
  auto body = fetch_text(config_.endpoint, config_.manifest_timeout_seconds, config_.user_agent);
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
  // A signature that does not even decode fails before anything is downloaded.
  auto signature = decode_signature(update.signature);
  if (!signature) return R::failure(signature.error());
  auto staged = installer_->stage();
  if (!staged) return R::failure(staged.error());
  const std::filesystem::path& file = staged.value();
  if (auto done = download_to_file(update.url, file, on_chunk, config_.user_agent); !done) {
    installer_->discard(file);
    return done;
  }
  if (on_finished) on_finished();
  if (auto verified = verify_file(file, signature.value(), key_); !verified) {
    installer_->discard(file);
    return verified;
  }
  if (auto installed = installer_->install(file); !installed) {
    installer_->discard(file);
    return installed;
  }
  return {};
}

}  // namespace ferrant::updater
