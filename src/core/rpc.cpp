#include "core/rpc.hpp"

#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/curl_request.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"
#include "core/process.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/thread_stop.hpp"

namespace vmr {
namespace {

// Longest request and response bodies traced whole; longer ones are cut with a length note.
constexpr size_t kRequestTraceMax = 200;
constexpr size_t kResponseTraceMax = 300;

// Texts in a 429 body that tell the user, verbose or not, why the program waits.
constexpr std::string_view kRateLimitMarkers[] = {"Too Many Requests", "rate limit", "Rate limit"};

// A trace line of a body whose first bytes are `head` and whose length is `size`.
std::string traced(std::string_view label, std::string_view head, size_t size, size_t max) {
  if (size < max) return fmt::format("[RPC] {}{}\n", label, head);
  return fmt::format("[RPC] {}{}... ({} bytes)\n", label, head.substr(0, max), size);
}

bool mentions_rate_limit(std::string_view body) {
  for (auto marker : kRateLimitMarkers) {
    if (body.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

// The status text read as a decimal u16; 0 when it does not read.
uint16_t status_of(std::string_view text) {
  uint16_t code = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (ec != std::errc{} || end != text.data() + text.size()) return 0;
  return code;
}

// curl's command line: fixed options only. The URL (which may carry credentials or an API key),
// the body and the time-outs follow on its standard input (curl_request_config). -S (in -sS)
// keeps curl's one-line reason for a failure on its standard error.
const std::vector<std::string> kRpcCurlArgv = {
    "curl",      "-sS",      "-w", "\n%{http_code}",
    "-X",        "POST",     "-H", "Content-Type: application/json",
    "--globoff", "--config", "-"};

// Why an attempt that curl did not complete failed: curl's own words when it gave some, else how
// it ended. None when Ctrl-C ended it with the program: the user knows why.
std::optional<std::string> curl_failure_reason(const ChildResult& child, uint32_t total_ms) {
  using Ending = ChildResult::Ending;
  if (child.ending == Ending::Signaled && child.code == SIGINT) return std::nullopt;
  std::string_view said = child.err;
  said = said.substr(0, said.find('\n'));
  if (said.ends_with('\r')) said.remove_suffix(1);
  if (!said.empty()) return sanitize_outside_line(said);
  if (child.timed_out) return fmt::format("no reply within {} ms", total_ms);
  if (child.ending == Ending::Exited) return fmt::format("curl exit status {}", child.code);
  return fmt::format("curl ended by signal {}", child.code);
}

// The last line of a call that no node answered: what failed, why, and what to check.
void print_unreachable(std::string_view shown_url, std::string_view reason) {
  eprint(
      "Error: no answer from the RPC node at {} ({}). Check the RPC URL (--rpc-url, "
      "VELMOR_RPC_URL or 'vmr config') and the network connection.\n",
      shown_url, reason);
}

void trace_child_ending(const ChildResult& child, uint32_t total_ms) {
  using Ending = ChildResult::Ending;
  if (child.timed_out) {
    eprint("[RPC] ✗ curl gave no reply within {}ms and was stopped\n", total_ms);
  } else {
    switch (child.ending) {
      case Ending::Signaled:
        eprint("[RPC] ✗ curl terminated by signal {}\n", child.code);
        break;
      case Ending::Stopped:
        eprint("[RPC] ✗ curl stopped by signal {}\n", child.code);
        break;
      case Ending::Unknown:
        eprint("[RPC] ✗ curl unknown status {}\n", child.code);
        break;
      case Ending::Exited:
        break;
    }
  }
  if (child.ending == ChildResult::Ending::Exited && !child.timed_out) {
    eprint("[RPC] ✗ curl exited with status {}\n", child.code);
  }
  if (!child.err.empty()) eprint("[RPC] stderr: {}\n", sanitize_outside_text(child.err));
}

}  // namespace

const Settings& RpcClient::settings_in_use() const {
  return settings ? *settings : current_settings();
}

std::string rpc_request_body(std::string_view method, std::string_view params) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"{}","params":[{}]}})", method, params);
}

void print_rpc_retry_wait(uint64_t ms) { eprint("[RPC] Waiting {}ms before retry...\n", ms); }

void print_rpc_error(std::string_view message) {
  eprint("RPC Error: {}\n", sanitize_outside_line(message));
}

