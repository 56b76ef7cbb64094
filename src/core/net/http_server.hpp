// A minimal HTTP/1.1 server for handing out a few fixed files: one listening IPv4 socket, one
// request per connection, answered and closed. Connections are served side by side, each on its
// own thread, so a client that sends nothing or reads slowly holds only its own connection; its
// read and write time-outs drop it in the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vmr {

// Connections served at the same time. Past it the server stops accepting until one ends; new
// clients wait in the listen backlog meanwhile.
inline constexpr size_t kMaxConcurrentConnections = 64;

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
  // Longest wait for a client's whole request line, and for each write making progress, in
  // milliseconds; counted per connection.
  int io_timeout_ms = 5000;
  // Stop after this many accepted connections (and their answers); 0 serves forever.
  size_t max_connections = 0;
  // Connections served at the same time (1 serves them one after the other).
  size_t max_concurrent = kMaxConcurrentConnections;
};

// Maps a request line (the text before the first line end, without it) to its answer. Called
// from several threads at once.
using HttpRoute = std::function<HttpAnswer(std::string_view request_line)>;

// The accept loop: accepts connections and serves each on a worker thread, at most
// `max_concurrent` at a time: reads the request line, prints it on standard error (control bytes
// replaced; one line per request), writes the route's answer and closes the connection. A
// request that is empty, not complete within the time-out or holds no line end in its first
// 4,096 bytes is closed without an answer. An accept failure prints "Accept error: error." + its
// name and the loop goes on. Returns only when `max_connections` is reached and every accepted
// connection is done.
void serve_connections(const TcpListener& listener, const ServeOptions& options,
                       const HttpRoute& route);

// Reads from a connected socket until the first line end (LF, or CR LF) arrives, at most 4,096
// bytes, for at most `timeout_ms` in all, and returns the text before it (without the CR).
// Nothing when the peer sent nothing, ended or failed first, the time ran out, or no line end
// came within the 4,096 bytes.
std::optional<std::string> read_request_line(int fd, int timeout_ms);

// Writes the whole answer: head, then body. Errors: the write's failure (Timeout when the peer
// stopped reading for longer than the socket's send time-out).
Result<void> write_http_answer(int fd, const HttpAnswer& answer);

}  // namespace vmr
