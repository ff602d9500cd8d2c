// The simulated update server, driven by the real update commands, with its signatures also
// checked by the minisign tool.
#include <memory>

#include <gtest/gtest.h>

#include "lib/command_router.h"
#include "sim.h"
#include "support/loopback_server.h"
#include "support/minisign_tool.h"
#include "updater/updater.h"

namespace ferrant::sim {
namespace {

using testing::read_file;

std::string from_base64(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &len,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return "";
  out.resize(len);
  return out;
}

class UpdateRoutes : public ::testing::Test {
 protected:
  void start(std::map<std::string, std::string> options) {
    testing::write_file(dir_ / "installer", installer_);
    options["update-file"] = (dir_ / "installer").string();
    options["update-pubkey-file"] = (dir_ / "pubkey").string();
    loopback_.reset();  // a fresh server for each set of options
    loopback_ = std::make_unique<testing::LoopbackServer>();
    sim_ = std::make_unique<SimContext>();
    sim_->options = std::move(options);
    sim_->base_url = loopback_->bind();
    ASSERT_FALSE(sim_->base_url.empty());
    register_update_routes(loopback_->server, *sim_);
    ASSERT_TRUE(loopback_->serve());

    std::string pubkey = read_file(dir_ / "pubkey");
    ASSERT_FALSE(pubkey.empty());
    pubkey.pop_back();  // the trailing newline
    EXPECT_EQ(pubkey.size(), 152u);
    ctx_.settings.update_endpoint = sim_->base_url + "/updates/latest.json";
    ctx_.settings.update_pubkey = pubkey;
    ctx_.settings.update_target = (dir_ / "ferrant").string();
    testing::write_file(dir_ / "ferrant", "old program");
    ctx_.emit = [this](const std::string&, const nlohmann::ordered_json& payload) { events_.push_back(payload); };
    ctx_.restart = [this] { ++restarts_; };
  }

  nlohmann::json manifest() {
    httplib::Client client(sim_->base_url);
    client.set_read_timeout(5);
    auto res = client.Get("/updates/latest.json");
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
  }

  lib::CommandAnswer run(const char* command) { return lib::run_command(command, nlohmann::json::object(), ctx_); }

  testing::TempDir dir_;
  std::string installer_ = std::string(150000, 'i') + "new program";
  std::unique_ptr<testing::LoopbackServer> loopback_;
  std::unique_ptr<SimContext> sim_;
  lib::CommandContext ctx_;
  std::vector<nlohmann::ordered_json> events_;
  int restarts_ = 0;
};

TEST_F(UpdateRoutes, ByDefaultNothingIsNewer) {
  start({});
  auto check = run("check_for_updates");
  ASSERT_TRUE(check.ok()) << check.text;
  EXPECT_EQ(nlohmann::json::parse(check.text)["available"], false);
}

TEST_F(UpdateRoutes, NewerVersionInstallsWithTheSimulatorsOwnKey) {
  start({{"update-version", "1.3.0"}, {"update-notes", "新版本"}, {"update-pub-date", "2025-03-01T08:00:00Z"},
         {"update-chunk-bytes", "30000"}});
  auto check = run("check_for_updates");
  ASSERT_TRUE(check.ok()) << check.text;
  EXPECT_EQ(check.text,
            R"({"available":true,"current_version":"1.0.1","version":"1.3.0","date":"2025-03-01 8:00:00.0 +00:00:00","body":"新版本"})");

  // The reference tool accepts the simulator's signature as well.
  auto doc = manifest();
  testing::write_file(dir_ / "installer.minisig", from_base64(doc["platforms"][updater::platform_key()]["signature"]));
  testing::write_file(dir_ / "sim.pub", from_base64(ctx_.settings.update_pubkey));
  EXPECT_TRUE(testing::run_quietly("minisign -V -p '" + (dir_ / "sim.pub").string() + "' -m '" +
                                   (dir_ / "installer").string() + "' -x '" + (dir_ / "installer.minisig").string() + "'"));

  auto install = run("install_latest_update");
  ASSERT_TRUE(install.ok()) << install.text;
  EXPECT_EQ(read_file(dir_ / "ferrant"), installer_);
  EXPECT_EQ(restarts_, 1);
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_.back().dump(), R"({"downloaded_bytes":150011,"total_bytes":150011,"percent":100.0})");
}

TEST_F(UpdateRoutes, SwitchesServeEachFailurePath) {
  struct Case {
    const char* name;
    const char* option;
    const char* value;
    bool check_fails;
    bool install_succeeds;
    bool total_announced;
  } cases[] = {
      {"bad signature", "update-bad-signature", "1", false, false, true},
      {"no platform entry", "update-no-platform", "1", true, false, true},
      {"top-level entry", "update-top-level", "1", false, true, true},
      {"no content length", "update-no-length", "1", false, true, false},
      {"download breaks off", "update-break-at", "1000", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    restarts_ = 0;
    start({{"update-version", "1.3.0"}, {c.option, c.value}});
    auto check = run("check_for_updates");
    EXPECT_EQ(check.ok(), !c.check_fails) << check.text;
    auto install = run("install_latest_update");
    EXPECT_EQ(install.ok(), c.install_succeeds) << install.text;
    EXPECT_EQ(read_file(dir_ / "ferrant"), c.install_succeeds ? installer_ : "old program");
    EXPECT_EQ(restarts_, c.install_succeeds ? 1 : 0);
    if (c.install_succeeds) {
      ASSERT_FALSE(events_.empty());
      EXPECT_EQ(events_.back()["total_bytes"].is_null(), !c.total_announced);
    }
  }
}

}  // namespace
}  // namespace ferrant::sim
