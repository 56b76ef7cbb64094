// The local Solana node (tests/localnet/node.mjs) for tests: one node per test process (a test
// binary, or one shard of it), started on first use with port 0, stopped when the process ends.
// A case's first use of it resets it (the test main marks where each case begins), so each case
// starts from the state a fresh node has, whichever cases ran before it and in whatever order, and
// a case that does not use the node pays no reset.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vmr::testing {

class LocalNode {
 public:
  // The binary's node, started on first call and reset on a case's first call (see
  // reset_before_next_use). Aborts the test binary when it cannot start.
  static LocalNode& instance();

  ~LocalNode();
  LocalNode(const LocalNode&) = delete;
  LocalNode& operator=(const LocalNode&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>"
  int port() const { return port_; }
  // The node's PubSub: plain ("ws://127.0.0.1:<port>") and over TLS ("wss://127.0.0.1:<port>",
  // with a certificate made when the node started; trust it with VELMOR_CA_FILE=ca_file()).
  std::string pubsub_url() const;
  std::string pubsub_tls_url() const;
  const std::string& ca_file() const { return ca_file_; }

  // POSTs `json` to /admin/<path> and returns the reply body (throws on a transport failure).
  std::string admin(std::string_view path, std::string_view json = "{}");
  // GET /admin/log: {"transactions":[...],"requests":["<raw request body>", ...]}.
  std::string log();
  // The raw text of every JSON-RPC request received since the last reset, oldest first.
  std::vector<std::string> requests();
  // GET /admin/pubsub: {"connections":n,"subscriptions":n,"received":["<text a client sent>",...]}.
  std::string pubsub_status();
  // The raw text of the last JSON-RPC request (empty when there was none).
  std::string last_request();
  // Back to the start state: fresh runtime, counters, faults, log.
  void reset() { admin("reset"); }
  // A new case begins: a node started before it is reset on its next instance() call. Starts none.
  static void reset_before_next_use();

 private:
  LocalNode();
  std::string http(std::string_view method, std::string_view path, std::string_view body);

  int pid_ = -1;
  int stdin_fd_ = -1;  // closing it ends the node
  int port_ = 0;
  int pubsub_port_ = 0;
  int pubsub_tls_port_ = 0;
  std::string ca_file_;
  std::string dir_;
};

}  // namespace vmr::testing
