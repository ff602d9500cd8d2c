#pragma once
// What the quote clients of one trust configuration share, so that a fresh client per operation
// does not pay for a new connection, a new TLS handshake and a new certificate store each time.
#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "api/tls_trust.h"

namespace ferrant::api {

/// - the certificate store, read at the first TLS connection (plain HTTP never needs it) and then
///   handed to every new TLS connection;
/// - one share handle for the DNS cache and TLS sessions, locked per kind of data;
/// - idle easy handles, reset to libcurl's defaults, whose caches keep their open connections.
///   libcurl's shared connection cache is not safe across threads (a known bug of the library),
///   so connections stay with the handle that opened them and a handle serves one client at a time.
/// Clients that trust other certificates (tests do) get a transport of their own: no connection
/// or TLS session verified under one trust store is ever used under another.
class Transport {
 public:
  /// Idle libcurl handles kept for later clients, each with its own cache of open connections.
  static constexpr std::size_t kMaxIdleHandles = 4;

  explicit Transport(const std::string& ca_file);
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  /// The transport of `ca_file` ("" for the system's certificates); made on first use, kept
  /// until the process ends.
  static Transport& of(const std::string& ca_file);
  /// Closes the idle handles of every transport made so far.
  static void drop_all_idle();

  CURLSH* share() const { return share_; }
  /// The certificates this transport's connections trust (api/tls_trust.h).
  TrustStore& trust() { return trust_; }
  /// The CA file this transport trusts; "" for the system's certificates.
  const std::string& ca_file() const { return ca_file_; }
  /// How many certificate stores this process has read so far, over every transport.
  static std::size_t stores_read() { return TrustStore::stores_read(); }

  /// An easy handle for a request to `origin`: an idle one that last talked to it, else any idle
  /// one, else a new one. nullptr when libcurl cannot make one.
  CURL* take(const std::string& origin);
  /// Takes a handle back after its client is done; it keeps its connections for the next one.
  void give_back(CURL* handle, std::string origin);
  /// Closes every idle handle and with it the connections it kept.
  void drop_idle();

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  struct Idle {
    CURL* handle;
    std::string origin;
  };

  const std::string ca_file_;
  CURLSH* share_;
  TrustStore trust_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  std::mutex idle_mutex_;
  std::vector<Idle> idle_;
};

}  // namespace ferrant::api
