#include "core/net/http_server.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/output.hpp"
#include "core/sanitize.hpp"

namespace vmr {

namespace {

constexpr size_t kMaxRequest = 4096;
constexpr int kBacklog = 128;

using Clock = std::chrono::steady_clock;

// Waits until `fd` has bytes (or its end) to read; false when `deadline` passes first or the wait
// fails.
bool readable_before(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

void set_io_timeouts(int fd, int timeout_ms) {
  timeval tv{};
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = static_cast<suseconds_t>(timeout_ms % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Result<void> send_all(int fd, const uint8_t* data, size_t len) {
  while (len > 0) {
    // MSG_NOSIGNAL: a client that hung up must not end the server with SIGPIPE.
    ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return fail(Error::Timeout);
      return fail(error_from_errno(errno));
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return {};
}

// Reads and discards what the client still sends, until it hangs up or the time is up. Closing a
// socket with unread bytes resets the connection, and the reset can destroy the answer before
// the client has read it.
void drain_before_close(int fd, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[kMaxRequest];
  while (readable_before(fd, deadline)) {
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return;
  }
}

// One connection from accept to close.
void serve_one(int conn, int timeout_ms, const HttpRoute& route) {
  set_io_timeouts(conn, timeout_ms);
  if (auto line = read_request_line(conn, timeout_ms)) {
    // Request lines come from anyone on the network: control bytes never reach the terminal.
    eprint("{}\n", sanitize_outside_line(*line));
    // A failed write only ends this connection.
    if (write_http_answer(conn, route(*line))) {
      ::shutdown(conn, SHUT_WR);
      drain_before_close(conn, timeout_ms);
    }
  }
  ::close(conn);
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
  TcpListener listener(fd);
  int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, kBacklog) != 0) {
    return fail(error_from_errno(errno));
  }
  return listener;
}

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

std::optional<std::string> read_request_line(int fd, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[kMaxRequest];
  size_t got = 0;
  while (got < sizeof buf && readable_before(fd, deadline)) {
    ssize_t n = ::recv(fd, buf + got, sizeof buf - got, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return std::nullopt;
    // Only the new bytes can hold the first line end.
    const size_t lf = std::string_view(buf + got, static_cast<size_t>(n)).find('\n');
    if (lf != std::string_view::npos) {
      std::string_view line(buf, got + lf);
      if (line.ends_with('\r')) line.remove_suffix(1);
      return std::string(line);
    }
    got += static_cast<size_t>(n);
  }
  return std::nullopt;
}

Result<void> write_http_answer(int fd, const HttpAnswer& answer) {
  auto head =
      send_all(fd, reinterpret_cast<const uint8_t*>(answer.head.data()), answer.head.size());
  if (!head) return head;
  return send_all(fd, answer.body.data(), answer.body.size());
}

void serve_connections(const TcpListener& listener, const ServeOptions& options,
                       const HttpRoute& route) {
  const size_t cap = std::max<size_t>(options.max_concurrent, 1);
  // Accepted connections wait in `pending` for a free worker; `busy` counts the pending and the
  // ones being served, and accepting pauses while it is at the cap. A worker is started only
  // when every existing one is occupied, so an idle server holds no threads.
  struct Shared {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable slot;
    std::deque<int> pending;
    size_t busy = 0;
    bool done = false;
  } shared;
  auto worker = [&shared, &options, &route] {
    for (;;) {
      int conn;
      {
        std::unique_lock lock(shared.mutex);
        shared.work.wait(lock, [&] { return !shared.pending.empty() || shared.done; });
        if (shared.pending.empty()) return;
        conn = shared.pending.front();
        shared.pending.pop_front();
      }
      serve_one(conn, options.io_timeout_ms, route);
      {
        std::lock_guard lock(shared.mutex);
        --shared.busy;
      }
      shared.slot.notify_one();
    }
  };
  // Declared after `shared`: joined (at the end below) before it goes.
  std::vector<std::jthread> workers;

  size_t accepted = 0;
  while (options.max_connections == 0 || accepted < options.max_connections) {
    {
      std::unique_lock lock(shared.mutex);
      shared.slot.wait(lock, [&] { return shared.busy < cap; });
    }
    int conn = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR) continue;
      eprint("Accept error: error.{}\n", error_name(error_from_errno(errno)));
      continue;
    }
    ++accepted;
    bool need_worker;
    {
      std::lock_guard lock(shared.mutex);
      shared.pending.push_back(conn);
      ++shared.busy;
      need_worker = workers.size() < shared.busy;
    }
    shared.work.notify_one();
    if (need_worker) {
      try {
        workers.emplace_back(worker);
      } catch (const std::system_error&) {
        // No thread to be had: a running worker takes it once free; with none, serve it here.
        if (workers.empty()) {
          {
            std::lock_guard lock(shared.mutex);
            conn = shared.pending.back();
            shared.pending.pop_back();
          }
          serve_one(conn, options.io_timeout_ms, route);
          std::lock_guard lock(shared.mutex);
          --shared.busy;
        }
      }
    }
  }
  {
    std::lock_guard lock(shared.mutex);
    shared.done = true;
  }
  shared.work.notify_all();
  workers.clear();
}

}  // namespace vmr
