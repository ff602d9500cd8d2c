// check_for_updates and install_latest_update end to end against a loopback update server, with
// installers signed by the minisign tool and a temporary file standing in for the program.
#include <sys/stat.h>

#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "lib/command_router.h"
#include "lib/commands/update_config.h"
#include "lib/logging.h"
#include "support/loopback_server.h"
#include "support/minisign_tool.h"
#include "updater/updater.h"

namespace ferrant::lib {
namespace {

using testing::MinisignKey;
using testing::TempDir;

enum class Delivery { sized, unsized, broken_off, missing };

class UpdateCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_dir_ = new TempDir();
    key_ = MinisignKey::generate(keys_dir_->path(), "release");
  }
  static void TearDownTestSuite() { delete keys_dir_; }

  void SetUp() override {
    ASSERT_TRUE(key_.ok) << "the minisign tool is needed (scripts/install-deps)";
    server_.Get("/updates/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      user_agents_.push_back(req.get_header_value("User-Agent"));
      res.status = manifest_status_;
      res.set_content(manifest_, "application/json");
    });
    server_.Get("/download/ferrant", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++downloads_;
      user_agents_.push_back(req.get_header_value("User-Agent"));
      auto body = std::make_shared<std::string>(installer_);
      std::size_t limit = delivery_ == Delivery::broken_off ? body->size() / 2 : body->size();
      auto provide = [body, limit](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= limit) return false;
        return sink.write(body->data() + offset, std::min<std::size_t>(4096, limit - offset));
      };
      switch (delivery_) {
        case Delivery::missing: res.status = 404; break;
        case Delivery::unsized:
          res.set_chunked_content_provider("application/octet-stream", [body, provide](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
              sink.done();
              return true;
            }
            return provide(offset, sink);
          });
          break;
        default:
          res.set_content_provider(body->size(), "application/octet-stream",
                                   [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) { return provide(offset, sink); });
      }
    });
    base_ = loopback_.start();
    ASSERT_FALSE(base_.empty());

    target_ = dir_ / "ferrant";
    testing::write_file(target_, "old program");
    ::chmod(target_.c_str(), 0755);
    ctx_.settings.update_endpoint = base_ + "/updates/latest.json";
    ctx_.settings.update_pubkey = key_.pubkey_base64();
    ctx_.settings.update_target = target_.string();
    ctx_.emit = [this](const std::string& event, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mutex_);
      events_.push_back(event + " " + payload.dump());
    };
    ctx_.restart = [this] { ++restarts_; };

    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    sink->set_formatter(make_log_formatter());
    spdlog::drop(kLogTarget);
    spdlog::register_logger(std::make_shared<spdlog::logger>(kLogTarget, sink));
  }

  void TearDown() override {
    loopback_.stop();
    spdlog::drop(kLogTarget);
  }

  // Serves `content` as the installer, signed by the release key over `signed_content` (default:
  // `content`) with `comment` (default: the release comment of `version` and these bytes).
  void offer(const std::string& version, const std::string& content, nlohmann::json extra = nlohmann::json::object(),
             std::optional<std::string> signed_content = std::nullopt, std::optional<std::string> comment = std::nullopt) {
    auto file = keys_dir_->path() / "installer.bin";
    std::string signed_bytes = signed_content.value_or(content);
    testing::write_file(file, signed_bytes);
    std::string trusted = comment.value_or(testing::release_comment(version, updater::platform_key(), signed_bytes));
    std::string sig = testing::base64_text(key_.sign(file, false, trusted));
    ASSERT_FALSE(sig.empty());
    nlohmann::json doc = {{"version", version},
                          {"platforms", {{updater::platform_key(), {{"url", base_ + "/download/ferrant"}, {"signature", sig}}}}}};
    doc.update(extra);
    std::lock_guard lock(mutex_);
    installer_ = content;
    manifest_ = doc.dump();
  }

  // The log lines without their date and time ("[ferrant_lib::updater][INFO] ...").
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(log_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 22 ? line.substr(22) : line);
    return lines;
  }

  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  CommandAnswer run(const char* command) { return run_command(command, nlohmann::json::object(), ctx_); }

  static inline TempDir* keys_dir_ = nullptr;
  static inline MinisignKey key_;
  TempDir dir_;
  std::filesystem::path target_;
  testing::LoopbackServer loopback_;
  httplib::Server& server_ = loopback_.server;
  std::string base_;
  std::mutex mutex_;
  std::string manifest_;
  int manifest_status_ = 200;
  std::string installer_;
  Delivery delivery_ = Delivery::sized;
  int downloads_ = 0;
  std::vector<std::string> user_agents_;  // of every request, in order
  std::vector<std::string> events_;
  int restarts_ = 0;
  CommandContext ctx_;
  std::ostringstream log_;
};

