// A self-signed TLS certificate made at test time (no private key is ever committed), for
// stand-ins that serve TLS. The certificate is its own authority: trusting its file trusts it.
#pragma once

#include <string>

namespace vmr::testing {

struct TestCertificate {
  std::string cert_file;  // PEM certificate: the file to trust (VELMOR_CA_FILE)
  std::string key_file;   // PEM private key, readable by its owner only
};

// Writes a fresh P-256 key and a certificate for the IP addresses 127.0.0.1 and ::1 (and no DNS
// name), valid from an hour ago for two days, into `dir` as cert.pem and key.pem. Throws
// std::runtime_error when the library refuses a step.
TestCertificate make_test_certificate(const std::string& dir);

}  // namespace vmr::testing
