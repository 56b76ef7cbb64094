// Byte streams for the network clients: an interface that a plain TCP connection and a TLS
// session over one both implement, and the buffered reader and writer that the WebSocket frame
// routines work on. Code that speaks a protocol over a stream takes a StreamReader/StreamWriter,
// so it runs unchanged over either kind of connection.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.hpp"

namespace vmr {

// The moment by which a network step must be done (on the monotonic clock); none waits as long
// as it takes.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// A deadline `ms` milliseconds from now.
Deadline deadline_after_ms(uint64_t ms);

// Whether `deadline` is set and has passed.
bool deadline_passed(Deadline deadline);

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT) or has an error or hang-up pending,
// which the next read or write then reports. Timeout once `deadline` has passed, and, on a thread
// with a stop scope (core/thread_stop.hpp), within kThreadStopSliceMs of its stop, as if the
// deadline had come: every connect, read and write of a network client waits here. A caller that
// keeps bytes of its own (a buffered reader, a TLS session) must use those before waiting.
Result<void> wait_fd(int fd, short events, Deadline deadline);

// A connected, blocking, bidirectional byte stream.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads at least one byte into `out` (which is not empty) and returns the count; 0 means the
  // peer ended the stream.
  virtual Result<size_t> read_some(std::span<uint8_t> out) = 0;
  // Writes every byte of `data` or fails.
  virtual Result<void> write_all(std::span<const uint8_t> data) = 0;
  // Ends the connection; later reads and writes fail. Safe to call more than once.
  virtual void close() = 0;
  // Waits until a read would not have to wait for the peer (bytes at hand, or the connection
  // readable, ended or failed); Timeout once `deadline` passes. For a reader that must look at a
  // stop flag between waits. A stream that never waits (one in memory) is always ready.
  virtual Result<void> wait_readable(Deadline deadline) {
    (void)deadline;
    return {};
  }
  // Replaces the deadline that later reads and writes keep (none: they wait as long as it takes),
  // so that a connection opened by a deadline can then stay open. A stream without one ignores it.
  virtual void set_deadline(Deadline deadline) { (void)deadline; }
};

// A buffered reader over a stream. Bytes received beyond what a caller asked for stay in the
// buffer for the next read. `stream` must outlive the reader.
class StreamReader {
 public:
  static constexpr size_t kCapacity = 8192;

  explicit StreamReader(ByteStream& stream) : stream_(&stream) {}

  // Copies up to out.size() bytes, reading the stream only when the buffer is empty; 0 at the
  // end of the stream.
  Result<size_t> read_some(std::span<uint8_t> out);
  // Fills `out` completely; EndOfStream when the stream ends first.
  Result<void> read_exact(std::span<uint8_t> out);
  // Bytes received but not yet consumed (a caller that waits for the socket to become readable
  // must look here first).
  size_t buffered() const { return end_ - start_; }

 private:
  ByteStream* stream_;
  std::array<uint8_t, kCapacity> buffer_{};
  size_t start_ = 0;
  size_t end_ = 0;
};

// A buffered writer over a stream. Nothing reaches the stream before the buffer is full or
// flush() is called. `stream` must outlive the writer.
class StreamWriter {
 public:
  static constexpr size_t kCapacity = 8192;

  explicit StreamWriter(ByteStream& stream) : stream_(&stream) {}

  Result<void> write(std::span<const uint8_t> data);
  Result<void> write(std::string_view text);
  // Sends whatever is buffered. On failure the buffered bytes are dropped.
  Result<void> flush();

 private:
  ByteStream* stream_;
  std::array<uint8_t, kCapacity> buffer_{};
  size_t length_ = 0;
};

// A TCP connection. Writes never raise SIGPIPE; a peer that is gone gives BrokenPipe or
// ConnectionResetByPeer instead. With a deadline, every read once it has passed fails with
// Timeout, bytes at hand or not, so that a peer that never stops sending cannot hold a reader past
// it; a write that would still have to wait when it passes fails with Timeout.
class TcpStream final : public ByteStream {
 public:
  explicit TcpStream(int fd, Deadline deadline = std::nullopt) : fd_(fd), deadline_(deadline) {}
  ~TcpStream() override;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  Result<size_t> read_some(std::span<uint8_t> out) override;
  Result<void> write_all(std::span<const uint8_t> data) override;
  void close() override;
  Result<void> wait_readable(Deadline deadline) override;
  void set_deadline(Deadline deadline) override { deadline_ = deadline; }
  // The socket, for callers that wait for readability; -1 once closed.
  int fd() const { return fd_; }
  Deadline deadline() const { return deadline_; }

 private:
  int fd_;
  Deadline deadline_;
};

// Whether `text` is an IPv6 address (without brackets), as the resolver reads one.
bool is_ipv6_address(std::string_view text);

// Resolves `host` and connects to the first of its addresses that accepts, by `deadline` (the
// name lookup itself is not bounded); the stream keeps the deadline for its reads and writes.
// Errors: UnknownHostName or TemporaryNameServerFailure from the lookup; Timeout once the deadline
// passes; the last connect failure (ConnectionRefused, NetworkUnreachable, ...) when no address
// accepts.
Result<std::unique_ptr<TcpStream>> tcp_connect(std::string_view host, uint16_t port,
                                               Deadline deadline = std::nullopt);

}  // namespace vmr
