// A TLS client session as a ByteStream, so that the WebSocket routines (ws_connect_over) and any
// other protocol over a StreamReader/StreamWriter run over it unchanged. The peer is always
// checked: its certificate must chain to a trusted authority and name the host that was asked
// for. Trust comes from the CA file the caller names (the CaFile setting of its Context) when it
// names one, else from the system's store.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/net/stream.hpp"

struct ssl_st;
struct ssl_ctx_st;

namespace vmr {

class TlsStream final : public ByteStream {
 public:
  // Takes over an open TCP connection and a session whose handshake is done.
  TlsStream(std::unique_ptr<TcpStream> tcp, ssl_ctx_st* ctx, ssl_st* ssl);
  ~TlsStream() override;
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Decrypted bytes the session already holds are returned before the socket is waited on. A
  // peer that ends the connection, with or without saying goodbye, reads as the end (0). Once the
  // deadline has passed every read fails with Timeout, as on the TCP stream.
  Result<size_t> read_some(std::span<uint8_t> out) override;
  Result<void> write_all(std::span<const uint8_t> data) override;
  // Says goodbye (without waiting for the peer's) and closes the connection.
  void close() override;
  // Decrypted bytes the session holds count as ready.
  Result<void> wait_readable(Deadline deadline) override;
  void set_deadline(Deadline deadline) override { tcp_->set_deadline(deadline); }

 private:
  std::unique_ptr<TcpStream> tcp_;
  ssl_ctx_st* ctx_;
  ssl_st* ssl_;
};

// Connects to `host`:`port` and runs a TLS (1.2 or later) handshake, all by `deadline`; the
// stream keeps the deadline for its reads and writes. The peer's certificate must chain to an
// authority of `ca_file` (empty: the system's store). The host goes out as the server name unless
// it is an IP address, and the certificate must name it (a DNS name, or the IP address itself).
// Errors: those of tcp_connect, Timeout, and TlsHandshakeFailed for a refused handshake or a peer
// that fails the checks. When `failure` is given, a failed handshake leaves its reason there, one
// line ("certificate verify failed: self-signed certificate", "hostname mismatch", ...).
Result<std::unique_ptr<TlsStream>> tls_connect(std::string_view host, uint16_t port,
                                               std::string_view ca_file, Deadline deadline,
                                               std::string* failure = nullptr);

}  // namespace vmr
