#include "api/tls_trust.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>

namespace ferrant::api {

namespace {

std::atomic<std::size_t> stores_read_so_far{0};

// The certificates of `ca_file`, or of libcurl's own default bundle and folder.
X509_STORE* read_store(const std::string& ca_file) {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  bool loaded = false;
  if (!ca_file.empty()) {
    loaded = X509_STORE_load_file(store, ca_file.c_str()) == 1;
  } else {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const bool file = info->cainfo && X509_STORE_load_file(store, info->cainfo) == 1;
    const bool folder = info->capath && X509_STORE_load_path(store, info->capath) == 1;
    loaded = file || folder || (!info->cainfo && !info->capath && X509_STORE_set_default_paths(store) == 1);
  }
  if (loaded) return store;
  X509_STORE_free(store);
  return nullptr;
}

// Every new TLS connection verifies against the store, read at the first of them (X509_STORE is
// safe to share). Without a store no certificate can be trusted: the connection fails.
CURLcode use_shared_store(CURL*, void* ssl_ctx, void* trust) {
  auto* store = static_cast<X509_STORE*>(static_cast<TrustStore*>(trust)->library_store());
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

}  // namespace

TrustStore::TrustStore(std::string ca_file) : ca_file_(std::move(ca_file)) {}

TrustStore::~TrustStore() { X509_STORE_free(static_cast<X509_STORE*>(store_)); }

void* TrustStore::library_store() {
  std::call_once(once_, [this] {
    store_ = read_store(ca_file_);
    ++stores_read_so_far;
  });
  return store_;
}

std::size_t TrustStore::stores_read() { return stores_read_so_far.load(); }

void TrustStore::apply(CURL* h) {
  // With a TLS library other than OpenSSL, libcurl reads the CA file itself as usual.
  if (curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &use_shared_store) == CURLE_OK) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  } else if (!ca_file_.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
  }
}

}  // namespace ferrant::api
