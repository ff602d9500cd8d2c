/*
 * Wraps one libcurl easy handle so that a new and an adopted handle get the same options, while a
 * null one makes the setters do nothing and perform() return CURLE_FAILED_INIT.
 */
#include "api/curl_handle.h"

namespace ferrant::api {

CurlHandle::CurlHandle() : CurlHandle(curl_easy_init()) {}

CurlHandle::CurlHandle(CURL* handle) : curl_(handle) { apply_shared_options(); }

CurlHandle::~CurlHandle() {
  if (curl_) curl_easy_cleanup(curl_);
}

CURL* CurlHandle::release() {
  CURL* handle = curl_;
  if (handle) curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);  // the buffer dies with this object
  // A null pointer makes the destructor skip its cleanup, so the caller must now free the handle.
  curl_ = nullptr;
  return handle;
}

void CurlHandle::apply_shared_options() {
  if (!curl_) return;
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_);
  // Otherwise libcurl may time out name lookups with SIGALRM, which is process-wide and unfit for
  // threads.
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 1L);
  // Addresses come from settings, manifests and services: never file:// or the like.
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}

void CurlHandle::follow_redirects(long max_redirects) {
  if (!curl_) return;
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, max_redirects);
}

void CurlHandle::user_agent(const std::string& text) {
  // libcurl copies the string, so `text` need not outlive the call.
  if (curl_ && !text.empty()) curl_easy_setopt(curl_, CURLOPT_USERAGENT, text.c_str());
}

CURLcode CurlHandle::perform() {
  if (!curl_) return CURLE_FAILED_INIT;
  // error_text() prefers this buffer, so an earlier transfer's message must not linger.
  error_[0] = '\0';
  return curl_easy_perform(curl_);
}

std::string CurlHandle::error_text(CURLcode code) const {
  return error_[0] != '\0' ? std::string(error_) : std::string(curl_easy_strerror(code));
}

}  // namespace ferrant::api
