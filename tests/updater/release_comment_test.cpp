#include "updater/release_comment.h"

#include <gtest/gtest.h>

namespace ferrant::updater {
namespace {

const std::string kSha(64, 'a');

TEST(ReleaseComment, ReadsTheFourFieldsAmongOthers) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"as written by the release script",
       "timestamp:1740816000 product:Tidewell version:1.0.2 platform:linux-x86_64 sha256:" + kSha + " file:ferrant-1.0.2"},
      {"tabs, any order, upper-case digits", "sha256:" + std::string(64, 'A') + "\tplatform:linux-x86_64\t\tversion:1.0.2 product:Tidewell"},
      {"words without a colon are ignored", "release product:Tidewell version:1.0.2 platform:linux-x86_64 sha256:" + kSha},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_release_comment(c.text);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got.value().product, "Tidewell");
    EXPECT_EQ(got.value().version, "1.0.2");
    EXPECT_EQ(got.value().platform, "linux-x86_64");
    EXPECT_EQ(got.value().sha256, kSha);
  }
  ReleaseComment written{"Tidewell", "1.0.2", "linux-x86_64", kSha};
  auto again = parse_release_comment(format_release_comment(written));
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value().sha256, kSha);
}

TEST(ReleaseComment, RefusesCommentsThatDoNotPinOneRelease) {
  const std::string rest = " platform:linux-x86_64 sha256:" + kSha;
  struct Case {
    const char* name;
    std::string text;
    const char* want_in_error;
  } cases[] = {
      {"minisign's default comment", "timestamp:1740816000\tfile:ferrant-1.0.2\thashed", "does not name the release's `product`"},
      {"no version", "product:Tidewell" + rest, "`version`"},
      {"an empty version", "product:Tidewell version:" + rest, "`version`"},
      {"a version given twice", "product:Tidewell version:1.0.2 version:1.0.1" + rest, "`version` twice"},
      {"a short digest", "product:Tidewell version:1.0.2 platform:linux-x86_64 sha256:abc", "64-digit"},
      {"a digest that is not hex", "product:Tidewell version:1.0.2 platform:linux-x86_64 sha256:" + std::string(64, 'g'), "64-digit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_release_comment(c.text);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find(c.want_in_error), std::string::npos) << got.error();
  }
}

TEST(ReleaseComment, MustNameThisProductTheOfferedVersionAndThisPlatform) {
  struct Case {
    const char* name;
    ReleaseComment comment;
    const char* want_in_error;  // nullptr: accepted
  } cases[] = {
      {"the offered release", {"Tidewell", "1.0.2", "linux-x86_64", kSha}, nullptr},
      {"the same version written with a v", {"Tidewell", "v1.0.2", "linux-x86_64", kSha}, nullptr},
      {"an older release replayed", {"Tidewell", "1.0.1", "linux-x86_64", kSha}, "for version 1.0.1, not for the offered version 1.0.2"},
      {"another build of the version", {"Tidewell", "1.0.2+b7", "linux-x86_64", kSha}, "for version 1.0.2+b7"},
      {"a pre-release of it", {"Tidewell", "1.0.2-rc.1", "linux-x86_64", kSha}, "for version 1.0.2-rc.1"},
      {"another platform", {"Tidewell", "1.0.2", "linux-aarch64", kSha}, "for the platform linux-aarch64, not for linux-x86_64"},
      {"another product", {"Quillmont", "1.0.2", "linux-x86_64", kSha}, "for the product Quillmont, not for Tidewell"},
      {"a version that is not one", {"Tidewell", "latest", "linux-x86_64", kSha}, "for version latest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto named = check_release_comment(c.comment, "Tidewell", "1.0.2", "linux-x86_64");
    if (!c.want_in_error) {
      EXPECT_TRUE(named) << named.error();
      continue;
    }
    ASSERT_FALSE(named);
    EXPECT_NE(named.error().find(c.want_in_error), std::string::npos) << named.error();
  }
}

}  // namespace
}  // namespace ferrant::updater
