#include "core/net/tls_stream.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>

namespace vmr {
namespace {

bool is_ip_address(const std::string& host) {
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 || is_ipv6_address(host);
}

// The oldest queued library error as text, or `fallback`; the queue is emptied.
std::string library_error(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? std::string(reason) : std::string(fallback);
}

// Runs `step` (an SSL call returning > 0 on success) until it succeeds, waiting on the socket
// whenever the session needs it to be readable or writable. Errors: Timeout, EndOfStream when the
// peer ended the connection, TlsHandshakeFailed (or the socket's error) otherwise.
template <class Step>
Result<int> drive(ssl_st* ssl, int fd, Deadline deadline, Step step) {
  for (;;) {
    ERR_clear_error();
    const int rc = step();
    if (rc > 0) return rc;
    switch (SSL_get_error(ssl, rc)) {
      case SSL_ERROR_WANT_READ:
        if (auto r = wait_fd(fd, POLLIN, deadline); !r) return fail(r.error());
        break;
      case SSL_ERROR_WANT_WRITE:
        if (auto r = wait_fd(fd, POLLOUT, deadline); !r) return fail(r.error());
        break;
      case SSL_ERROR_ZERO_RETURN:
        return fail(Error::EndOfStream);
      case SSL_ERROR_SYSCALL:
        if (errno == EINTR) break;
        return fail(errno != 0 ? error_from_errno(errno) : Error::EndOfStream);
      default:
        return fail(Error::TlsHandshakeFailed);
    }
  }
}

// The session's context: the trusted authorities (`authorities`, else the system's), TLS 1.2 at
// least, the peer always verified.
ssl_ctx_st* make_context(const std::string& authorities, std::string* failure) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    if (failure) *failure = library_error("no TLS context");
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // A peer that drops the connection without a goodbye ends the stream; the protocols spoken
  // over it carry their own lengths, so nothing cut short passes as whole.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  const int loaded = authorities.empty()
                         ? SSL_CTX_set_default_verify_paths(ctx)
                         : SSL_CTX_load_verify_locations(ctx, authorities.c_str(), nullptr);
  if (loaded != 1) {
    if (failure) {
      *failure = authorities.empty() ? "cannot load the system's trusted certificates"
                                     : "cannot load trusted certificates from " + authorities;
    }
    ERR_clear_error();
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

}  // namespace

TlsStream::TlsStream(std::unique_ptr<TcpStream> tcp, ssl_ctx_st* ctx, ssl_st* ssl)
    : tcp_(std::move(tcp)), ctx_(ctx), ssl_(ssl) {}

TlsStream::~TlsStream() {
  close();
  SSL_free(ssl_);
  SSL_CTX_free(ctx_);
}

void TlsStream::close() {
  if (tcp_->fd() >= 0) {
    (void)SSL_shutdown(ssl_);  // one try: the socket is non-blocking and nobody waits for it
    ERR_clear_error();
    tcp_->close();
  }
}

Result<size_t> TlsStream::read_some(std::span<uint8_t> out) {
  if (out.empty()) return 0;
  if (tcp_->fd() < 0) return 0;
  // Decrypted bytes at hand do not extend the deadline either.
  if (deadline_passed(tcp_->deadline())) return fail(Error::Timeout);
  size_t got = 0;
  auto r = drive(ssl_, tcp_->fd(), tcp_->deadline(),
                 [&] { return SSL_read_ex(ssl_, out.data(), out.size(), &got); });
  if (!r) return r.error() == Error::EndOfStream ? Result<size_t>(0) : fail(r.error());
  return got;
}

Result<void> TlsStream::wait_readable(Deadline deadline) {
  if (tcp_->fd() < 0 || SSL_pending(ssl_) > 0) return {};
  return wait_fd(tcp_->fd(), POLLIN, deadline);
}

Result<void> TlsStream::write_all(std::span<const uint8_t> data) {
  if (tcp_->fd() < 0) return fail(Error::BrokenPipe);
  while (!data.empty()) {
    size_t sent = 0;
    auto r = drive(ssl_, tcp_->fd(), tcp_->deadline(),
                   [&] { return SSL_write_ex(ssl_, data.data(), data.size(), &sent); });
    if (!r) return fail(r.error() == Error::EndOfStream ? Error::BrokenPipe : r.error());
    data = data.subspan(sent);
  }
  return {};
}

Result<std::unique_ptr<TlsStream>> tls_connect(std::string_view host, uint16_t port,
                                               std::string_view ca_file, Deadline deadline,
                                               std::string* failure) {
  auto tcp = tcp_connect(host, port, deadline);
  if (!tcp) return fail(tcp.error());
  const int fd = (*tcp)->fd();
  // The session reads and writes the socket itself; it must never block past the deadline.
  if (const int flags = ::fcntl(fd, F_GETFL);
      flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return fail(error_from_errno(errno));
  }

  ssl_ctx_st* ctx = make_context(std::string(ca_file), failure);
  if (ctx == nullptr) return fail(Error::TlsHandshakeFailed);
  ssl_st* ssl = SSL_new(ctx);
  if (ssl == nullptr) {
    SSL_CTX_free(ctx);
    if (failure) *failure = library_error("no TLS session");
    return fail(Error::TlsHandshakeFailed);
  }
  // From here on the stream owns the socket, the session and the context.
  auto stream = std::make_unique<TlsStream>(std::move(*tcp), ctx, ssl);

  const std::string name(host);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  bool named = false;
  if (is_ip_address(name)) {
    named = X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    named = X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1 &&
            SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
  }
  if (!named || SSL_set_fd(ssl, fd) != 1) {
    if (failure) *failure = library_error("cannot name the peer " + name);
    return fail(Error::TlsHandshakeFailed);
  }

  auto done = drive(ssl, fd, deadline, [&] { return SSL_connect(ssl); });
  if (!done) {
    if (failure) {
      const long verified = SSL_get_verify_result(ssl);
      if (verified != X509_V_OK) {
        *failure =
            std::string("certificate verify failed: ") + X509_verify_cert_error_string(verified);
      } else if (done.error() == Error::Timeout) {
        *failure = "TLS handshake timed out";
      } else if (done.error() == Error::TlsHandshakeFailed) {
        *failure = "TLS handshake failed: " + library_error("refused by the peer");
      } else {
        *failure = "TLS handshake failed: " + std::string(error_name(done.error()));
      }
    }
    ERR_clear_error();
    return fail(done.error() == Error::Timeout ? Error::Timeout : Error::TlsHandshakeFailed);
  }
  return stream;
}

}  // namespace vmr
