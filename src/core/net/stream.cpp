/*
 * Opens TCP connections and moves bytes over them, with one optional deadline bounding the connect
 * and, until it is replaced, the reads and writes that follow. tcp_connect resolves a host, tries
 * its addresses in turn and hands the first connected socket to a TcpStream, which owns it from
 * then on. Waits for readiness go through wait_fd, which also notices a thread's stop request and
 * reports it as Timeout. StreamReader and StreamWriter add buffering over any ByteStream, so
 * written bytes need a final flush() to reach the peer.
 */
#include "core/net/stream.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/little_endian.hpp"
#include "core/thread_stop.hpp"

namespace vmr {
namespace {

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// Connects one socket by `deadline`; the socket is blocking again afterwards.
Result<void> connect_by(int fd, const sockaddr* addr, socklen_t len, Deadline deadline) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return fail(error_from_errno(errno));
  }
  if (::connect(fd, addr, len) != 0) {
    // EINTR does not cancel a connect: the kernel carries on with it, so it is waited for like
    // EINPROGRESS instead of being called again.
    if (errno != EINPROGRESS && errno != EINTR) return fail(error_from_errno(errno));
    if (auto ready = wait_fd(fd, POLLOUT, deadline); !ready) return ready;
    // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for connected, else
    // the errno of the failure.
    int err = 0;
    socklen_t err_len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) err = errno;
    if (err != 0) return fail(error_from_errno(err));
  }
  if (::fcntl(fd, F_SETFL, flags) < 0) return fail(error_from_errno(errno));
  return {};
}

}  // namespace

Deadline deadline_after_ms(uint64_t ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

bool deadline_passed(Deadline deadline) {
  return deadline && std::chrono::steady_clock::now() >= *deadline;
}

Result<void> wait_fd(int fd, short events, Deadline deadline) {
  // A thread that may be told to stop looks at its stop between short polls.
  const bool stoppable = ThreadStopScope::active();
  for (;;) {
    if (stoppable && ThreadStopScope::requested()) return fail(Error::Timeout);
    int timeout = stoppable ? static_cast<int>(kThreadStopSliceMs) : -1;
    if (deadline) {
      // Rounding up keeps the last fraction of a millisecond: 0.4 ms left polls for 1 ms, where
      // truncation would give 0 and a Timeout too early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return fail(Error::Timeout);
      // The cap keeps the count within an int. With 90 s left and no stop scope, poll runs for up
      // to 60 s, then the loop computes the remaining 30 s.
      timeout = static_cast<int>(std::min<int64_t>(left.count(), stoppable ? timeout : 60'000));
    }
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, timeout);
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) return fail(error_from_errno(errno));
    // A time-out or a signal: look at the deadline again.
  }
}

Result<size_t> StreamReader::read_some(std::span<uint8_t> out) {
  if (out.empty()) return 0;
  // Refills only when empty, and then asks for a whole buffer. If 2 bytes are wanted and 100
  // arrive, start_ becomes 2 and the other 98 serve later calls without touching the stream.
  if (start_ == end_) {
    auto got = stream_->read_some(buffer_);
    if (!got) return fail(got.error());
    start_ = 0;
    end_ = *got;
    if (end_ == 0) return 0;
  }
  size_t n = std::min(out.size(), end_ - start_);
  std::memcpy(out.data(), buffer_.data() + start_, n);
  start_ += n;
  return n;
}

Result<void> StreamReader::read_exact(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    auto got = read_some(out.subspan(done));
    if (!got) return fail(got.error());
    // Bytes copied before the end or an error are already consumed, so the caller cannot retry the
    // same read.
    if (*got == 0) return fail(Error::EndOfStream);
    done += *got;
  }
  return {};
}

Result<void> StreamWriter::write(std::span<const uint8_t> data) {
  while (!data.empty()) {
    // A full buffer is flushed only when more data follows. Writing 10000 bytes into an empty
    // writer sends 8192 and keeps 1808; writing exactly 8192 sends nothing yet.
    if (length_ == buffer_.size()) {
      if (auto r = flush(); !r) return r;
    }
    size_t n = std::min(data.size(), buffer_.size() - length_);
    std::memcpy(buffer_.data() + length_, data.data(), n);
    length_ += n;
    data = data.subspan(n);
  }
  return {};
}

