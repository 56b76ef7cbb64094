/*
 * Serves HTTP answers over plain blocking sockets. TcpListener::open yields the socket that owns
 * the port, and serve_connections takes clients from it one after another: it sets the time-outs,
 * reads the request line, asks the route for an answer and writes head and body. Trouble on one
 * connection closes that connection and leaves the loop running.
 */
#include "core/http_server.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/output.hpp"
#include "core/sanitize.hpp"

namespace vmr {

namespace {

constexpr size_t kMaxRequest = 4096;
constexpr int kBacklog = 128;

void set_io_timeouts(int fd, int timeout_ms) {
  // The milliseconds are split into whole seconds and microseconds: 1500 gives 1 s and 500 * 1000
  // = 500000 us. A value of 0 would switch the time-outs off, as the socket options read zero as
  // no limit.
  timeval tv{};
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = static_cast<suseconds_t>(timeout_ms % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Keeps sending until nothing is left, because send may take only part of the bytes. An empty
// range succeeds without a call.
Result<void> write_all(int fd, const uint8_t* data, size_t len) {
  while (len > 0) {
    // MSG_NOSIGNAL: a client that hung up must not end the server with SIGPIPE.
    ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // On a blocking socket these codes mean that the send time-out ran out.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return fail(Error::Timeout);
      return fail(error_from_errno(errno));
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

HttpAnswer http_ok_answer(std::string_view content_type, std::span<const uint8_t> body) {
  return {fmt::format("HTTP/1.1 200 OK\r\nContent-Type: {}\r\nContent-Length: {}\r\n"
                      "Connection: close\r\n\r\n",
                      content_type, body.size()),
          body};
}

Result<TcpListener> TcpListener::open(std::string_view address, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, std::string(address).c_str(), &addr.sin_addr) != 1) {
    return fail(Error::InvalidAddress);
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(error_from_errno(errno));
  // The listener takes the descriptor at once, so the failure return below closes it through the
  // destructor. The errno value is read before that destructor runs and could change it.
  TcpListener listener(fd);
  int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, kBacklog) != 0) {
    return fail(error_from_errno(errno));
  }
  return listener;
}

// The source is left at -1, which the destructor skips, so the descriptor is closed once.
TcpListener::TcpListener(TcpListener&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

uint16_t TcpListener::port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

std::optional<std::string> read_request_line(int fd) {
  char buf[kMaxRequest];
  ssize_t n;
  do {
    n = ::recv(fd, buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  // Zero means the peer closed without sending; a negative result includes the receive time-out.
  if (n <= 0) return std::nullopt;
  std::string_view got(buf, static_cast<size_t>(n));
  size_t end = got.find("\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  // Copied into a string because the view points into the local buffer.
  return std::string(got.substr(0, end));
}

Result<void> write_http_answer(int fd, const HttpAnswer& answer) {
  auto head =
      write_all(fd, reinterpret_cast<const uint8_t*>(answer.head.data()), answer.head.size());
  if (!head) return head;
  return write_all(fd, answer.body.data(), answer.body.size());
}

void serve_connections(const TcpListener& listener, const ServeOptions& options,
                       const HttpRoute& route) {
  size_t served = 0;
  while (options.max_connections == 0 || served < options.max_connections) {
    int conn = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR) continue;
      eprint("Accept error: error.{}\n", error_name(error_from_errno(errno)));
      continue;
    }
    // Counts accepted connections, so a failed accept uses up none of the limit, while a client
    // that sends no usable request does.
    ++served;
    set_io_timeouts(conn, options.io_timeout_ms);
    if (auto line = read_request_line(conn)) {
      // Request lines come from anyone on the network: control bytes never reach the terminal.
      eprint("{}\n", sanitize_outside_text(*line));
      // A failed write only ends this connection.
      (void)write_http_answer(conn, route(*line));
      ::shutdown(conn, SHUT_WR);
    }
    ::close(conn);
  }
}

}  // namespace vmr
