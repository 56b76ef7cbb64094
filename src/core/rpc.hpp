// The Solana JSON-RPC transport: every call posts a ready-made request body to the node through
// one `curl` child process, with up to three attempts and growing waits, and hands back the raw
// response body, whole or piece by piece as it arrives. It never looks inside the JSON; the
// method wrappers (rpc_reads.hpp) do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/seams.hpp"

namespace vmr {

class Settings;

// The endpoint of every call. Holds no connection: each call runs its own curl.
struct RpcClient {
  std::string url;
  bool verbose = false;  // write "[RPC] " trace lines (and the send engine's own) to standard error
  // Leave out the line that explains a node that did not answer: for a background poll that
  // reports its failures its own way and would repeat the line every round.
  bool quiet = false;
  // The sleeper of the retry waits, and of the send engine's polls and the clock it measures them
  // by: core's unless the command's Context set its own.
  Seams seams;
  // What its calls are bounded and trusted by (the RPC time-outs, the CA file) and what the send
  // engine's report links to (the explorer): the command's Context's settings. Unset, the
  // snapshot the process installed, as for a client made without a Context.
  std::shared_ptr<const Settings> settings;

  // `settings`, or the installed snapshot when it is unset.
  const Settings& settings_in_use() const;
};

inline constexpr int kRpcAttempts = 3;
// Cap on each of curl's output streams where they are held whole (a streamed body has none).
inline constexpr size_t kRpcOutputCap = 52'428'800;

// The compact request text {"jsonrpc":"2.0","id":1,"method":"<method>","params":[<params>]}:
// `params` is the inside of the parameter array, written unchanged.
std::string rpc_request_body(std::string_view method, std::string_view params);

// Posts `body` (a complete JSON-RPC request) to `client.url` and returns the response body, which
// keeps at least kChildOutputSpare bytes of free capacity behind its text (see process.hpp).
// HTTP 429 and 5xx, and failures of curl itself, are retried (waits of 1000/2000 ms, 2000/4000 ms
// after 429) through sleep_ms; any other 4xx fails at once with HttpError, whatever its body (no
// JSON-RPC node answered: a wrong path, a refused key); every other status returns its body,
// whatever it holds.
// Each attempt is bounded by the client's settings RpcConnectTimeoutMs and RpcTimeoutMs, and
// trusts the authorities of its CaFile: a peer that does not answer, or answers too slowly, fails
// the attempt with CurlFailed. The URL and the body reach curl through its standard input, never
// its command line; curl does no URL globbing. The body is one line of curl's config, which
// curl 7.88 caps at 100 KiB: requests are small (one transaction, one filter set), so the cap is
// not checked here. Errors: RateLimited, ServerError, HttpError, CurlFailed, the child's start
// errors, StdoutStreamTooLong, StderrStreamTooLong, InvalidArgument for a URL or body holding a NUL
// byte. A stream past kRpcOutputCap cannot fit on another try either: it is not retried, and "RPC
// Error: " with the cap is written to standard error. A call whose last attempt failed in curl
// (CurlFailed) ends with one line on standard error, "Error: no answer from the RPC node at <URL>
// (<curl's reason>). Check the RPC URL ...", and one whose curl could not start with "Error: could
// not start curl (<error>): ..." (neither for a `quiet` client). With --verbose, writes
// "[RPC] " trace lines to standard error. The URL is shown in its redacted form (redact_url).
// On a thread whose stop scope (thread_stop.hpp) says stop, the call ends at once with
// EndOfStream: its curl is killed, and no further attempt or wait follows.
// `attempts` below kRpcAttempts posts fewer times: a post that must not be repeated blindly
// (sendTransaction, whose second copy may be refused after the first was taken) uses 1.
// Safe to call from several threads at once.
Result<std::string> rpc_request(const RpcClient& client, std::string_view body,
                                int attempts = kRpcAttempts);

// Receives a response body piece by piece while curl delivers it (rpc_request_stream).
class RpcBodySink {
 public:
  virtual ~RpcBodySink() = default;
  // An attempt begins: whatever was fed before came from an attempt that failed and is dropped.
  virtual void start() = 0;
  // The next bytes of the body, in order; the view lives only for the call. An error ends the
  // call at once with that error: the transfer is cut and not retried.
  virtual Result<void> feed(std::string_view bytes) = 0;
  // The body of the attempt the call answers with is complete; its outcome is the call's.
  virtual Result<void> finish() = 0;
};

// rpc_request for replies of any size: the body goes to `sink` while it arrives rather than into
// one buffer, so the call holds no copy of it. Time-outs, the command line, the trace and the
// retries are those of rpc_request. Every attempt starts the sink again, and finish() is called
// once, for the attempt whose body is the answer; a 4xx or 5xx body is fed too but its attempt is
// retried or the call fails, so a caller that keeps what the sink made of the body sees only the
// last attempt's, and only on success.
// There is no cap on the body (the sink bounds what it keeps); curl's error output keeps its cap.
// Errors: those of rpc_request but StdoutStreamTooLong, the sink's own.
Result<void> rpc_request_stream(const RpcClient& client, std::string_view body, RpcBodySink& sink,
                                int attempts = kRpcAttempts);

// "[RPC] Waiting <ms>ms before retry...\n": the verbose wait line of rpc_request.
void print_rpc_retry_wait(uint64_t ms);

// "RPC Error: <message>\n" on standard error, one locked message.
void print_rpc_error(std::string_view message);

}  // namespace vmr