const std::string kInfo = "[ferrant_lib::updater][INFO] ";
const std::string kWarn = "[ferrant_lib::updater][WARN] ";
const std::string kError = "[ferrant_lib::updater][ERROR] ";

TEST_F(UpdateCommands, NothingNewerAnswersNotAvailableAndInstallsNothing) {
  offer("1.0.1", "same version");
  CommandAnswer check = run("check_for_updates");
  ASSERT_TRUE(check.ok()) << check.text;
  EXPECT_EQ(check.text, R"({"available":false,"current_version":"1.0.1","version":null,"date":null,"body":null})");

  CommandAnswer install = run("install_latest_update");
  ASSERT_TRUE(install.ok()) << install.text;
  EXPECT_EQ(install.text, "null");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{kInfo + "正在检查应用更新...", kInfo + "当前已是最新版本",
                                                   kInfo + "开始下载并安装最新版本...", kWarn + "未检测到可用的更新包"}));
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(downloads_, 0);
  }
  EXPECT_EQ(restarts_, 0);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(testing::read_file(target_), "old program");
}

TEST_F(UpdateCommands, NewerVersionIsOfferedWithDateAndNotesOrNulls) {
  offer("1.2.0", "x", {{"notes", "修复已知问题\n提升稳定性"}, {"pub_date", "2025-03-01T08:00:00Z"}});
  CommandAnswer full = run("check_for_updates");
  ASSERT_TRUE(full.ok()) << full.text;
  EXPECT_EQ(full.text,
            R"({"available":true,"current_version":"1.0.1","version":"1.2.0","date":"2025-03-01 8:00:00.0 +00:00:00","body":"修复已知问题\n提升稳定性"})");

  offer("1.0.2-rc.1", "x");
  CommandAnswer bare = run("check_for_updates");
  ASSERT_TRUE(bare.ok()) << bare.text;
  EXPECT_EQ(bare.text, R"({"available":true,"current_version":"1.0.1","version":"1.0.2-rc.1","date":null,"body":null})");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{kInfo + "正在检查应用更新...", kInfo + "发现新版本: 1.2.0 (当前: 1.0.1)",
                                                   kInfo + "正在检查应用更新...", kInfo + "发现新版本: 1.0.2-rc.1 (当前: 1.0.1)"}));
}

// libcurl's connection failures say how long they took ("... after 4 ms: ..."), which differs
// between two runs of the same request.
std::string without_elapsed_time(const std::string& text) {
  static const std::regex elapsed("after [0-9]+ ms");
  return std::regex_replace(text, elapsed, "after N ms");
}

TEST_F(UpdateCommands, CheckFailuresAnswerTheUpdatersTextAndLogAWarning) {
  struct Case {
    const char* name;
    std::string manifest;
    int status;
    std::string endpoint;  // empty: the test server's
    const char* want_in_error;
  } cases[] = {
      {"manifest missing", "{}", 404, "", "404"},
      {"not JSON", "<html>", 200, "", "is not JSON"},
      {"no entry for this platform", R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})", 200, "",
       "no entry for `linux-"},
      {"unreadable date", R"({"version":"1.2.0","pub_date":"soon","url":"u","signature":"s"})", 200, "", "`pub_date`"},
      {"no network", "{}", 200, "http://127.0.0.1:1/updates/latest.json", "failed"},
      {"manifest over 1 MiB", R"({"version":"1.2.0","url":"u","signature":"s","notes":")" + std::string(1 << 20, 'n') + "\"}", 200,
       "", "the limit of 1048576 bytes"},
      {"version over 64 characters", R"({"version":"1.2.0-)" + std::string(59, 'a') + R"(","url":"u","signature":"s"})", 200, "",
       "longer than 64 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.str("");
    {
      std::lock_guard lock(mutex_);
      manifest_ = c.manifest;
      manifest_status_ = c.status;
    }
    ctx_.settings.update_endpoint = c.endpoint.empty() ? base_ + "/updates/latest.json" : c.endpoint;
    CommandAnswer check = run("check_for_updates");
    ASSERT_EQ(check.kind, CommandAnswer::Kind::error);
    EXPECT_NE(check.text.find(c.want_in_error), std::string::npos) << check.text;
    EXPECT_EQ(log_lines(), (std::vector<std::string>{kInfo + "正在检查应用更新...",
                                                     kWarn + "检查更新请求失败 (可能无网络或暂无更新配置): " + check.text}));
    CommandAnswer install = run("install_latest_update");
    ASSERT_EQ(install.kind, CommandAnswer::Kind::error);
    EXPECT_EQ(without_elapsed_time(install.text), without_elapsed_time(check.text));
  }
}

