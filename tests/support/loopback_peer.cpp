#include "support/loopback_peer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace vmr::testing {
namespace {

using Clock = std::chrono::steady_clock;

// One accepted connection. `in` gathers its bytes until a request is whole, `answered` keeps it
// from being handled twice, and `closed` marks it for removal at the end of the round.
struct Conn {
  int fd;
  Clock::time_point opened;
  std::string in;
  bool answered = false;
  Clock::time_point next_drip;
  bool closed = false;
};

// The whole request when `in` holds its headers and Content-Length bytes of body.
bool request_complete(const std::string& in, size_t& header_end, size_t& body_len) {
  header_end = in.find("\r\n\r\n");
  if (header_end == std::string::npos) return false;
  body_len = 0;
  std::string lower;
  for (size_t i = 0; i < header_end; ++i) lower += static_cast<char>(std::tolower(in[i]));
  if (size_t p = lower.find("content-length:"); p != std::string::npos) {
    // 15 is the length of "content-length:"; stoul skips the space after it. Without the header
    // the body length stays 0.
    body_len = std::stoul(lower.substr(p + 15));
  }
  return in.size() >= header_end + 4 + body_len;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    // A client that has gone away is no error for the peer, so the rest of the text is dropped.
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

LoopbackPeer::LoopbackPeer(PeerMode mode, int hold_ms, uint16_t port)
    : mode_(mode), hold_ms_(hold_ms) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  // A given port is taken again at once after an earlier holder's connections.
  const int on = 1;
  if (port != 0) ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, mode == PeerMode::NoAccept ? 0 : 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    // The destructor does not run for a constructor that throws, so the listener is closed by hand
    // first.
    throw std::runtime_error("listen failed");
  }
  port_ = ntohs(addr.sin_port);
  if (mode == PeerMode::NoAccept) {
    // With a backlog of 0 one completed connection fills the queue; the kernel then drops every
    // further SYN, so a client's connect waits until its own time-out.
    for (int i = 0; i < 2; ++i) {
      // Non-blocking, because a connect that the full queue leaves unanswered would otherwise hang
      // the constructor.
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(fd);
    }
    ::usleep(100'000);
    return;
  }
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Started last, since serve() uses the listener and the stop pipe at once.
  thread_ = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer() {
  if (thread_.joinable()) {
    // The byte makes the pipe readable, which wakes the poll in serve() and ends its loop.
    char b = 0;
    (void)!::write(stop_pipe_[1], &b, 1);
    thread_.join();
  }
  for (int fd : fillers_) ::close(fd);
  for (int fd : stop_pipe_) {
    if (fd >= 0) ::close(fd);
  }
  ::close(listen_fd_);
}

std::string LoopbackPeer::url(std::string_view path_and_query) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path_and_query);
}

std::vector<std::string> LoopbackPeer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void LoopbackPeer::serve() {
  std::vector<Conn> conns;
  while (true) {
    // Rebuilt every round: stop pipe at 0, listener at 1, connections from 2. The poll below waits
    // at most 20 ms, so hold limits and drips are served even when nothing arrives.
    std::vector<pollfd> fds = {{stop_pipe_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const Conn& c : conns) fds.push_back({c.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 20);
    if (fds[0].revents != 0) break;
    if (fds[1].revents != 0) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        ++connections_;
        conns.push_back({fd, Clock::now(), {}, false, Clock::now()});
      }
    }
    const auto now = Clock::now();
    // fds[2 + i] belongs to conns[i] as they were before this round's accept.
    for (size_t i = 0; i < conns.size(); ++i) {
      Conn& c = conns[i];
      bool close_it = now - c.opened > std::chrono::milliseconds(hold_ms_);
      // A connection accepted in this round has no entry yet and is read in the next: with one
      // older connection fds has 3 entries, and the new index 1 + 2 = 3 falls outside.
      if (!close_it && i + 2 < fds.size() && fds[i + 2].revents != 0) {
        char buf[65536];
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0) {
          close_it = true;
        } else {
          c.in.append(buf, static_cast<size_t>(n));
        }
      }
      size_t header_end = 0, body_len = 0;
      if (!close_it && !c.answered && request_complete(c.in, header_end, body_len)) {
        // Set in every mode; one that is neither Echo nor Drip sends nothing and leaves the client
        // waiting until the hold time ends or it hangs up.
        c.answered = true;
        if (mode_ == PeerMode::Echo) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(c.in);
          }
          // The request target lies between the first two spaces: "POST /a?b HTTP/1.1" with body
          // "x" is answered with "/a?b", a line break and "x".
          size_t sp1 = c.in.find(' ');
          size_t sp2 = c.in.find(' ', sp1 + 1);
          std::string reply =
              c.in.substr(sp1 + 1, sp2 - sp1 - 1) + "\n" + c.in.substr(header_end + 4, body_len);
          write_all(c.fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                              std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" +
                              reply);
          close_it = true;
        } else if (mode_ == PeerMode::Drip) {
          // The promised length is far more than one byte per 100 ms delivers: it would take
          // 100,000 seconds, so the reply stays unfinished unless the hold time is longer.
          write_all(c.fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
          c.next_drip = now;
        }
      }
      if (!close_it && c.answered && mode_ == PeerMode::Drip && now >= c.next_drip) {
        write_all(c.fd, "x");
        c.next_drip = now + std::chrono::milliseconds(100);
      }
      if (close_it) {
        ::close(c.fd);
        c.closed = true;
      }
    }
    // Removed only after the loop, because erasing inside it would shift conns against fds.
    std::erase_if(conns, [](const Conn& c) { return c.closed; });
  }
  // Connections still open when the stop byte arrives are closed here.
  for (const Conn& c : conns) ::close(c.fd);
}

}  // namespace vmr::testing
