#include "api/tls_trust.h"

namespace ferrant::api {

TrustStore::TrustStore(std::string ca_file) : ca_file_(std::move(ca_file)) {}

TrustStore::~TrustStore() = default;

void* TrustStore::library_store() { return nullptr; }

std::size_t TrustStore::stores_read() { return 0; }

// Schannel reads the system's store itself for each handshake; CURLOPT_CAINFO replaces it with a
// file (PEM) of trusted certificates.
void TrustStore::apply(CURL* h) {
  if (!ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
}

}  // namespace ferrant::api