TEST_F(UpdateCommands, AnUpdaterThatCannotBeBuiltFailsWithItsText) {
  ctx_.settings.update_pubkey = "";
  CommandAnswer check = run("check_for_updates");
  ASSERT_EQ(check.kind, CommandAnswer::Kind::error);
  EXPECT_EQ(check.text, "no update public key is configured");
  CommandAnswer install = run("install_latest_update");
  EXPECT_EQ(install.text, check.text);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{kInfo + "正在检查应用更新...", kError + "初始化更新器失败: " + check.text,
                                                   kInfo + "开始下载并安装最新版本..."}));
}

TEST_F(UpdateCommands, InstallDownloadsWithProgressVerifiesReplacesAndRestarts) {
  const std::string program(100000, 'n');
  offer("1.2.0", program);
  testing::write_file(dir_ / ".ferrant.update-K1lled", "what a killed install left");
  CommandAnswer install = run("install_latest_update");
  ASSERT_TRUE(install.ok()) << install.text;
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(testing::read_file(target_), program);
  struct stat st {};
  ::stat(target_.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);  // no staged file, no leftover
  EXPECT_EQ(log_lines(), (std::vector<std::string>{kInfo + "开始下载并安装最新版本...",
                                                   kInfo + "更新包下载完毕，准备执行解密与覆盖安装...",
                                                   kInfo + "更新完成，正在重启应用..."}));

  auto got = events();
  ASSERT_GE(got.size(), 2u);  // 100 kB arrives in several chunks
  std::uint64_t last = 0;
  for (const std::string& e : got) {
    ASSERT_EQ(e.rfind("update-progress {\"downloaded_bytes\":", 0), 0u) << e;
    auto payload = nlohmann::json::parse(e.substr(e.find('{')));
    EXPECT_GT(payload["downloaded_bytes"].get<std::uint64_t>(), last);
    last = payload["downloaded_bytes"].get<std::uint64_t>();
    EXPECT_EQ(payload["total_bytes"], program.size());
    EXPECT_DOUBLE_EQ(payload["percent"].get<double>(), 100.0 * static_cast<double>(last) / 100000.0);
  }
  EXPECT_EQ(got.back(), R"(update-progress {"downloaded_bytes":100000,"total_bytes":100000,"percent":100.0})");

  // A second call counts from 0 again (the running version is still 1.0.1, so 1.2.0 is offered again).
  {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  ASSERT_TRUE(run("install_latest_update").ok());
  EXPECT_EQ(events().back(), got.back());
  EXPECT_EQ(restarts_, 2);
}

TEST_F(UpdateCommands, EveryRequestNamesTheProgramAndItsVersion) {
  offer("1.2.0", "new program");
  ASSERT_TRUE(run("check_for_updates").ok());
  ASSERT_TRUE(run("install_latest_update").ok());
  std::lock_guard lock(mutex_);
  EXPECT_EQ(user_agents_, std::vector<std::string>(3, "ferrant/1.0.1"));  // manifest, manifest, installer
}

TEST_F(UpdateCommands, WithoutAnnouncedSizeEveryEventHasNullTotalAndZeroPercent) {
  delivery_ = Delivery::unsized;
  offer("1.2.0", std::string(30000, 'u'));
  ctx_.emit = [this](const std::string& event, const nlohmann::ordered_json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back(event + " " + payload.dump());
    if (events_.size() == 1) throw std::runtime_error("the page is gone");  // ignored: the download goes on
  };
  CommandAnswer install = run("install_latest_update");
  ASSERT_TRUE(install.ok()) << install.text;
  auto got = events();
  ASSERT_FALSE(got.empty());
  for (const std::string& e : got) EXPECT_NE(e.find(R"("total_bytes":null,"percent":0.0})"), std::string::npos) << e;
  EXPECT_EQ(got.back(), R"(update-progress {"downloaded_bytes":30000,"total_bytes":null,"percent":0.0})");
  EXPECT_EQ(testing::read_file(target_), std::string(30000, 'u'));
  EXPECT_EQ(restarts_, 1);
}

TEST_F(UpdateCommands, FailedDownloadOrCheckLeavesTheOldProgram) {
  struct Case {
    const char* name;
    Delivery delivery;
    std::optional<std::string> signed_content;
    bool corrupt_signature_text;
    bool downloads_finish;
    const char* want_in_error;
  } cases[] = {
      {"signature of other bytes", Delivery::sized, "another program", false, true, "signature does not verify"},
      {"download breaks off", Delivery::broken_off, std::nullopt, false, false, "failed"},
      {"installer missing", Delivery::missing, std::nullopt, false, false, "404"},
      {"signature text corrupted", Delivery::sized, std::nullopt, true, false, "signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.str("");
    delivery_ = c.delivery;
    offer("1.2.0", std::string(50000, 'z'), nlohmann::json::object(), c.signed_content);
    if (c.corrupt_signature_text) {
      std::lock_guard lock(mutex_);
      auto doc = nlohmann::json::parse(manifest_);
      doc["platforms"][updater::platform_key()]["signature"] = testing::base64_text("untrusted comment: x\nnot a signature\n");
      manifest_ = doc.dump();
    }
    CommandAnswer install = run("install_latest_update");
    ASSERT_EQ(install.kind, CommandAnswer::Kind::error);
    EXPECT_NE(install.text.find(c.want_in_error), std::string::npos) << install.text;
    std::vector<std::string> want{kInfo + "开始下载并安装最新版本..."};
    if (c.downloads_finish) want.push_back(kInfo + "更新包下载完毕，准备执行解密与覆盖安装...");
    want.push_back(kError + "下载安装更新失败: " + install.text);
    EXPECT_EQ(log_lines(), want);
    EXPECT_EQ(testing::read_file(target_), "old program");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);  // the partial download is gone
    EXPECT_EQ(restarts_, 0);
  }
}

TEST_F(UpdateCommands, ASignatureMadeForAnotherReleaseIsRefused) {
  const std::string program(20000, 'p');
  const std::string platform = updater::platform_key();
  struct Case {
    const char* name;
    std::string comment;
    std::string want_in_error;
    bool downloads;  // the file is needed to tell
  } cases[] = {
      {"an older signed build offered as newer", testing::release_comment("1.0.1", platform, program),
       "the update's signature is for version 1.0.1, not for the offered version 1.2.0", false},
      {"a build for another platform", testing::release_comment("1.2.0", "linux-aarch64", program),
       "for the platform linux-aarch64, not for " + platform, false},
      {"another product's build", testing::release_comment("1.2.0", platform, program, "Quillmont"),
       "for the product Quillmont, not for Tidewell", false},
      {"a signature that names no release", "timestamp:1740816000\tfile:ferrant-1.2.0", "does not name the release's `product`", false},
      {"a comment naming another file's SHA-256", testing::release_comment("1.2.0", platform, "another program"),
       "SHA-256", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.str("");
    offer("1.2.0", program, nlohmann::json::object(), std::nullopt, c.comment);
    {
      std::lock_guard lock(mutex_);
      downloads_ = 0;
    }
    CommandAnswer install = run("install_latest_update");
    ASSERT_EQ(install.kind, CommandAnswer::Kind::error);
    EXPECT_NE(install.text.find(c.want_in_error), std::string::npos) << install.text;
    std::vector<std::string> want{kInfo + "开始下载并安装最新版本..."};
    if (c.downloads) want.push_back(kInfo + "更新包下载完毕，准备执行解密与覆盖安装...");
    want.push_back(kError + "下载安装更新失败: " + install.text);
    EXPECT_EQ(log_lines(), want);
    {
      std::lock_guard lock(mutex_);
      EXPECT_EQ(downloads_, c.downloads ? 1 : 0);
    }
    EXPECT_EQ(testing::read_file(target_), "old program");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
    EXPECT_EQ(restarts_, 0);
  }
}

TEST_F(UpdateCommands, AProgramThisUserCannotReplaceIsOfferedButNotDownloaded) {
  offer("1.2.0", "new program");
  // Under /usr, where the package manager installs (the folder need not exist: nothing is written).
  ctx_.settings.update_target = "/usr/lib/tidewell-test-none/ferrant";
  CommandAnswer check = run("check_for_updates");
  ASSERT_TRUE(check.ok()) << check.text;
  EXPECT_NE(check.text.find(R"("available":true)"), std::string::npos) << check.text;

  log_.str("");
  CommandAnswer install = run("install_latest_update");
  ASSERT_EQ(install.kind, CommandAnswer::Kind::error);
  EXPECT_EQ(install.text, "请通过系统软件包管理器更新到 1.2.0");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{kInfo + "开始下载并安装最新版本...",
                                                   kError + "下载安装更新失败: 请通过系统软件包管理器更新到 1.2.0"}));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(downloads_, 0);
  EXPECT_TRUE(events_.empty());
}

TEST_F(UpdateCommands, AtStartWhatAKilledInstallLeftIsRemoved) {
  testing::write_file(dir_ / ".ferrant.update-K1lled", "half a download");
  remove_update_leftovers(ctx_.settings);
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".ferrant.update-K1lled"));
  EXPECT_EQ(testing::read_file(target_), "old program");
}

}  // namespace
}  // namespace ferrant::lib
