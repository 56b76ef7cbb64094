// A minimal HTTP/1.1 server for handing out a few fixed files: one listening IPv4 socket, one
// connection at a time, one request per connection, answered and closed. Every connection has
// read and write time-outs, so a client that sends nothing (or stops reading) is dropped and
// cannot hold up the clients behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vmr {

// One answer: the response head (status line and headers, ending in an empty line) and the body,
// which is only viewed and must outlive the write.
struct HttpAnswer {
  std::string head;
  std::span<const uint8_t> body;
};

// "HTTP/1.1 200 OK" with the given content type and the body's length, "Connection: close".
HttpAnswer http_ok_answer(std::string_view content_type, std::span<const uint8_t> body);

// A listening IPv4 TCP socket with address reuse and a backlog of 128; closed when destroyed.
class TcpListener {
 public:
  // Binds `address` (dotted IPv4 text) and `port`. Errors: InvalidAddress for text that is no
  // IPv4 address, AddressInUse when the port is taken, else the socket call's failure.
  static Result<TcpListener> open(std::string_view address, uint16_t port);

  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  ~TcpListener();

  int fd() const { return fd_; }
  // The bound port (the chosen one when 0 was asked).
  uint16_t port() const;

 private:
  explicit TcpListener(int fd) : fd_(fd) {}
  int fd_ = -1;
};

struct ServeOptions {
  // Longest wait for a client's request, and for each write making progress, in milliseconds.
  int io_timeout_ms = 5000;
  // Stop after this many accepted connections; 0 serves forever.
  size_t max_connections = 0;
};

// Maps a request line (the text before the first CR LF, without it) to its answer.
using HttpRoute = std::function<HttpAnswer(std::string_view request_line)>;

// The accept loop: accepts one connection at a time, reads the request once (at most 4,096
// bytes), prints its request line on standard error (control bytes replaced), writes the route's
// answer and closes the connection. A request that is empty, unfinished within the time-out or
// holds no CR LF is closed without an answer. An accept failure prints "Accept error: error." +
// its name and the loop goes on. Returns only when `max_connections` is reached.
void serve_connections(const TcpListener& listener, const ServeOptions& options,
                       const HttpRoute& route);

// Reads once from a connected socket, at most 4,096 bytes, and returns the request line; nothing
// when the read failed, timed out, was empty or held no CR LF.
std::optional<std::string> read_request_line(int fd);

// Writes the whole answer: head, then body. Errors: the write's failure (Timeout when the peer
// stopped reading for longer than the socket's send time-out).
Result<void> write_http_answer(int fd, const HttpAnswer& answer);

}  // namespace vmr