Result<void> StreamWriter::write(std::string_view text) { return write(text_bytes(text)); }

Result<void> StreamWriter::flush() {
  if (length_ == 0) return {};
  auto r = stream_->write_all(std::span(buffer_.data(), length_));
  // Reset even on failure: write_all does not tell how much went out, and sending the buffer again
  // could repeat bytes.
  length_ = 0;
  return r;
}

TcpStream::~TcpStream() { close(); }

void TcpStream::close() {
  if (fd_ >= 0) ::close(fd_);
  // The -1 makes a second close, such as the destructor's, do nothing; the system may have given
  // the old number to another file by then.
  fd_ = -1;
}

Result<void> TcpStream::wait_readable(Deadline deadline) {
  if (fd_ < 0) return {};  // a closed stream reads as ended at once
  return wait_fd(fd_, POLLIN, deadline);
}

// With a deadline the socket is asked without blocking, and waited on only when it has nothing.
Result<size_t> TcpStream::read_some(std::span<uint8_t> out) {
  if (fd_ < 0) return 0;  // a closed stream reads as ended
  if (deadline_passed(deadline_)) return fail(Error::Timeout);
  // MSG_DONTWAIT affects this one call, so the socket itself can stay blocking for streams without
  // a deadline.
  const int flags = deadline_ ? MSG_DONTWAIT : 0;
  for (;;) {
    ssize_t got = ::recv(fd_, out.data(), out.size(), flags);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    if (!deadline_ || !would_block(errno)) return fail(error_from_errno(errno));
    if (auto ready = wait_fd(fd_, POLLIN, deadline_); !ready) return fail(ready.error());
  }
}

Result<void> TcpStream::write_all(std::span<const uint8_t> data) {
  if (fd_ < 0) return fail(Error::BrokenPipe);
  const int flags = MSG_NOSIGNAL | (deadline_ ? MSG_DONTWAIT : 0);
  while (!data.empty()) {
    ssize_t sent = ::send(fd_, data.data(), data.size(), flags);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (!deadline_ || !would_block(errno)) return fail(error_from_errno(errno));
      if (auto ready = wait_fd(fd_, POLLOUT, deadline_); !ready) return ready;
      continue;
    }
    // send may take only part of the data; the loop goes on with the rest.
    data = data.subspan(static_cast<size_t>(sent));
  }
  return {};
}

bool is_ipv6_address(std::string_view text) {
  in6_addr address{};
  // inet_pton needs a terminated string, which a string_view does not promise, hence the copy.
  return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

Result<std::unique_ptr<TcpStream>> tcp_connect(std::string_view host, uint16_t port,
                                               Deadline deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  std::string host_text(host);
  std::string port_text = std::to_string(port);
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &list);
  if (rc != 0) {
    switch (rc) {
      case EAI_AGAIN:
        return fail(Error::TemporaryNameServerFailure);
      case EAI_MEMORY:
        return fail(Error::SystemResources);
      case EAI_SYSTEM:
        return fail(error_from_errno(errno));
      default:
        return fail(Error::UnknownHostName);
    }
  }
  // Frees the address list on every return below, after the lookup is known to have filled it.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(list, &::freeaddrinfo);

  Error last = Error::UnknownHostName;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last = error_from_errno(errno);
      continue;
    }
    // All addresses share the one deadline, so a slow first address leaves less time for the next.
    auto connected = connect_by(fd, a->ai_addr, a->ai_addrlen, deadline);
    if (connected) {
      // Frames are small and written whole; waiting to coalesce them only adds latency.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return std::make_unique<TcpStream>(fd, deadline);
    }
    last = connected.error();
    ::close(fd);
    if (last == Error::Timeout) break;  // no time is left for the next address
  }
  return fail(last);
}

}  // namespace vmr
