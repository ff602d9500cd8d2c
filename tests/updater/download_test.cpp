// The limits of the updater's downloads against a loopback server that sends too much, lies about
// the size or trickles for ever.
#include "updater/download.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/loopback_server.h"
#include "support/loopback_socket.h"
#include "support/temp_dir.h"

namespace ferrant::updater {
namespace {

// Answers one connection on 127.0.0.1 with fixed bytes, whatever was asked: for answers that a
// well-behaved HTTP server library will not send.
class RawServer {
 public:
  explicit RawServer(std::string answer) : answer_(std::move(answer)) {
    if (!socket_.port() || !socket_.listen()) return;
    port_ = socket_.port();
    thread_ = std::thread([this] { socket_.answer_one(answer_); });
  }
  ~RawServer() {
    socket_.shut_down();  // ends a pending accept
    if (thread_.joinable()) thread_.join();
  }
  std::string url() const { return port_ ? "http://127.0.0.1:" + std::to_string(port_) + "/installer" : ""; }

 private:
  std::string answer_;
  testing::LoopbackSocket socket_;
  int port_ = 0;
  std::thread thread_;
};

class DownloadLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& server = loopback_.server;
    server.Get("/sized", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(5000, 's'), "application/octet-stream");
    });
    server.Get("/unsized", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= 5000) {
          sink.done();
          return true;
        }
        return sink.write(std::string(500, 'u').data(), 500);
      });
    });
    // A byte every 100 ms: never stalled, never done.
    server.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return sink.write("t", 1);
      });
    });
    base_ = loopback_.start();
    ASSERT_FALSE(base_.empty());
  }

  testing::LoopbackServer loopback_;
  std::string base_;
  testing::TempDir dir_;
};

TEST_F(DownloadLimitsTest, DownloadsStopAtTheSizeTheAnnouncedLengthAndTheTimeLimit) {
  // Announces 10 bytes and sends 300: no more than the 10 reach the file.
  RawServer lying("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" + std::string(300, 'm'));
  ASSERT_FALSE(lying.url().empty());
  struct Case {
    const char* name;
    std::string path;  // on the loopback server, or a whole address
    DownloadLimits limits;
    const char* want_in_error;  // nullptr: succeeds
    std::uint64_t max_written;
  } cases[] = {
      {"within the limit", "/sized", {5000, 30, 30}, nullptr, 5000},
      {"announced over the limit", "/sized", {4999, 30, 30}, "announces 5000 bytes, more than the limit of 4999", 0},
      {"unannounced over the limit", "/unsized", {1200, 30, 30}, "is larger than the limit of 1200 bytes", 1200},
      {"more than announced", lying.url(), {5000, 30, 30}, nullptr, 10},
      {"the whole time limit", "/trickle", {5000, 1, 30}, "timed out", 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = dir_ / "download";
    std::uint64_t chunked = 0;
    std::string url = c.path.rfind("http", 0) == 0 ? c.path : base_ + c.path;
    auto downloaded = download_to_file(url, out, [&](std::size_t length, auto) { chunked += length; }, c.limits, "");
    if (!c.want_in_error) {
      EXPECT_TRUE(downloaded) << downloaded.error();
    } else {
      ASSERT_FALSE(downloaded);
      EXPECT_NE(downloaded.error().find(c.want_in_error), std::string::npos) << downloaded.error();
    }
    EXPECT_LE(std::filesystem::file_size(out), c.max_written);
    EXPECT_EQ(chunked, std::filesystem::file_size(out));
  }
}

TEST_F(DownloadLimitsTest, TextAnswersHaveASizeLimit) {
  for (const char* path : {"/sized", "/unsized"}) {
    SCOPED_TRACE(path);
    auto fits = fetch_text(base_ + path, 30, 5000, "");
    ASSERT_TRUE(fits) << fits.error();
    EXPECT_EQ(fits.value().size(), 5000u);
    auto over = fetch_text(base_ + path, 30, 4999, "");
    ASSERT_FALSE(over);
    EXPECT_NE(over.error().find("limit of 4999"), std::string::npos) << over.error();
  }
}

}  // namespace
}  // namespace ferrant::updater
