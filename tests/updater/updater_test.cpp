#include "updater/updater.h"

#include <gtest/gtest.h>

#include "support/loopback_server.h"
#include "support/minisign_tool.h"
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
  c.product = "Tidewell";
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
      {"no product", [] { auto c = config("https://u/latest.json", kKey, "1.0.1"); c.product = ""; return c; }(),
       "no product name"},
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
      download_to_file("file://" + (dir / "secret").string(), dir / "out", [&](std::size_t, auto) { ++chunks; }, {}, "");
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(chunks, 0);
  EXPECT_FALSE(fetch_text("file://" + (dir / "secret").string(), 5, 1 << 20, ""));
}

TEST(UpdaterInstall, TheConfiguredLimitsApply) {
  testing::TempDir dir;
  auto key = testing::MinisignKey::generate(dir.path(), "release");
  ASSERT_TRUE(key.ok) << "the minisign tool is needed (scripts/install-deps)";
  const std::string program(5000, 'p');
  testing::write_file(dir / "installer", program);
  std::string comment = testing::release_comment("1.2.0", platform_key(), program);
  testing::LoopbackServer server;
  server.server.Get("/ferrant", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(program, "application/octet-stream");
  });
  std::string base = server.start();
  ASSERT_FALSE(base.empty());

  struct Case {
    const char* name;
    bool legacy;
    void (*limit)(UpdaterConfig&);
    const char* want_in_error;
  } cases[] = {
      {"the download size", false, [](UpdaterConfig& c) { c.download.max_bytes = 4999; }, "more than the limit of 4999 bytes"},
      // A legacy signature is checked over the file held whole: a larger one is never downloaded.
      {"the legacy signature size", true, [](UpdaterConfig& c) { c.legacy_signed_limit = 4999; }, "more than the limit of 4999 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(dir / "ferrant", "old program");
    UpdaterConfig cfg = config("http://127.0.0.1:9/unused.json", key.pubkey_base64().c_str(), "1.0.1");
    cfg.install_target = dir / "ferrant";
    c.limit(cfg);
    auto updater = Updater::build(cfg);
    ASSERT_TRUE(updater) << updater.error();
    std::string sig = testing::base64_text(key.sign(dir / "installer", c.legacy, comment));
    OfferedUpdate offered{"1.2.0", "1.0.1", std::nullopt, std::nullopt, base + "/ferrant", sig};
    auto installed = updater.value().download_and_install(offered, nullptr, nullptr);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find(c.want_in_error), std::string::npos) << installed.error();
    EXPECT_EQ(testing::read_file(dir / "ferrant"), "old program");
  }
}

}  // namespace
}  // namespace ferrant::updater
