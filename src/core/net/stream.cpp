#include "core/net/stream.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/little_endian.hpp"

namespace vmr {

Result<size_t> StreamReader::read_some(std::span<uint8_t> out) {
  if (out.empty()) return 0;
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
    if (*got == 0) return fail(Error::EndOfStream);
    done += *got;
  }
  return {};
}

Result<void> StreamWriter::write(std::span<const uint8_t> data) {
  while (!data.empty()) {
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
  length_ = 0;
  return r;
}

TcpStream::~TcpStream() { close(); }

void TcpStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<size_t> TcpStream::read_some(std::span<uint8_t> out) {
  if (fd_ < 0) return 0;  // a closed stream reads as ended
  for (;;) {
    ssize_t got = ::recv(fd_, out.data(), out.size(), 0);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return fail(error_from_errno(errno));
  }
}

Result<void> TcpStream::write_all(std::span<const uint8_t> data) {
  if (fd_ < 0) return fail(Error::BrokenPipe);
  while (!data.empty()) {
    ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return fail(error_from_errno(errno));
    }
    data = data.subspan(static_cast<size_t>(sent));
  }
  return {};
}

Result<std::unique_ptr<TcpStream>> tcp_connect(std::string_view host, uint16_t port) {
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
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(list, &::freeaddrinfo);

  Error last = Error::UnknownHostName;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last = error_from_errno(errno);
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      // Frames are small and written whole; waiting to coalesce them only adds latency.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return std::make_unique<TcpStream>(fd);
    }
    last = error_from_errno(errno);
    ::close(fd);
  }
  return fail(last);
}

}  // namespace vmr
