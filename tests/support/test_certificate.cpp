/*
 * Builds a self-signed P-256 certificate with OpenSSL and writes it and its key as PEM files.
 * Every OpenSSL object is held by a unique_ptr, so a step that fails in check() throws without
 * leaking it. The certificate is filled in first, signed once complete, and only then written out.
 */
#include "support/test_certificate.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace vmr::testing {
namespace {

void check(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + step + " failed");
}

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  // No configuration database is attached, so an extension's value must be complete in its own
  // text. The certificate is passed as both issuer and subject because it signs itself.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  // X509_add_ext stores a copy, so ext still frees its own; -1 appends.
  check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "an extension");
}

void write_pem(const std::string& path, mode_t mode, auto write) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "opening a PEM file");
  ::chmod(path.c_str(), mode);
  // The result is kept until the file is closed, so a failed write does not leak the handle.
  const bool ok = write(f) == 1;
  std::fclose(f);
  check(ok, "writing a PEM file");
}

}  // namespace

TestCertificate make_test_certificate(const std::string& dir) {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  X509* c = cert.get();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  check(X509_set_version(c, 2) == 1, "version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(c), 1) == 1, "serial number");
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 2 * 86400);
  // This points into the certificate, so the entry added below changes the subject in place.
  X509_NAME* name = X509_get_subject_name(c);
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("vmr test service"), -1,
                                   -1, 0) == 1,
        "subject");
  check(X509_set_issuer_name(c, name) == 1, "issuer");
  check(X509_set_pubkey(c, key.get()) == 1, "public key");
  add_extension(c, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(c, NID_subject_alt_name, "IP:127.0.0.1,IP:::1");
  // Signing comes last because the signature covers all fields set above; success returns its
  // size, not 1.
  check(X509_sign(c, key.get(), EVP_sha256()) > 0, "signing");

  TestCertificate out{dir + "/cert.pem", dir + "/key.pem"};
  write_pem(out.key_file, 0600, [&](FILE* f) {
    return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  write_pem(out.cert_file, 0644, [&](FILE* f) { return PEM_write_X509(f, c); });
  return out;
}

}  // namespace vmr::testing
