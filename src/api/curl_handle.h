#pragma once
// One libcurl easy handle with its error buffer and the options every request of the app shares.
#include <curl/curl.h>

#include <string>

namespace ferrant::api {

/// Owns one easy handle (cleaned up at the end) and applies the shared options to it: libcurl's
/// error buffer, no signals (the handle runs on worker threads), no progress meter, and only HTTP
/// and HTTPS for the request and for any redirect. A caller that speaks another protocol (SMTP)
/// sets CURLOPT_PROTOCOLS_STR again; redirects are followed only after follow_redirects().
class CurlHandle {
 public:
  /// A new easy handle; get() is nullptr when libcurl cannot make one.
  CurlHandle();
  /// Takes over `handle` (an idle one from the connection pool, reset to libcurl's defaults).
  explicit CurlHandle(CURL* handle);
  ~CurlHandle();
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  CURL* get() const { return curl_; }
  explicit operator bool() const { return curl_ != nullptr; }
  /// Gives the handle up without cleaning it (the error buffer option is cleared first).
  CURL* release();

  /// Follows up to `max_redirects` redirects, to HTTP and HTTPS addresses only.
  void follow_redirects(long max_redirects);
  /// Sets the User-Agent header; an empty text leaves libcurl's default (none).
  void user_agent(const std::string& text);

  /// Runs the transfer with the error buffer cleared first.
  CURLcode perform();
  /// libcurl's description of the last transfer's failure `code`: the error buffer when it says
  /// something, else the code's generic text.
  std::string error_text(CURLcode code) const;

 private:
  void apply_shared_options();

  CURL* curl_;
  char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace ferrant::api
