#include "updater/download.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace ferrant::updater {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
// A download may take long on a slow line; it fails when under 1 byte/s arrives for this long.
constexpr long kStallSeconds = 60;

// One owner of one easy handle with its error buffer.
class CurlHandle {
 public:
  explicit CurlHandle(const std::string& user_agent) : curl_(curl_easy_init()), user_agent_(user_agent) {
    if (!curl_) return;
    error_[0] = '\0';
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 10L);
    // The manifest names the installer: only web addresses are fetched, never file:// or others.
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    if (!user_agent_.empty()) curl_easy_setopt(curl_, CURLOPT_USERAGENT, user_agent_.c_str());
  }
  ~CurlHandle() {
    if (curl_) curl_easy_cleanup(curl_);
  }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  CURL* get() const { return curl_; }

  // Fails with the error text of the transfer.
  api::Result<void> perform(const std::string& url) {
    if (!curl_) return api::Result<void>::failure("cannot start an HTTP request");
    CURLcode code = curl_easy_perform(curl_);
    if (code == CURLE_OK) return {};
    std::string detail = error_[0] ? error_ : curl_easy_strerror(code);
    return api::Result<void>::failure("request to " + url + " failed: " + detail);
  }

 private:
  CURL* curl_;
  char error_[CURL_ERROR_SIZE];
  std::string user_agent_;
};

struct FileSink {
  std::FILE* file;
  const ChunkCallback* on_chunk;
  CURL* curl;
  bool write_failed = false;
};

std::size_t append_to_string(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

std::size_t write_to_file(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  std::size_t length = size * count;
  if (std::fwrite(data, 1, length, sink->file) != length) {
    sink->write_failed = true;
    return 0;  // makes libcurl stop with a write error
  }
  curl_off_t announced = -1;
  curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  std::optional<std::uint64_t> total;
  if (announced >= 0) total = static_cast<std::uint64_t>(announced);
  // Progress is a side channel: a failing listener must not stop the download, and nothing may
  // unwind through libcurl's C frames.
  try {
    if (*sink->on_chunk) (*sink->on_chunk)(length, total);
  } catch (...) {
  }
  return length;
}

}  // namespace

api::Result<std::string> fetch_text(const std::string& url, long timeout_seconds, const std::string& user_agent) {
  CurlHandle handle(user_agent);
  std::string body;
  if (handle.get()) {
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
  }
  if (auto done = handle.perform(url); !done) return api::Result<std::string>::failure(done.error());
  return body;
}

api::Result<void> download_to_file(const std::string& url, const std::filesystem::path& out,
                                   const ChunkCallback& on_chunk, const std::string& user_agent) {
  const auto cannot_write = [&out] { return api::Result<void>::failure("cannot write the update to " + out.string()); };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(out.c_str(), "wb"), std::fclose);
  if (!file) return cannot_write();
  CurlHandle handle(user_agent);
  FileSink sink{file.get(), &on_chunk, handle.get()};
  if (handle.get()) {
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, write_to_file);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);
  }
  auto done = handle.perform(url);
  if (sink.write_failed) return cannot_write();
  if (!done) return done;
  if (std::fflush(file.get()) != 0) return cannot_write();
  return {};
}

}  // namespace ferrant::updater
