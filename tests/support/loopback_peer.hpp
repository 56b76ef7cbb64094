// A misbehaving HTTP peer on 127.0.0.1 for transport tests, served from a thread of the test
// process: it echoes requests, or accepts and never answers, or answers one byte at a time, or
// never even accepts. Held connections are closed after `hold_ms`, so a client without a time-out
// fails its test by taking too long instead of hanging it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vmr::testing {

enum class PeerMode {
  Echo,      // answers 200 with the request target, a newline and the request body
  Silent,    // accepts and reads, never writes
  Drip,      // sends a status line and headers promising a long body, then a byte every 100 ms
  NoAccept,  // listens with a full accept queue: a new connection never completes
};

class LoopbackPeer {
 public:
  // Listens on `port`, or on a free port when it is 0. Throws std::runtime_error when it cannot
  // (the port is taken).
  explicit LoopbackPeer(PeerMode mode, int hold_ms = 20000, uint16_t port = 0);
  // Closes every connection and stops the thread.
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path_and_query`.
  std::string url(std::string_view path_and_query = "/") const;
  // The raw requests the peer has read in full (Echo only).
  std::vector<std::string> requests() const;
  int connections() const { return connections_.load(); }

 private:
  void serve();

  PeerMode mode_;
  int hold_ms_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::vector<int> fillers_;  // NoAccept: connections that fill the accept queue
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace vmr::testing
