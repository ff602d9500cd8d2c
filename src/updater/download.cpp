#include "updater/download.h"

#include <curl/curl.h>

#include "api/curl_handle.h"

#include <cstdio>
#include <memory>

#include "api/utf8_path.h"

namespace ferrant::updater {

namespace {

constexpr long kConnectTimeoutSeconds = 30;

// A handle with the options both transfers share; the manifest names the installer, and only web
// addresses are fetched (the shared options), never file:// or others.
void configure(api::CurlHandle& handle, const std::string& user_agent) {
  if (!handle) return;
  handle.follow_redirects(10);
  curl_easy_setopt(handle.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  handle.user_agent(user_agent);
}

// Fails with the error text of the transfer.
api::Result<void> perform(api::CurlHandle& handle, const std::string& url) {
  if (!handle) return api::Result<void>::failure("cannot start an HTTP request");
  CURLcode code = handle.perform();
  if (code == CURLE_OK) return {};
  return api::Result<void>::failure("request to " + url + " failed: " + handle.error_text(code));
}

// The size the server announced for the body on its way, if any.
std::optional<std::uint64_t> announced_length(CURL* curl) {
  curl_off_t announced = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced < 0) return std::nullopt;
  return static_cast<std::uint64_t>(announced);
}

// Why a body of `received` bytes so far, `length` more arriving, must stop; "" when it may go on.
std::string over_limit(std::uint64_t received, std::size_t length, std::optional<std::uint64_t> announced,
                       std::uint64_t max_bytes) {
  if (announced && *announced > max_bytes)
    return "announces " + std::to_string(*announced) + " bytes, more than the limit of " + std::to_string(max_bytes) +
           " bytes";
  if (received + length > max_bytes) return "is larger than the limit of " + std::to_string(max_bytes) + " bytes";
  return "";
}

struct TextSink {
  std::string body;
  std::uint64_t max_bytes;
  CURL* curl;
  std::string refused;
};

struct FileSink {
  std::FILE* file;
  const ChunkCallback* on_chunk;
  CURL* curl;
  std::uint64_t max_bytes;
  std::uint64_t received = 0;
  bool write_failed = false;
  std::string refused;
};

std::size_t append_to_string(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  std::size_t length = size * count;
  sink->refused = over_limit(sink->body.size(), length, announced_length(sink->curl), sink->max_bytes);
  if (!sink->refused.empty()) return 0;  // makes libcurl stop with a write error
  sink->body.append(data, length);
  return length;
}

std::size_t write_to_file(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  std::size_t length = size * count;
  std::optional<std::uint64_t> total = announced_length(sink->curl);
  sink->refused = over_limit(sink->received, length, total, sink->max_bytes);
  if (!sink->refused.empty()) return 0;
  if (std::fwrite(data, 1, length, sink->file) != length) {
    sink->write_failed = true;
    return 0;
  }
  sink->received += length;
  // Progress is a side channel: a failing listener must not stop the download, and nothing may
  // unwind through libcurl's C frames.
  try {
    if (*sink->on_chunk) (*sink->on_chunk)(length, total);
  } catch (...) {
  }
  return length;
}

}  // namespace

api::Result<std::string> fetch_text(const std::string& url, long timeout_seconds, std::uint64_t max_bytes,
                                    const std::string& user_agent) {
  api::CurlHandle handle;
  configure(handle, user_agent);
  TextSink sink{{}, max_bytes, handle.get(), {}};
  if (handle.get()) {
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);
  }
  auto done = perform(handle, url);
  if (!sink.refused.empty()) return api::Result<std::string>::failure("the answer of " + url + " " + sink.refused);
  if (!done) return api::Result<std::string>::failure(done.error());
  return std::move(sink.body);
}

api::Result<void> download_to_file(const std::string& url, const std::filesystem::path& out,
                                   const ChunkCallback& on_chunk, const DownloadLimits& limits,
                                   const std::string& user_agent) {
  const auto cannot_write = [&out] { return api::Result<void>::failure("cannot write the update to " + out.string()); };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(api::utf8_text(out).c_str(), "wb"), std::fclose);
  if (!file) return cannot_write();
  api::CurlHandle handle;
  configure(handle, user_agent);
  FileSink sink{file.get(), &on_chunk, handle.get(), limits.max_bytes, 0, false, {}};
  if (handle.get()) {
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, limits.total_seconds);
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, write_to_file);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);
  }
  auto done = perform(handle, url);
  if (!sink.refused.empty()) return api::Result<void>::failure("the update at " + url + " " + sink.refused);
  if (sink.write_failed) return cannot_write();
  if (!done) return done;
  if (std::fflush(file.get()) != 0) return cannot_write();
  return {};
}

}  // namespace ferrant::updater
