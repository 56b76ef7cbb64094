#include "core/curl_request.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "core/crypto.hpp"
#include "core/output.hpp"
#include "core/process.hpp"
#include "core/sanitize.hpp"

namespace vmr {
namespace {

std::atomic<uint64_t> g_deadline_margin_ms{kCurlDeadlineMarginMs};

// curl's command line: fixed options only; the request follows on its standard input. No URL
// globbing, so braces and brackets in a URL are sent as they are. -S keeps curl's one-line reason
// for a failure on its standard error, for callers that report it.
const std::vector<std::string> kCurlArgv = {"curl",           "-s",        "-S",       "-w",
                                            "\n%{http_code}", "--globoff", "--config", "-"};
// The same for a reply read as it arrives: unbuffered, and nothing written after the body; the
// HTTP status goes to standard error on a line of its own, after curl's reason for a failure.
constexpr std::string_view kStreamStatusMark = "http_code=";
const std::vector<std::string> kCurlStreamArgv = {
    "curl", "-sSN", "-w", "%{stderr}\nhttp_code=%{http_code}\n", "--globoff", "--config", "-"};

// The bytes append_config_line writes for one byte of a value.
size_t quoted_size(char c) {
  switch (c) {
    case '\\':
    case '"':
    case '\n':
    case '\r':
    case '\t':
    case '\v':
      return 2;
    default:
      return 1;
  }
}

// The length of `value` between the quotes of its config line.
size_t quoted_size(std::string_view value) {
  size_t size = 0;
  for (char c : value) size += quoted_size(c);
  return size;
}

// Milliseconds as the decimal seconds curl's time-out options take.
std::string as_seconds(uint32_t ms) { return fmt::format("{}.{:03}", ms / 1000, ms % 1000); }

// A temporary file holding a request body, removed when this object goes.
class BodyFile {
 public:
  ~BodyFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // Creates the file (mode 0600, only its owner can read it) and writes `body` into it.
  Result<void> write(std::string_view body) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string name = (dir / "vmr-body-XXXXXX").string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail(error_from_errno(errno));
    path_ = name;
    while (!body.empty()) {
      const ssize_t n = ::write(fd, body.data(), body.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        ::close(fd);
        return fail(error_from_errno(err));
      }
      body.remove_prefix(static_cast<size_t>(n));
    }
    if (::close(fd) != 0) return fail(error_from_errno(errno));
    return {};
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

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

Result<std::string> curl_header_config(std::span<const std::string> headers) {
  std::string config;
  for (const auto& h : headers) {
    Result<void> ok;
    if (h.find_first_of(std::string_view("\r\n", 2)) != std::string::npos) {
      ok = fail(Error::InvalidArgument);
    } else {
      ok = append_config_line(config, "header", h);
    }
    if (!ok) {
      secure_wipe(config.data(), config.size());
      return fail(ok.error());
    }
  }
  return config;
}

CurlRequest curl_request_for(const Settings& settings) {
  return CurlRequest{.connect_timeout_ms = settings.ms(Setting::RpcConnectTimeoutMs),
                     .total_timeout_ms = settings.ms(Setting::RpcTimeoutMs),
                     .ca_file = settings.value(Setting::CaFile)};
}

CurlRequest curl_get_for(const Settings& settings, std::string url, uint32_t total_timeout_ms,
                         size_t max_reply) {
  CurlRequest request = curl_request_for(settings);
  request.method = "GET";
  request.url = std::move(url);
  request.total_timeout_ms = total_timeout_ms;
  request.max_reply = max_reply;
  return request;
}

Result<std::string> curl_request_config(const CurlRequest& request, std::string_view body_file) {
  // The last guard of every road to curl: whatever built the URL (a flag, a setting, a reply that
  // named a server), curl reads no file:// and sends no control byte.
  if (!is_endpoint_url(request.url)) {
    stderr_write(invalid_url_text("request", request.url));
    return fail(Error::InvalidArgument);
  }
  std::string config =
      fmt::format("connect-timeout = {}\nmax-time = {}\n", as_seconds(request.connect_timeout_ms),
                  as_seconds(request.total_timeout_ms));
  size_t size = config.size() + request.url.size() + 64;
  for (const auto& h : request.headers) size += h.size() + 16;
  if (request.body && body_file.empty()) size += request.body->size();
  config.reserve(size);

  Result<void> ok;
  if (!request.ca_file.empty()) ok = append_config_line(config, "cacert", request.ca_file);
  if (ok && !request.method.empty()) ok = append_config_line(config, "request", request.method);
  if (ok) ok = append_config_line(config, "url", request.url);
  if (ok) {
    auto headers = curl_header_config(request.headers);
    if (headers) {
      config += *headers;
      secure_wipe(headers->data(), headers->size());
    } else {
      ok = fail(headers.error());
    }
  }
  if (ok && request.body) {
    if (body_file.empty()) {
      ok = append_config_line(config, "data-raw", *request.body);
    } else if (request.body->find('\0') != std::string::npos) {
      ok = fail(Error::InvalidArgument);
    } else {
      ok = append_config_line(config, "data-binary", fmt::format("@{}", body_file));
    }
  }
  if (!ok) {
    secure_wipe(config.data(), config.size());
    return fail(ok.error());
  }
  return config;
}

namespace {

// The body in a temporary file when it is too long for a config line, then curl's configuration.
Result<std::string> prepare_request(const CurlRequest& request, BodyFile& body_file) {
  if (request.body && quoted_size(*request.body) > kCurlInlineBodyMax) {
    // A body curl would refuse as a config line; a NUL byte is refused before anything is written.
    if (request.body->find('\0') != std::string::npos) return fail(Error::InvalidArgument);
    if (auto written = body_file.write(*request.body); !written) return fail(written.error());
  }
  return curl_request_config(request, body_file.path());
}

}  // namespace

uint64_t curl_deadline_margin_ms() { return g_deadline_margin_ms.load(std::memory_order_relaxed); }

void set_curl_deadline_margin_for_testing(std::optional<uint64_t> margin_ms) {
  g_deadline_margin_ms.store(margin_ms.value_or(kCurlDeadlineMarginMs), std::memory_order_relaxed);
}

Result<HttpReply> curl_request(const CurlRequest& request, std::string* failure_text) {
  BodyFile body_file;
  auto config = prepare_request(request, body_file);
  if (!config) return fail(config.error());

  ChildOptions options;
  options.stdin_data = *config;
  options.max_stdout = request.max_reply;
  options.time_limit_ms = uint64_t{request.total_timeout_ms} + curl_deadline_margin_ms();
  auto child = run_child(kCurlArgv, options);
  secure_wipe(config->data(), config->size());
  if (!child) return fail(child.error());
  if (failure_text != nullptr) {
    std::string_view err = child->err;
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.remove_suffix(1);
    *failure_text = std::string(err);
  }
  if (!child->exited_ok()) return fail(Error::CurlFailed);
  auto reply = split_curl_http_status(child->out);
  if (!reply) return fail(Error::CurlFailed);
  return std::move(*reply);
}

Result<ChildResult> curl_request_streamed(const CurlRequest& request, const CurlStreamSink& sink,
                                          const std::function<bool()>& stop_requested) {
  BodyFile body_file;
  auto config = prepare_request(request, body_file);
  if (!config) return fail(config.error());

  ChildOptions options;
  options.stdin_data = *config;
  options.stdout_sink = sink;
  options.stop_requested = stop_requested;
  options.max_stderr = 64 * 1024;
  options.time_limit_ms = uint64_t{request.total_timeout_ms} + curl_deadline_margin_ms();
  auto child = run_child(kCurlStreamArgv, options);
  secure_wipe(config->data(), config->size());
  return child;
}

namespace {

// What curl wrote on its standard error after a streamed request: its first line of its own (the
// reason for a failure) and the status line's digits.
struct StreamEnding {
  std::string_view message;
  std::string_view status;
};

StreamEnding read_stream_ending(std::string_view err) {
  StreamEnding ending;
  while (!err.empty()) {
    const size_t end = err.find('\n');
    std::string_view line = err.substr(0, end);
    err.remove_prefix(end == std::string_view::npos ? err.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(kStreamStatusMark)) {
      ending.status = line.substr(kStreamStatusMark.size());
    } else if (ending.message.empty() && !line.empty()) {
      ending.message = line;
    }
  }
  return ending;
}

}  // namespace

std::string curl_stream_failure(const ChildResult& ended) {
  const StreamEnding ending = read_stream_ending(ended.err);
  if (!ended.exited_ok()) {
    if (!ending.message.empty()) return sanitize_outside_text(ending.message);
    if (ended.timed_out) return "curl did not end in time";
    return fmt::format("curl ended with status {}", ended.code);
  }
  if (!ending.status.empty() && !ending.status.starts_with('2')) {
    return fmt::format("HTTP {}", sanitize_outside_text(ending.status));
  }
  return {};
}

std::string curl_stream_status(const ChildResult& ended) {
  return sanitize_outside_text(read_stream_ending(ended.err).status);
}

}  // namespace vmr
