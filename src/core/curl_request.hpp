// One HTTP request through a `curl` child: the routine behind every call to an outside HTTP
// service. curl's command line holds fixed options only; the method, the URL (which may carry a
// key), the headers (API keys, bearer tokens), the body and the time-outs reach it on its standard
// input as configuration (`--config -`), so nothing secret shows on a command line where other
// users of the machine can read it. The JSON-RPC transport (rpc.hpp) writes its configuration with
// the same routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_util.hpp"
#include "core/process.hpp"
#include "core/settings.hpp"

namespace vmr {

// curl reads configuration lines of up to about 100 KiB. A body longer than this once quoted for
// its config line goes to curl in a temporary file instead.
inline constexpr size_t kCurlInlineBodyMax = 64 * 1024;

// Time past curl's own total time-out after which the child is killed from here: curl ends itself
// first unless it hangs.
inline constexpr uint64_t kCurlDeadlineMarginMs = 1000;

// The margin in force: kCurlDeadlineMarginMs unless a test replaced it.
uint64_t curl_deadline_margin_ms();
// Replaces the margin (none: kCurlDeadlineMarginMs again), for the tests that measure curl's own
// time-outs: on a busy machine curl may start later than the margin allows for.
void set_curl_deadline_margin_for_testing(std::optional<uint64_t> margin_ms);

// Cap on the reply curl_request collects by default.
inline constexpr size_t kCurlReplyCap = 50 * 1024 * 1024;

// One request. The time-outs and the trusted authorities start from the installed snapshot's RPC
// settings (VELMOR_RPC_CONNECT_TIMEOUT_MS, VELMOR_RPC_TIMEOUT_MS, VELMOR_CA_FILE); a caller with a
// bound of its own sets it, and one with a Context takes the CA file from its settings.
struct CurlRequest {
  std::string method;  // "GET", "POST", ...; empty: curl's own (GET, or POST with a body)
  std::string url;
  std::vector<std::string> headers;  // "Name: value" each, secrets included
  std::optional<std::string> body;   // sent byte for byte; none: no body
  uint32_t connect_timeout_ms = setting_ms(Setting::RpcConnectTimeoutMs);
  // The whole transfer, connection included (curl's max-time): 60000 for an LLM call, ...
  uint32_t total_timeout_ms = setting_ms(Setting::RpcTimeoutMs);
  // The file of trusted certificate authorities for an https peer; empty: the system's.
  std::string ca_file = vmr::ca_file();
  size_t max_reply = kCurlReplyCap;  // past it the call fails with StdoutStreamTooLong
};

// A request bounded and trusted as `settings` say (their RPC time-outs and CA file): how a caller
// holding a Context's settings starts every request, so none of the three falls back to the
// installed snapshot. The caller fills in the rest.
CurlRequest curl_request_for(const Settings& settings);
// The same for a GET of `url` that ends after `total_timeout_ms` in all and reads at most
// `max_reply` bytes: the shape of a service read.
CurlRequest curl_get_for(const Settings& settings, std::string url, uint32_t total_timeout_ms,
                         size_t max_reply = kCurlReplyCap);

// Appends `name = "value"` in curl's config syntax. Inside double quotes curl reads \\, \", \t,
// \n, \r and \v as escapes and every other byte as itself; a raw newline would end the line.
// InvalidArgument for a NUL byte, which would cut the value short.
Result<void> append_config_line(std::string& config, std::string_view name, std::string_view value);

// One `header = "..."` line per header. InvalidArgument for a header holding a carriage return, a
// newline or a NUL byte (it would smuggle in a further header or option).
Result<std::string> curl_header_config(std::span<const std::string> headers);

// What curl reads with `--config -` for `request`, in this order: connect-timeout and max-time (in
// seconds with three decimals), cacert (when the request names a CA file), request
// (when a method is given), url, the headers, and the body:
// `data-raw` with the body itself, or, when `body_file` is given, `data-binary` naming "@" and that
// file (which the caller has filled with the body). InvalidArgument for a NUL byte in the method
// or the body, a header refused by curl_header_config, or a URL that is_endpoint_url refuses (its
// refusal, invalid_url_text of "request", is written to standard error). The text may hold secrets:
// the caller wipes it (secure_wipe) when done; on failure nothing is left behind.
Result<std::string> curl_request_config(const CurlRequest& request,
                                        std::string_view body_file = {});

// Runs curl once for `request` and splits its output into the reply's body and HTTP status, of any
// status (a 404 or 500 reply is a reply; the caller judges it). A body longer than
// kCurlInlineBodyMax once quoted is written to a temporary file of mode 0600 that is removed when
// the call ends, however it ends. The configuration is wiped after the run. The child is
// killed curl_deadline_margin_ms() after the total time-out if it has not ended by then.
// Errors: CurlFailed when curl fails (refused, unreachable, timed out, killed) or prints no
// status; InvalidArgument (see curl_request_config); the child's start errors (FileNotFound when
// curl is not on PATH); StdoutStreamTooLong past request.max_reply; the temporary file's errors.
// When `failure_text` is given, it receives what curl wrote on its standard error (its one-line
// reason for a failure, "curl: (7) Failed to connect ..."), without the final line break; empty
// when curl said nothing. Safe to call from several threads at once.
Result<HttpReply> curl_request(const CurlRequest& request, std::string* failure_text = nullptr);

// Receives a streamed reply piece by piece; an error ends the transfer (curl is killed).
using CurlStreamSink = std::function<Result<void>(std::string_view)>;

// Runs curl once for `request` without output buffering (-N) and hands its output to `sink` as it
// arrives, for replies read while they grow (server-sent events). Nothing is added after the body
// (the status goes to standard error, see curl_stream_failure); request.max_reply does not apply.
// The request reaches curl as curl_request sends it. Returns how curl ended, whatever its exit
// status. Errors: InvalidArgument (see curl_request_config); the child's start errors (FileNotFound
// when curl is not on PATH); the sink's error; EndOfStream when `stop_requested` (asked about every
// kStopCheckMs) says so, curl being ended then; the temporary file's errors. Safe to call from
// several threads at once.
Result<ChildResult> curl_request_streamed(const CurlRequest& request, const CurlStreamSink& sink,
                                          const std::function<bool()>& stop_requested = {});

// Why a streamed request failed, from how its curl ended: curl's own one-line reason when it
// failed ("curl: (7) Failed to connect ..."), else "HTTP <status>" for a status outside 2xx; empty
// when curl ended well with a 2xx status. Outside text, made safe to show.
std::string curl_stream_failure(const ChildResult& ended);

// The HTTP status a streamed request was answered with ("200"), made safe to show; empty when
// curl printed none (it failed before an answer).
std::string curl_stream_status(const ChildResult& ended);

}  // namespace vmr
