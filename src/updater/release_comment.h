#pragma once
// The trusted comment of a release signature names what the signed file is: the product, its
// version, its platform and its SHA-256. The updater installs a file only when the comment names
// the version and platform on offer, so an older signed build cannot be replayed as a newer one.
//   timestamp:1740816000 product:Tidewell version:1.0.2 platform:linux-x86_64 sha256:<64 hex> file:...
// Fields are `name:value` words separated by blanks; names other than the four are ignored.
#include <string>
#include <string_view>

#include "api/result.h"

namespace ferrant::updater {

struct ReleaseComment {
  std::string product;
  std::string version;
  std::string platform;
  std::string sha256;  // 64 lower-case hex digits
};

/// "product:{product} version:{version} platform:{platform} sha256:{sha256}".
std::string format_release_comment(const ReleaseComment& comment);

/// The four fields of a trusted comment; an error text when one is missing, empty or given twice,
/// or when sha256 is not 64 hex digits (upper-case digits are read as lower-case).
api::Result<ReleaseComment> parse_release_comment(std::string_view text);

/// Succeeds when `comment` names `product`, `version` (as the same semantic version, build
/// metadata included) and `platform`; otherwise fails with the text of the first check that failed.
api::Result<void> check_release_comment(const ReleaseComment& comment, std::string_view product,
                                                 std::string_view version, std::string_view platform);

}  // namespace ferrant::updater