namespace {

// What the attempt loop needs of one attempt whose curl exited with status 0.
struct AttemptReply {
  uint16_t status = 0;
  std::string_view head;  // the body, or its first bytes: for the trace and the rate-limit check
  size_t size = 0;        // the body's whole length
};

// How the body of an attempt is taken: whole into the child's output, or piece by piece.
class BodyReceiver {
 public:
  virtual ~BodyReceiver() = default;
  // Before each attempt: how the child's standard output is to be taken.
  virtual void prepare(ChildOptions& options) = 0;
  // After curl exited with status 0: the attempt's status and body.
  virtual AttemptReply reply(ChildResult& child) = 0;
  // The attempt's body is the call's answer.
  virtual Result<void> accept(ChildResult& child) = 0;
  // Whether a failed run was the receiver's own refusal, which another attempt cannot change.
  virtual bool refused() const { return false; }
};

// The whole output in the child's buffer, up to kRpcOutputCap.
class WholeBody : public BodyReceiver {
 public:
  void prepare(ChildOptions& options) override { options.max_stdout = kRpcOutputCap; }
  AttemptReply reply(ChildResult& child) override {
    std::string_view out = child.out;
    const size_t nl = out.rfind('\n');
    std::string_view body = nl == std::string_view::npos ? out : out.substr(0, nl);
    const uint16_t status = status_of(nl == std::string_view::npos ? "000" : out.substr(nl + 1));
    return {status, body, body.size()};
  }
  Result<void> accept(ChildResult& child) override {
    // The body stays in the captured buffer (megabytes for a program listing): cut off the
    // status line in place rather than copy it.
    child.out.resize(reply(child).size);
    body = std::move(child.out);
    return {};
  }
  std::string body;
};

// The output handed to an RpcBodySink as it arrives. curl ends its output with "\n" and the
// status in three digits (-w "\n%{http_code}"), and a piece can end anywhere, even inside that
// line: the last kHeldBack bytes seen are kept back until the stream ends, then split at their
// last newline. Whatever came before them is body and goes to the sink at once.
class StreamedBody : public BodyReceiver {
 public:
  explicit StreamedBody(RpcBodySink& sink) : sink_(sink) {}

  void prepare(ChildOptions& options) override {
    held_.clear();
    head_.clear();
    size_ = 0;
    refused_ = false;
    sink_.start();
    options.stdout_sink = [this](std::string_view bytes) { return take(bytes); };
  }
  AttemptReply reply(ChildResult&) override {
    const size_t nl = held_.rfind('\n');
    std::string_view rest = nl == std::string::npos ? held_ : std::string_view(held_).substr(0, nl);
    const uint16_t status =
        status_of(nl == std::string::npos ? "000" : std::string_view(held_).substr(nl + 1));
    // Fed once: reply() is asked once per attempt whose curl exited with 0.
    if (auto fed = pass(rest); !fed) refused_ = true;
    held_.clear();
    return {status, head_, size_};
  }
  Result<void> accept(ChildResult&) override {
    if (refused_) return fail(refusal_);
    return sink_.finish();
  }
  bool refused() const override { return refused_; }

 private:
  // Bytes kept back: more than the status line, which is four bytes.
  static constexpr size_t kHeldBack = 16;
  // Body bytes kept for the trace and the rate-limit check of a 429 reply.
  static constexpr size_t kHeadKept = 4096;

  Result<void> take(std::string_view bytes) {
    if (held_.size() + bytes.size() <= kHeldBack) {
      held_.append(bytes);
      return {};
    }
    // Everything but the last kHeldBack bytes of held_ + bytes is body.
    const size_t release = held_.size() + bytes.size() - kHeldBack;
    const size_t from_held = std::min(release, held_.size());
    if (auto fed = pass(std::string_view(held_).substr(0, from_held)); !fed) return fed;
    held_.erase(0, from_held);
    const size_t from_bytes = release - from_held;
    if (auto fed = pass(bytes.substr(0, from_bytes)); !fed) return fed;
    held_.append(bytes.substr(from_bytes));
    return {};
  }
  Result<void> pass(std::string_view body) {
    if (body.empty()) return {};
    if (head_.size() < kHeadKept) head_.append(body.substr(0, kHeadKept - head_.size()));
    size_ += body.size();
    auto fed = sink_.feed(body);
    if (!fed) {
      refused_ = true;
      refusal_ = fed.error();
    }
    return fed;
  }

