#pragma once
// Which certificates a TLS connection trusts, set the way the platform's TLS library wants it.
// With OpenSSL (Linux) the store is read at the first TLS connection (reading the system bundle
// costs about 20 ms of CPU; plain HTTP never pays it) and then handed to every new connection.
// Windows' own TLS (Schannel) verifies against the system's certificate store, or against the
// given CA file.
#include <curl/curl.h>

#include <cstddef>
#include <mutex>
#include <string>

namespace ferrant::api {

class TrustStore {
 public:
  /// The certificates of `ca_file` ("" for the system's); nothing is read yet.
  explicit TrustStore(std::string ca_file);
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  /// Sets `handle` (after curl_easy_reset) to verify servers against these certificates. With
  /// OpenSSL a store that cannot be read trusts nothing: the transfer fails with
  /// CURLE_SSL_CACERT_BADFILE.
  void apply(CURL* handle);
  /// OpenSSL: the X509_STORE, read at the first call (from any thread) and kept; nullptr when it
  /// could not be read, and always where the TLS library keeps no store of ours.
  void* library_store();
  /// How many certificate stores this process has read so far (0 where none is ever read).
  static std::size_t stores_read();

 private:
  std::string ca_file_;
  std::once_flag once_;
  void* store_ = nullptr;
};

}  // namespace ferrant::api
