#include "core/rpc.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"
#include "core/process.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

// Longest request and response bodies traced whole; longer ones are cut with a length note.
constexpr size_t kRequestTraceMax = 200;
constexpr size_t kResponseTraceMax = 300;

// Texts in a 429 body that tell the user, verbose or not, why the program waits.
constexpr std::string_view kRateLimitMarkers[] = {"Too Many Requests", "rate limit", "Rate limit"};

std::string traced(std::string_view label, std::string_view text, size_t max) {
  if (text.size() < max) return fmt::format("[RPC] {}{}\n", label, text);
  return fmt::format("[RPC] {}{}... ({} bytes)\n", label, text.substr(0, max), text.size());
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
// the body and the time-outs follow on its standard input (curl_request_config).
const std::vector<std::string> kCurlArgv = {
    "curl",      "-s",       "-w", "\n%{http_code}",
    "-X",        "POST",     "-H", "Content-Type: application/json",
    "--globoff", "--config", "-"};

// Time past curl's own total time-out after which the child is killed from here: curl ends
// itself first unless it hangs.
constexpr uint64_t kChildDeadlineMarginMs = 1000;

// Appends `name = "value"` in curl's config syntax. Inside double quotes curl reads \\, \", \t,
// \n, \r and \v as escapes and every other byte as itself; a raw newline would end the line.
// InvalidArgument for a NUL byte, which would cut the value short.
Result<void> append_config_line(std::string& config, std::string_view name,
                                std::string_view value) {
  if (value.find('\0') != std::string_view::npos) return fail(Error::InvalidArgument);
  config += name;
  config += " = \"";
  for (char c : value) {
    switch (c) {
      case '\\':
      case '"':
        config += '\\';
        config += c;
        break;
      case '\n':
        config += "\\n";
        break;
      case '\r':
        config += "\\r";
        break;
      case '\t':
        config += "\\t";
        break;
      case '\v':
        config += "\\v";
        break;
      default:
        config += c;
    }
  }
  config += "\"\n";
  return {};
}

// Milliseconds as the decimal seconds curl's time-out options take.
std::string as_seconds(uint32_t ms) { return fmt::format("{}.{:03}", ms / 1000, ms % 1000); }

// What curl reads with `--config -`: its time-outs, the URL and the body.
Result<std::string> curl_request_config(std::string_view url, std::string_view body,
                                        uint32_t connect_ms, uint32_t total_ms) {
  std::string config = fmt::format("connect-timeout = {}\nmax-time = {}\n", as_seconds(connect_ms),
                                   as_seconds(total_ms));
  config.reserve(config.size() + url.size() + body.size() + 64);
  auto ok = append_config_line(config, "url", url);
  if (ok) ok = append_config_line(config, "data-raw", body);
  if (!ok) {
    secure_wipe(config.data(), config.size());
    return fail(ok.error());
  }
  return config;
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
  if (!child.err.empty()) eprint("[RPC] stderr: {}\n", sanitize_outside_text(child.err));
}

}  // namespace

std::string rpc_request_body(std::string_view method, std::string_view params) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"{}","params":[{}]}})", method, params);
}

void print_rpc_retry_wait(uint64_t ms) { eprint("[RPC] Waiting {}ms before retry...\n", ms); }

void print_rpc_error(std::string_view message) {
  eprint("RPC Error: {}\n", sanitize_outside_text(message));
}

Result<std::string> rpc_request(const RpcClient& client, std::string_view body, int attempts) {
  attempts = std::clamp(attempts, 1, kRpcAttempts);
  const bool verbose = client.verbose;
  const uint32_t total_ms = setting_ms(Setting::RpcTimeoutMs);
  auto config =
      curl_request_config(client.url, body, setting_ms(Setting::RpcConnectTimeoutMs), total_ms);
  if (!config) return fail(config.error());
  // The config text holds the URL, which may carry a key: wiped however the call ends.
  struct Wipe {
    std::string& text;
    ~Wipe() { secure_wipe(text.data(), text.size()); }
  } wipe{*config};
  const std::string shown_url = redact_url(client.url);

  ChildOptions options;
  options.stdin_data = *config;
  options.max_stdout = kRpcOutputCap;
  options.max_stderr = kRpcOutputCap;
  options.time_limit_ms = uint64_t{total_ms} + kChildDeadlineMarginMs;

  Error last = Error::Unexpected;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (verbose) {
      if (attempt > 1) eprint("[RPC] Retry attempt {}/{}\n", attempt, attempts);
      eprint("[RPC] → {}\n", shown_url);
      stderr_write(traced("Request: ", body, kRequestTraceMax));
    }
    const bool last_attempt = attempt == attempts;
    auto child = run_child(kCurlArgv, options);
    if (!child) {
      if (verbose) eprint("[RPC] ✗ curl spawn failed: error.{}\n", error_name(child.error()));
      last = child.error();
    } else if (!child->exited_ok()) {
      if (verbose) trace_child_ending(*child, total_ms);
      last = Error::CurlFailed;
    } else {
      std::string_view out = child->out;
      size_t nl = out.rfind('\n');
      std::string_view reply = nl == std::string_view::npos ? out : out.substr(0, nl);
      uint16_t status = status_of(nl == std::string_view::npos ? "000" : out.substr(nl + 1));
      if (verbose) {
        eprint("[RPC] ← HTTP {}\n", status);
        stderr_write(sanitize_outside_text(traced("← Response: ", reply, kResponseTraceMax)));
      }
      if (status == 429) {
        if (verbose) stderr_write("[RPC] ✗ Rate limited (HTTP 429)\n");
        last = Error::RateLimited;
        if (!last_attempt) {
          uint64_t wait = 2000ull << (attempt - 1);
          if (verbose || mentions_rate_limit(reply)) {
            eprint("[RPC] Rate limited - waiting {}ms before retry...\n", wait);
          }
          sleep_ms(wait);
        }
        continue;
      }
      if (status >= 500 && status <= 599) {
        if (verbose) eprint("[RPC] ✗ Server error (HTTP {})\n", status);
        last = Error::ServerError;
      } else {
        // The body stays in the captured buffer (megabytes for a program listing): cut off the
        // status line in place rather than copy it.
        child->out.resize(reply.size());
        return std::move(child->out);
      }
    }
    if (!last_attempt) {
      uint64_t wait = 1000ull << (attempt - 1);
      if (verbose) print_rpc_retry_wait(wait);
      sleep_ms(wait);
    }
  }
  if (verbose) eprint("[RPC] ✗ All {} attempts failed\n", attempts);
  return fail(last);
}

}  // namespace vmr
