// A helper server process that lives as long as a test needs it (a local node, a WebSocket
// server, ...). The child is started from an argument vector (no shell); it is ready when it has
// printed its first line on standard output or, when a ready file is named, once that file holds
// a line. Its standard input is a pipe that stays open while this object lives, so a child that
// exits at the end of its input also goes away when the test process dies. Standard error is
// shared with the test, so the child's complaints show up in the test log.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vmr::testing {

struct ChildServerOptions {
  std::vector<std::string> argv;  // program (found on PATH) and its arguments
  // When set, readiness is this file holding a complete line; otherwise the first line on stdout.
  std::optional<std::string> ready_file;
  int ready_timeout_ms = 30000;
};

class ChildServer {
 public:
  // Starts the child and waits until it is ready. Throws std::runtime_error (with what the child
  // printed) when it cannot start, exits first or is not ready in time.
  explicit ChildServer(ChildServerOptions options);
  // Sends SIGTERM, waits briefly, then SIGKILL, and reaps the child.
  ~ChildServer();
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;

  // The ready line without its newline (from stdout or the ready file).
  const std::string& ready_line() const { return ready_line_; }
  // The last whitespace-separated word of the ready line read as a port ("listening 4567").
  int port() const;
  pid_t pid() const { return pid_; }
  // Everything the child has printed on standard output so far.
  std::string output() const;

 private:
  struct Drain;
  void stop();
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::string ready_line_;
  std::unique_ptr<Drain> drain_;
};

// {"node", <repository>/tests/localnet/<script>, args...}
std::vector<std::string> node_script_argv(const std::string& script,
                                          const std::vector<std::string>& args = {});

}  // namespace vmr::testing
