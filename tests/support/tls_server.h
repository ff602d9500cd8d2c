#pragma once
// An HTTPS server on 127.0.0.1 with a throw-away certificate made at run time. A client trusts
// the certificate through its PEM file and still verifies it (name and signature).
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <string>

#include "support/loopback_server.h"

namespace ferrant::testing {

/// A self-signed certificate for 127.0.0.1 and localhost, valid for a day, with a P-256 key.
class ThrowAwayCertificate {
 public:
  ThrowAwayCertificate() : key_(EVP_EC_gen("P-256")), cert_(X509_new()) {
    if (!key_ || !cert_) return;
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 24 * 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert_, name);
    add_extension(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(NID_basic_constraints, "critical,CA:TRUE");
    ok_ = X509_sign(cert_, key_, EVP_sha256()) > 0;
  }
  ~ThrowAwayCertificate() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }
  ThrowAwayCertificate(const ThrowAwayCertificate&) = delete;
  ThrowAwayCertificate& operator=(const ThrowAwayCertificate&) = delete;

  bool ok() const { return ok_; }
  X509* cert() const { return cert_; }
  EVP_PKEY* key() const { return key_; }

  /// Writes the certificate as PEM to `path` (for a client's CA file); false on failure.
  bool write_pem(const std::string& path) const {
    BIO* out = BIO_new_file(path.c_str(), "w");
    if (!out) return false;
    const bool written = PEM_write_bio_X509(out, cert_) == 1;
    BIO_free(out);
    return written;
  }

 private:
  void add_extension(int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert_, cert_, nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
      X509_add_ext(cert_, ext, -1);
      X509_EXTENSION_free(ext);
    }
  }

  EVP_PKEY* key_;
  X509* cert_;
  bool ok_ = false;
};

/// The certificate first (the server is built from it), then the HTTPS server.
class TlsLoopbackServer {
 public:
  TlsLoopbackServer() : loopback(certificate.cert(), certificate.key()) {}
  ThrowAwayCertificate certificate;
  BasicLoopbackServer<httplib::SSLServer> loopback;
};

}  // namespace ferrant::testing
