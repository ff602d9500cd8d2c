#include "updater/release_comment.h"

#include "updater/version.h"

namespace ferrant::updater {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::size_t kShownValue = 64;

// A value from the signature as an error text shows it: cut when it is long.
std::string shown(std::string_view value) {
  if (value.size() <= kShownValue) return std::string(value);
  return std::string(value.substr(0, kShownValue)) + "…";
}

bool same_version(std::string_view a, std::string_view b) {
  auto x = parse_semver(a), y = parse_semver(b);
  return x && y && compare_semver(*x, *y) == 0 && x->build == y->build;
}

}  // namespace

std::string format_release_comment(const ReleaseComment& c) {
  return "product:" + c.product + " version:" + c.version + " platform:" + c.platform + " sha256:" + c.sha256;
}

api::Result<ReleaseComment> parse_release_comment(std::string_view text) {
  using R = api::Result<ReleaseComment>;
  struct Field {
    std::string_view name;
    std::string ReleaseComment::*member;
    bool seen = false;
  } fields[] = {{"product", &ReleaseComment::product},
                {"version", &ReleaseComment::version},
                {"platform", &ReleaseComment::platform},
                {"sha256", &ReleaseComment::sha256}};
  ReleaseComment c;
  while (!text.empty()) {
    std::size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    std::string_view word = text.substr(0, text.find_first_of(kBlanks));
    text.remove_prefix(word.size());
    std::size_t colon = word.find(':');
    if (colon == std::string_view::npos) continue;
    for (Field& f : fields) {
      if (word.substr(0, colon) != f.name) continue;
      if (f.seen) return R::failure("the update signature's trusted comment names `" + std::string(f.name) + "` twice");
      f.seen = true;
      c.*f.member = std::string(word.substr(colon + 1));
    }
  }
  for (const Field& f : fields)
    if ((c.*f.member).empty())
      return R::failure("the update signature's trusted comment does not name the release's `" + std::string(f.name) +
                        "`: it was not made for this updater");
  if (c.sha256.size() != 64) return R::failure("the update signature's trusted comment has no 64-digit `sha256`");
  for (char& ch : c.sha256) {
    if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')))
      return R::failure("the update signature's trusted comment has no 64-digit `sha256`");
  }
  return c;
}

api::Result<void> check_release_comment(const ReleaseComment& c, std::string_view product, std::string_view version,
                                        std::string_view platform) {
  using R = api::Result<void>;
  if (c.product != product)
    return R::failure("the update's signature is for the product " + shown(c.product) + ", not for " +
                      std::string(product));
  if (!same_version(c.version, version))
    return R::failure("the update's signature is for version " + shown(c.version) + ", not for the offered version " +
                      std::string(version));
  if (c.platform != platform)
    return R::failure("the update's signature is for the platform " + shown(c.platform) + ", not for " +
                      std::string(platform));
  return {};
}

}  // namespace ferrant::updater
