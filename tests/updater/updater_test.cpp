#include "updater/updater.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ferrant::updater {
namespace {

// "untrusted comment: minisign public key 8135CC364AC438BA\nRWS6...\n" in base64: a well-formed key.
constexpr const char* kKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODEzNUNDMzY0QUM0MzhCQQpSV1M2T01SS05zdzFnZXpyL0NsbEdx"
    "SFlpN3ZCYXQxZis3NXA3clV4YU1PSnpUK3pnb2FBVlZUbgo=";

UpdaterConfig config(const char* endpoint, const char* key, const char* version) {
  UpdaterConfig c;
  c.endpoint = endpoint;
  c.pubkey = key;
  c.current_version = version;
  return c;
}

TEST(UpdaterBuild, RefusesSettingsItCannotWorkWith) {
  struct Case {
    const char* name;
    UpdaterConfig config;
    const char* want_in_error;  // nullptr: builds
  } cases[] = {
      {"good", config("https://updates.example/updates/latest.json", kKey, "1.0.1"), nullptr},
      {"plain http (the simulator)", config("http://127.0.0.1:9/updates/latest.json", kKey, "1.0.1"), nullptr},
      {"file address", config("file:///etc/passwd", kKey, "1.0.1"), "not an http(s) address"},
      {"no endpoint", config("", kKey, "1.0.1"), "not an http(s) address"},
      {"no key", config("https://u/latest.json", "", "1.0.1"), "no update public key"},
      {"key that does not decode", config("https://u/latest.json", "bm90IGEga2V5", "1.0.1"), "public key"},
      {"running version not semantic", config("https://u/latest.json", kKey, "1.0"), "not a semantic version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = Updater::build(c.config);
    if (!c.want_in_error) {
      EXPECT_TRUE(built) << built.error();
      continue;
    }
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().find(c.want_in_error), std::string::npos) << built.error();
  }
}

TEST(Download, OnlyWebAddressesAreFetched) {
  testing::TempDir dir;
  testing::write_file(dir / "secret", "not for download");
  int chunks = 0;
  auto downloaded =
      download_to_file("file://" + (dir / "secret").string(), dir / "out", [&](std::size_t, auto) { ++chunks; }, "");
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(chunks, 0);
  EXPECT_FALSE(fetch_text("file://" + (dir / "secret").string(), 5, ""));
}

}  // namespace
}  // namespace ferrant::updater
