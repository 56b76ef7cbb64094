/*
 * Spawns a child with piped standard input and output, waits for its ready line and shuts it down
 * again. A Drain thread collects the output under a mutex and signals a condition variable; the
 * constructor waits on that variable, and output() reads the same text. stop() ends the child
 * before it destroys the Drain, and serves both the destructor and a child that never became
 * ready.
 */
#include "support/child_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vmr::testing {

// Reads the child's standard output for as long as it runs, so that it never blocks on a full
// pipe, and keeps what it read.
struct ChildServer::Drain {
  int fd;
  std::atomic<bool> stop{false};
  mutable std::mutex mu;
  std::condition_variable changed;
  std::string text;
  bool ended = false;
  // Declared last so that the other members are initialised before run() uses them.
  std::thread thread;

  explicit Drain(int read_fd) : fd(read_fd), thread([this] { run(); }) {}
  ~Drain() {
    // run() sees the flag after at most one 100 ms poll timeout; fd is closed only after the join,
    // so the thread never polls a closed descriptor.
    stop = true;
    thread.join();
    ::close(fd);
  }

  void run() {
    char buf[4096];
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, 100);
      if (r <= 0) continue;
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      std::lock_guard lock(mu);
      if (got <= 0) {
        ended = true;
        changed.notify_all();
        return;
      }
      text.append(buf, static_cast<size_t>(got));
      changed.notify_all();
    }
  }
};

namespace {

// Requires the newline, so a half-written "listening 45" is not taken for a ready line.
std::optional<std::string> first_line(const std::string& text) {
  size_t nl = text.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  return text.substr(0, nl);
}

std::optional<std::string> file_line(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return first_line(ss.str());
}

}  // namespace

ChildServer::ChildServer(ChildServerOptions options) {
  if (options.argv.empty()) throw std::runtime_error("ChildServer: empty argv");
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps the parent's ends out of the child, which would never see the end of its
  // input if it held the write end itself. The dup2 copies below lack the flag and survive the
  // exec.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("ChildServer: pipe failed");
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    throw std::runtime_error("ChildServer: pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (auto& a : options.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  // posix_spawnp returns the error number, so rc and not errno goes to strerror.
  int rc = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    pid_ = -1;
    throw std::runtime_error("ChildServer: cannot start " + options.argv[0] + ": " +
                             std::strerror(rc));
  }
  stdin_fd_ = in_pipe[1];
  drain_ = std::make_unique<Drain>(out_pipe[0]);

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.ready_timeout_ms);
  std::optional<std::string> line;
  bool ended = false;
  {
    std::unique_lock lock(drain_->mu);
    while (!line && !ended && std::chrono::steady_clock::now() < deadline) {
      if (options.ready_file) {
        // The file is read without the lock so that the drain thread can keep storing output
        // meanwhile.
        lock.unlock();
        line = file_line(*options.ready_file);
        lock.lock();
        if (line) break;
        // The file has no change notice here; look again shortly or when the child prints.
        drain_->changed.wait_for(lock, std::chrono::milliseconds(20));
      } else {
        line = first_line(drain_->text);
        if (line) break;
        drain_->changed.wait_until(lock, deadline);
      }
      ended = drain_->ended;
    }
  }
  if (!line) {
    // The output is copied first because stop() destroys the Drain. The explicit stop() is needed
    // because a throwing constructor never runs the destructor.
    std::string printed = output();
    stop();
    throw std::runtime_error("ChildServer: " + options.argv.back() +
                             (ended ? " exited before it was ready" : " was not ready in time") +
                             "; it printed: " + printed);
  }
  ready_line_ = *line;
}

ChildServer::~ChildServer() { stop(); }

void ChildServer::stop() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
  // A pid of -1 must not reach kill(), which would signal every process it may.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool reaped = false;
    // 200 checks 10 ms apart give the child about two seconds before SIGKILL. A waitpid error
    // other than EINTR ends the wait too, as there is no child left to reap.
    for (int i = 0; i < 200 && !reaped; ++i) {
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      reaped = r == pid_ || (r < 0 && errno != EINTR);
      if (!reaped) {
        timespec ts{0, 10'000'000};
        ::nanosleep(&ts, nullptr);
      }
    }
    if (!reaped) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  drain_.reset();
}

int ChildServer::port() const {
  // In "listening 4567" the last space is at index 9, so substr(10) gives 4567. A line without
  // blanks is read whole, and stoi throws when the word does not start with a number.
  size_t sp = ready_line_.find_last_of(" \t");
  std::string word = sp == std::string::npos ? ready_line_ : ready_line_.substr(sp + 1);
  return std::stoi(word);
}

std::string ChildServer::output() const {
  if (!drain_) return {};
  std::lock_guard lock(drain_->mu);
  return drain_->text;
}

std::vector<std::string> node_script_argv(const std::string& script,
                                          const std::vector<std::string>& args) {
  std::vector<std::string> argv{"node", std::string(VMR_SOURCE_DIR) + "/tests/localnet/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace vmr::testing
