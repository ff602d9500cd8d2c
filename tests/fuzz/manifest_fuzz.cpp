// The update server's manifest, and the version and date texts inside it.
#include <string>

#include "fuzz_support.h"
#include "updater/manifest.h"
#include "updater/version.h"

// Tries the same bytes three ways: as a bare version, as a bare date and as a whole manifest. The
// first two never end the run, so one input can reach all three readers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrant::updater;
  using ferrant::fuzz::require;
  const std::string_view text = ferrant::fuzz::as_text(data, size);

  if (auto v = parse_semver(text)) require(compare_semver(*v, *v) == 0, "a version equals itself");
  if (auto d = parse_rfc3339(text)) {
    // Second 60 is allowed because RFC 3339 has leap seconds; a nanosecond count must stay under
    // one whole second.
    require(d->month >= 1 && d->month <= 12 && d->day >= 1 && d->day <= 31 && d->hour <= 23 && d->minute <= 59 &&
                d->second <= 60 && d->nanosecond < 1000000000u,
            "a read date is in range");
    require(!format_release_date(*d).empty(), "a read date formats");
  }

  // With exceptions turned off, text that is not JSON comes back as a discarded value and ends the
  // run quietly.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return 0;
  auto manifest = read_manifest(doc, "linux-x86_64");
  if (manifest) {
    require(parse_semver(manifest.value().version).has_value(), "an accepted manifest has a semantic version");
    require(!manifest.value().url.empty() && !manifest.value().signature.empty(), "an accepted manifest has url and signature");
  } else {
    require(!manifest.error().empty(), "a refused manifest says why");
  }
  return 0;
}
