#include "updater/version.h"

#include <gtest/gtest.h>

namespace ferrant::updater {
namespace {

struct OrderCase {
  const char* a;
  const char* b;
  int want;  // sign of a <=> b
};

TEST(CompareSemver, FollowsSemanticVersionPrecedence) {
  const OrderCase cases[] = {
      {"1.0.1", "1.0.1", 0},
      {"1.0.2", "1.0.1", 1},
      {"1.1.0", "1.0.9", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.0.10", "1.0.9", 1},  // numeric, not text order
      {"1.0.1-alpha", "1.0.1", -1},
      {"1.0.1-alpha", "1.0.1-alpha.1", -1},
      {"1.0.1-alpha.1", "1.0.1-alpha.beta", -1},  // numeric identifiers below alphanumeric ones
      {"1.0.1-beta.2", "1.0.1-beta.11", -1},
      {"1.0.1-rc.1", "1.0.1-beta.11", 1},
      {"1.0.1+build.5", "1.0.1", 0},  // build metadata does not count
      {"v1.2.0", "1.1.9", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = parse_semver(c.a);
    auto b = parse_semver(c.b);
    ASSERT_TRUE(a && b);
    auto order = compare_semver(*a, *b);
    int got = order < 0 ? -1 : order > 0 ? 1 : 0;
    EXPECT_EQ(got, c.want);
    auto reverse = compare_semver(*b, *a);
    EXPECT_EQ(reverse < 0 ? -1 : reverse > 0 ? 1 : 0, -c.want);
  }
}

TEST(ParseSemver, ReadsPartsAndRejectsWhatIsNotAVersion) {
  auto v = parse_semver(" 1.20.3-rc.1+b7 ");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, "b7");

  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-rc..1", "1.0.0-01", "1.x.0",
                          "1.0.0+", "latest", "1.0.0 beta"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_semver(bad));
  }
}

}  // namespace
}  // namespace ferrant::updater