  RpcBodySink& sink_;
  std::string held_;
  std::string head_;
  size_t size_ = 0;
  bool refused_ = false;
  Error refusal_ = Error::Unexpected;
};

// "RPC Error: " naming the cap a stream passed.
void print_cap_refusal(Error error) {
  const std::string_view what =
      error == Error::StderrStreamTooLong ? "curl's error output" : "the reply";
  print_rpc_error(fmt::format("{} is larger than the {}-byte ({} MiB) cap", what, kRpcOutputCap,
                              kRpcOutputCap / (1024 * 1024)));
}

// The attempts of one call: up to `attempts` runs of curl with the waits between them.
Result<void> post_with_attempts(const RpcClient& client, std::string_view body, int attempts,
                                BodyReceiver& receiver) {
  attempts = std::clamp(attempts, 1, kRpcAttempts);
  const bool verbose = client.verbose;
  const Settings& settings = client.settings_in_use();
  const uint32_t total_ms = settings.ms(Setting::RpcTimeoutMs);
  CurlRequest request = curl_request_for(settings);
  request.url = client.url;
  request.body = std::string(body);
  auto config = curl_request_config(request);
  if (!config) return fail(config.error());
  // The config text holds the URL, which may carry a key: wiped however the call ends.
  struct Wipe {
    std::string& text;
    ~Wipe() { secure_wipe(text.data(), text.size()); }
  } wipe{*config};
  const std::string shown_url = redact_url(client.url);

  Error last = Error::Unexpected;
  // Why the last attempt that curl did not complete failed.
  std::optional<std::string> last_reason;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (verbose) {
      if (attempt > 1) eprint("[RPC] Retry attempt {}/{}\n", attempt, attempts);
      eprint("[RPC] → {}\n", shown_url);
      stderr_write(traced("Request: ", body, body.size(), kRequestTraceMax));
    }
    ChildOptions options;
    options.stdin_data = *config;
    options.max_stderr = kRpcOutputCap;
    options.time_limit_ms = uint64_t{total_ms} + curl_deadline_margin_ms();
    receiver.prepare(options);

    const bool last_attempt = attempt == attempts;
    auto child = run_child(kRpcCurlArgv, options);
    if (!child) {
      const Error e = child.error();
      // A thread told to stop gets no further attempt, and no wait for one.
      if (e == Error::EndOfStream && ThreadStopScope::requested()) return fail(e);
      // A stream past its cap would pass it again, and a refused body would be refused again.
      if (e == Error::StdoutStreamTooLong || e == Error::StderrStreamTooLong) {
        print_cap_refusal(e);
        return fail(e);
      }
      if (receiver.refused()) return fail(e);
      if (verbose) eprint("[RPC] ✗ curl spawn failed: error.{}\n", error_name(e));
      last = e;
    } else if (!child->exited_ok()) {
      if (verbose) trace_child_ending(*child, total_ms);
      last = Error::CurlFailed;
      last_reason = curl_failure_reason(*child, total_ms);
    } else {
      const AttemptReply reply = receiver.reply(*child);
      if (receiver.refused()) return receiver.accept(*child);
      if (verbose) {
        eprint("[RPC] ← HTTP {}\n", reply.status);
        stderr_write(sanitize_outside_text(
            traced("← Response: ", reply.head, reply.size, kResponseTraceMax)));
      }
      if (reply.status == 429) {
        if (verbose) stderr_write("[RPC] ✗ Rate limited (HTTP 429)\n");
        last = Error::RateLimited;
        if (!last_attempt) {
          uint64_t wait = 2000ull << (attempt - 1);
          if (verbose || mentions_rate_limit(reply.head)) {
            eprint("[RPC] Rate limited - waiting {}ms before retry...\n", wait);
          }
          if (!sleep_unless_stopped(client.seams, wait)) return fail(Error::EndOfStream);
        }
        continue;
      }
      if (reply.status >= 500 && reply.status <= 599) {
        if (verbose) eprint("[RPC] ✗ Server error (HTTP {})\n", reply.status);
        last = Error::ServerError;
      } else if (reply.status >= 400 && reply.status <= 499) {
        // A refused key or a wrong path: no JSON-RPC node answered, and another try changes
        // nothing.
        if (verbose) eprint("[RPC] ✗ HTTP error (HTTP {})\n", reply.status);
        return fail(Error::HttpError);
      } else {
        return receiver.accept(*child);
      }
    }
    if (!last_attempt) {
      uint64_t wait = 1000ull << (attempt - 1);
      if (verbose) print_rpc_retry_wait(wait);
      if (!sleep_unless_stopped(client.seams, wait)) return fail(Error::EndOfStream);
    }
  }
  if (verbose) eprint("[RPC] ✗ All {} attempts failed\n", attempts);
  if (client.quiet) return fail(last);
  if (last == Error::CurlFailed && last_reason) {
    print_unreachable(shown_url, *last_reason);
  } else if (last == Error::FileNotFound || last == Error::AccessDenied) {
    eprint("Error: could not start curl ({}): install curl or put it on PATH.\n", error_name(last));
  }
  return fail(last);
}

}  // namespace

Result<std::string> rpc_request(const RpcClient& client, std::string_view body, int attempts) {
  WholeBody receiver;
  auto done = post_with_attempts(client, body, attempts, receiver);
  if (!done) return fail(done.error());
  return std::move(receiver.body);
}

Result<void> rpc_request_stream(const RpcClient& client, std::string_view body, RpcBodySink& sink,
                                int attempts) {
  StreamedBody receiver(sink);
  return post_with_attempts(client, body, attempts, receiver);
}

}  // namespace vmr
