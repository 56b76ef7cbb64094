#include "support/local_node.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/process.hpp"
#include "core/settings.hpp"
#include "support/loopback_http.hpp"
#include "support/test_certificate.hpp"
#include "support/vmr_process.hpp"

extern char** environ;

namespace vmr::testing {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);

}  // namespace

namespace {
std::atomic<bool> g_node_started{false};
// A case has begun since the node was last reset or started.
std::atomic<bool> g_node_reset_owed{false};
}  // namespace

LocalNode& LocalNode::instance() {
  static LocalNode node;
  g_node_started.store(true);
  // A reset takes a fresh runtime (a tenth of a second of the node's time): paid only by the cases
  // that use the node.
  if (g_node_reset_owed.exchange(false)) node.reset();
  return node;
}

void LocalNode::reset_before_next_use() {
  if (g_node_started.load()) g_node_reset_owed.store(true);
}

// The node runs for the whole test binary, so it cannot go through run_child (which waits for its
// child): it is spawned here with its standard input on a pipe that only we hold, so it also ends
// when this process dies without running destructors.
LocalNode::LocalNode() {
  dir_ = make_temp_dir();
  std::string ready = dir_ + "/ready";
  std::string logfile = dir_ + "/node.log";
  std::string script = std::string(VMR_SOURCE_DIR) + "/tests/localnet/node.mjs";
  const TestCertificate certificate = make_test_certificate(dir_);
  ca_file_ = certificate.cert_file;
  // Protocol instructions addressed to the built-in program id get the node's stand-in.
  std::vector<std::string> args = {"node",         script,
                                   "--port",       "0",
                                   "--ready-file", ready,
                                   "--program-id", std::string(kDefaultProgramIdText),
                                   "--tls-cert",   certificate.cert_file,
                                   "--tls-key",    certificate.key_file};

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logfile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  stdin_fd_ = pipe_fds[1];
  if (rc != 0) throw std::runtime_error("cannot start node");
  pid_ = pid;

  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // "pubsub <port> pubsub-tls <port> port <port>", written whole.
    std::ifstream in(ready);
    std::string pubsub_word, tls_word, port_word;
    if (in >> pubsub_word >> pubsub_port_ >> tls_word >> pubsub_tls_port_ >> port_word >> port_ &&
        port_ > 0) {
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream log(logfile);
      std::string text((std::istreambuf_iterator<char>(log)), {});
      throw std::runtime_error("local node exited: " + text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("local node did not start");
}

LocalNode::~LocalNode() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string LocalNode::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string LocalNode::pubsub_url() const {
  return "ws://127.0.0.1:" + std::to_string(pubsub_port_);
}

std::string LocalNode::pubsub_tls_url() const {
  return "wss://127.0.0.1:" + std::to_string(pubsub_tls_port_);
}

std::string LocalNode::http(std::string_view method, std::string_view path, std::string_view body) {
  // An admin call may carry tens of thousands of accounts, which a loaded machine's node takes
  // well over the default time-out to store; a node that hangs still fails at the test's own limit.
  constexpr int kAdminTimeoutMs = 180'000;
  LoopbackHttpReply r = loopback_http(port_, method, path, body, kAdminTimeoutMs);
  if (r.status < 200 || r.status > 299) {
    throw std::runtime_error("admin call failed: " + std::string(path) + " (HTTP " +
                             std::to_string(r.status) + ")");
  }
  return std::move(r.body);
}

std::string LocalNode::admin(std::string_view path, std::string_view json) {
  return http("POST", "/admin/" + std::string(path), json);
}

std::string LocalNode::log() { return http("GET", "/admin/log", ""); }

std::string LocalNode::pubsub_status() { return http("GET", "/admin/pubsub", ""); }

std::vector<std::string> LocalNode::requests() {
  auto log = nlohmann::json::parse(this->log());
  std::vector<std::string> out;
  for (const auto& r : log["requests"]) out.push_back(r.get<std::string>());
  return out;
}

std::string LocalNode::last_request() {
  auto all = requests();
  return all.empty() ? std::string() : all.back();
}

}  // namespace vmr::testing
