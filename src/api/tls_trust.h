#pragma once
// Which certificates a TLS connection trusts, set the way the platform's TLS library wants it.
// With OpenSSL (Linux) the store is read once and handed to every new connection: reading the
// system bundle costs about 20 ms of CPU, paid once instead of per handle. Windows' own TLS
// (Schannel) verifies against the system's certificate store, or against the given CA file.
#include <curl/curl.h>

#include <string>

namespace ferrant::api {

class TrustStore {
 public:
  /// The certificates of `ca_file` ("" for the system's). A file that cannot be read is left for
  /// libcurl to read and report on each transfer.
  explicit TrustStore(std::string ca_file);
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  /// Sets `handle` (after curl_easy_reset) to verify servers against these certificates.
  void apply(CURL* handle) const;

 private:
  std::string ca_file_;
  void* shared_ = nullptr;  // the TLS library's own store where it can be shared
};

}  // namespace ferrant::api
