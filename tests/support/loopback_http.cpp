/*
 * Makes one blocking request over a fresh socket and takes the reply apart only after the peer has
 * closed. Sending and reading both wait through wait_for against one shared deadline, and the
 * collected bytes are then split into status, headers and body. Failures are thrown as
 * std::runtime_error, and Fd closes the socket on each way out.
 */
#include "support/loopback_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace vmr::testing {
namespace {

// Owns a descriptor so that every throw or return closes it; copying is barred because two owners
// would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative time-out as "wait for ever"; a deadline already
// passed gives 0, a single check without waiting.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void wait_for(int fd, short events, Clock::time_point deadline, std::string_view what) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, remaining_ms(deadline));
    if (rc > 0) return;
    if (rc == 0) throw std::runtime_error("loopback http: time-out while " + std::string(what));
    // A signal only restarts the wait, and the time left is worked out again, so interruptions do
    // not stretch the deadline.
    if (errno != EINTR) throw std::runtime_error("loopback http: poll failed");
  }
}

// The body of a chunked reply; throws on a malformed one.
std::string dechunk(std::string_view raw) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t eol = raw.find("\r\n", pos);
    if (eol == std::string_view::npos) throw std::runtime_error("loopback http: bad chunk");
    // Chunk sizes are hexadecimal, and strtoul stops at the first other character, so an extension
    // is ignored: "1a;x" gives 26.
    size_t size = std::strtoul(std::string(raw.substr(pos, eol - pos)).c_str(), nullptr, 16);
    pos = eol + 2;
    if (size == 0) return out;
    if (pos + size > raw.size()) throw std::runtime_error("loopback http: short chunk");
    out.append(raw.substr(pos, size));
    // The 2 skips the line end after the chunk's data. In "5\r\nhello\r\n0\r\n" the data starts at
    // 3, and 3 + 5 + 2 = 10 is the next size line.
    pos += size + 2;
  }
}

}  // namespace

LoopbackHttpReply loopback_http(int port, std::string_view method, std::string_view path,
                                std::string_view body, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) throw std::runtime_error("loopback http: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("loopback http: cannot connect to port " + std::to_string(port));
  }

  std::string request = std::string(method) + " " + std::string(path) +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                        "Content-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  for (size_t sent = 0; sent < request.size();) {
    wait_for(fd.get(), POLLOUT, deadline, "sending");
    // MSG_NOSIGNAL makes a peer that has hung up an error return here; without it SIGPIPE would
    // end the test process.
    ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("loopback http: send failed");
    sent += static_cast<size_t>(n);
  }

  std::string raw;
  char buf[65536];
  for (;;) {
    wait_for(fd.get(), POLLIN, deadline, "reading");
    ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("loopback http: read failed");
    // The request asks for "Connection: close", so the end of the stream marks the end of the
    // reply.
    if (n == 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }

  size_t head_end = raw.find("\r\n\r\n");
  // Twelve characters are the least that hold a status: "HTTP/1.1 200" has its code at offset 9,
  // where atoi starts below.
  if (!raw.starts_with("HTTP/1.") || head_end == std::string::npos || raw.size() < 12) {
    throw std::runtime_error("loopback http: no reply from port " + std::to_string(port));
  }
  LoopbackHttpReply reply;
  reply.status = std::atoi(raw.c_str() + 9);
  std::string head = raw.substr(0, head_end);
  // Header names may come in any case; only this copy of the head is lowered, so the body keeps
  // its bytes.
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = std::string_view(raw).substr(head_end + 4);
  // Chunked framing is tested first, so it wins over a Content-Length. The leading line break
  // keeps the match at the start of a header line.
  if (head.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
    reply.body = dechunk(rest);
  } else if (size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
    // 17 is the length of the searched text, line break and colon included; strtoul skips the
    // space that follows.
    size_t length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    if (rest.size() < length) throw std::runtime_error("loopback http: short body");
    reply.body = std::string(rest.substr(0, length));
  } else {
    reply.body = std::string(rest);
  }
  return reply;
}

// Binding to port 0 lets the system choose a free port, which getsockname reads back. The socket
// never listens, and Fd closes it on return.
int closed_loopback_port() {
  Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("no loopback port to close");
  }
  return ntohs(addr.sin_port);
}

}  // namespace vmr::testing
