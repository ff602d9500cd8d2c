#include "updater/manifest.h"

#include <gtest/gtest.h>

namespace ferrant::updater {
namespace {

TEST(ReleaseDate, Rfc3339TextsAreWrittenInTheCheckResultForm) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"2025-03-01T08:00:00Z", "2025-03-01 8:00:00.0 +00:00:00"},
      {"2025-03-01t08:00:00z", "2025-03-01 8:00:00.0 +00:00:00"},
      {"2025-03-01 16:05:09+08:00", "2025-03-01 16:05:09.0 +08:00:00"},
      {"2024-02-29T23:59:59.250-05:30", "2024-02-29 23:59:59.25 -05:30:00"},
      {"2025-12-31T00:00:00.123456789Z", "2025-12-31 0:00:00.123456789 +00:00:00"},
      {"2025-12-31T00:00:00.0000000019Z", "2025-12-31 0:00:00.000000001 +00:00:00"},  // past nanoseconds: dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto date = parse_rfc3339(c.text);
    ASSERT_TRUE(date);
    EXPECT_EQ(format_release_date(*date), c.want);
  }
  for (const char* bad : {"", "2025-03-01", "2025-03-01T08:00:00", "2025-02-29T08:00:00Z", "2025-13-01T08:00:00Z",
                          "2025-03-01T24:00:00Z", "2025-03-01T08:00:00.Z", "2025-03-01T08:00:00+0800",
                          "1 March 2025", "2025-03-01T08:00:00Z junk"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_rfc3339(bad));
  }
}

nlohmann::json entry(const char* url) { return {{"url", url}, {"signature", "c2ln"}}; }

TEST(ReadManifest, PicksThisPlatformOrTheTopLevelEntry) {
  struct Case {
    const char* name;
    nlohmann::json doc;
    const char* want_url;
  } cases[] = {
      {"exact key", {{"version", "1.2.0"}, {"platforms", {{"windows-x86_64", entry("w")}, {"linux-x86_64", entry("l")}}}}, "l"},
      {"key with installer kind", {{"version", "1.2.0"}, {"platforms", {{"linux-x86_64-appimage", entry("a")}}}}, "a"},
      {"exact key wins over kinds", {{"version", "1.2.0"}, {"platforms", {{"linux-x86_64-appimage", entry("a")}, {"linux-x86_64", entry("l")}}}}, "l"},
      {"top level", {{"version", "1.2.0"}, {"url", "t"}, {"signature", "c2ln"}}, "t"},
      {"platforms of the wrong type count as missing", {{"version", "1.2.0"}, {"platforms", "x"}, {"url", "t"}, {"signature", "c2ln"}}, "t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = read_manifest(c.doc, "linux-x86_64");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m.value().url, c.want_url);
    EXPECT_EQ(m.value().signature, "c2ln");
    EXPECT_EQ(m.value().version, "1.2.0");
  }
}

TEST(ReadManifest, NotesAndDateAreOptional) {
  auto bare = read_manifest({{"version", "1.2.0"}, {"url", "u"}, {"signature", "s"}}, "linux-x86_64");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare.value().notes);
  EXPECT_FALSE(bare.value().pub_date);

  auto full = read_manifest({{"version", "1.2.0"}, {"notes", "修复"}, {"pub_date", "2025-03-01T08:00:00Z"},
                             {"url", "u"}, {"signature", "s"}},
                            "linux-x86_64");
  ASSERT_TRUE(full);
  EXPECT_EQ(full.value().notes, "修复");
  ASSERT_TRUE(full.value().pub_date);
  EXPECT_EQ(full.value().pub_date->hour, 8);

  // Notes of the wrong type count as missing; a null date as no date.
  auto odd = read_manifest({{"version", "1.2.0"}, {"notes", 5}, {"pub_date", nullptr}, {"url", "u"}, {"signature", "s"}},
                           "linux-x86_64");
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd.value().notes);
  EXPECT_FALSE(odd.value().pub_date);
}

TEST(ReadManifest, FailsWithATextWhenSomethingNeededIsMissing) {
  struct Case {
    const char* name;
    nlohmann::json doc;
    const char* want_in_error;
  } cases[] = {
      {"not an object", nlohmann::json::array(), "not a JSON object"},
      {"no version", {{"url", "u"}, {"signature", "s"}}, "`version`"},
      {"version not semantic", {{"version", "latest"}, {"url", "u"}, {"signature", "s"}}, "`latest` is not a semantic version"},
      {"unreadable date", {{"version", "1.2.0"}, {"pub_date", "yesterday"}, {"url", "u"}, {"signature", "s"}}, "`pub_date`"},
      {"date of the wrong type", {{"version", "1.2.0"}, {"pub_date", 20250301}, {"url", "u"}, {"signature", "s"}}, "`pub_date`"},
      {"no entry for this platform", {{"version", "1.2.0"}, {"platforms", {{"windows-x86_64", entry("w")}}}}, "no entry for `linux-x86_64`"},
      {"a longer name is another platform", {{"version", "1.2.0"}, {"platforms", {{"linux-x86_64x", entry("w")}}}}, "no entry"},
      {"entry without signature", {{"version", "1.2.0"}, {"platforms", {{"linux-x86_64", {{"url", "u"}}}}}}, "lacks `url` or `signature`"},
      {"no platforms, no top-level url", {{"version", "1.2.0"}, {"signature", "s"}}, "lacks `url` or `signature`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = read_manifest(c.doc, "linux-x86_64");
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().find(c.want_in_error), std::string::npos) << m.error();
  }
}

}  // namespace
}  // namespace ferrant::updater
