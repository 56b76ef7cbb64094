#include "agents/sitetest/devtools.hpp"

#include <fmt/format.h>

#include "core/curl_request.hpp"
#include "core/hex.hpp"
#include "core/json_tokenizer.hpp"
#include "core/json_util.hpp"
#include "core/strings.hpp"

namespace vmr {
namespace {

constexpr uint32_t kHttpTimeoutMs = 20000;
constexpr size_t kHttpMaxReply = 8 * 1024 * 1024;

constexpr std::string_view kIdMember = "\"id\":";
constexpr std::string_view kNodeIdMember = "\"nodeId\":";
constexpr std::string_view kOuterHtmlMember = "\"outerHTML\":\"";

// The value of four hexadecimal digits at the start of `text`, or nothing.
std::optional<uint32_t> hex4(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  uint32_t value = 0;
  for (char c : text.substr(0, 4)) {
    const int digit = hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

bool is_high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string devtools_http_url(std::string_view path) {
  return fmt::format("http://127.0.0.1:{}{}", kDevtoolsPort, path);
}

Result<std::string> sitetest_http_get(std::string_view method, std::string_view url) {
  CurlRequest request;
  request.method = std::string(method);
  request.url = std::string(url);
  request.total_timeout_ms = kHttpTimeoutMs;
  request.max_reply = kHttpMaxReply;
  auto reply = curl_request(request);
  if (!reply || reply->status < 200 || reply->status > 299) return fail(Error::CurlFailed);
  return std::move(reply->body);
}

std::optional<std::string_view> devtools_debugger_url(std::string_view reply) {
  constexpr std::string_view kMember = "\"webSocketDebuggerUrl\"";
  const size_t at = reply.find(kMember);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = reply.substr(at + kMember.size());
  const size_t value = rest.find_first_not_of(" \t:");
  if (value == std::string_view::npos || rest[value] != '"') return std::nullopt;
  rest.remove_prefix(value + 1);
  const size_t close = rest.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  return rest.substr(0, close);
}

Result<DevtoolsSession> devtools_open_tab(std::string_view page_url) {
  const std::string url = devtools_http_url("/json/new?") + std::string(page_url);
  if (url.size() > kDevtoolsMaxRequestUrl) return fail(Error::NoSpaceLeft);
  auto reply = sitetest_http_get("PUT", url);
  if (!reply) return fail(reply.error());
  auto debugger = devtools_debugger_url(*reply);
  if (!debugger) return fail(Error::NoTarget);
  auto conn = ws_connect(*debugger);
  if (!conn) return fail(conn.error());
  return DevtoolsSession{std::move(*conn), 1};
}

Result<uint32_t> devtools_send(DevtoolsSession& session, std::string_view method,
                               std::string_view params) {
  const uint32_t id = session.next_id;
  const std::string message =
      fmt::format(R"({{"id":{},"method":"{}","params":{}}})", id, method, params);
  if (auto sent = ws_send_text(session.conn, message); !sent) return fail(sent.error());
  ++session.next_id;
  return id;
}

bool devtools_reply_has_id(std::string_view message, uint32_t id) {
  const std::string digits = std::to_string(id);
  for (size_t at = message.find(kIdMember); at != std::string_view::npos;
       at = message.find(kIdMember, at + 1)) {
    const std::string_view rest = message.substr(at + kIdMember.size());
    if (rest.starts_with(digits) &&
        (rest.size() == digits.size() || !is_ascii_digit(rest[digits.size()]))) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> devtools_wait_reply(DevtoolsSession& session, uint32_t id) {
  for (int read = 0; read < kDevtoolsMaxMessagesPerReply; ++read) {
    auto message = ws_read_message(session.conn);
    if (!message || !*message) return std::nullopt;
    if (devtools_reply_has_id((*message)->text(), id)) return std::string((*message)->text());
  }
  return std::nullopt;
}

std::string devtools_unescape(std::string_view escaped) {
  // No escape undone is longer than the escape itself.
  JsonText out;
  out.max = escaped.size();
  out.text.reserve(escaped.size());
  size_t i = 0;
  while (i < escaped.size()) {
    const size_t backslash = escaped.find('\\', i);
    out.append(escaped.substr(i, backslash - i));
    if (backslash == std::string_view::npos || backslash + 1 >= escaped.size()) break;
    const char c = escaped[backslash + 1];
    i = backslash + 2;
    if (c == 'n') {
      out.append("\n");
    } else if (c == 'r') {
      out.append("\r");
    } else if (c == 't') {
      out.append("\t");
    } else if (c != 'u') {
      out.append(std::string_view(&c, 1));
    } else if (auto unit = hex4(escaped.substr(i)); !unit) {
      out.append("u");
    } else {
      i += 4;
      // The protocol writes a character past U+FFFF as two escaped UTF-16 halves.
      const std::string_view next = escaped.substr(i);
      auto low = next.starts_with("\\u") ? hex4(next.substr(2)) : std::nullopt;
      if (is_high_surrogate(*unit) && low && is_low_surrogate(*low)) {
        json_detail::append_code_point(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
        i += 6;
      } else if (!is_high_surrogate(*unit) && !is_low_surrogate(*unit)) {
        json_detail::append_code_point(out, *unit);
      }
    }
  }
  return std::move(out.text);
}

std::optional<std::string> devtools_outer_html_of(std::string_view reply) {
  const size_t at = reply.find(kOuterHtmlMember);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + kOuterHtmlMember.size();
  size_t end = reply.size();
  while (end > start) {
    const size_t quote = reply.rfind('"', end - 1);
    if (quote == std::string_view::npos || quote < start) {
      end = start;
      break;
    }
    end = quote;
    if (reply[quote - 1] != '\\') break;
  }
  return devtools_unescape(reply.substr(start, end - start));
}

Result<std::optional<std::string>> devtools_get_outer_html(DevtoolsSession& session) {
  auto document = devtools_send(session, "DOM.getDocument", R"({"depth":-1})");
  if (!document) return fail(document.error());
  auto reply = devtools_wait_reply(session, *document);
  if (!reply) return std::optional<std::string>();
  const size_t at = reply->find(kNodeIdMember);
  if (at == std::string::npos) return std::optional<std::string>();
  const size_t digits = at + kNodeIdMember.size();
  size_t end = digits;
  while (end < reply->size() && is_ascii_digit((*reply)[end])) ++end;
  if (end == digits) return std::optional<std::string>();
  const std::string params =
      fmt::format(R"({{"nodeId":{}}})", std::string_view(*reply).substr(digits, end - digits));
  auto outer = devtools_send(session, "DOM.getOuterHTML", params);
  if (!outer) return fail(outer.error());
  reply = devtools_wait_reply(session, *outer);
  if (!reply) return std::optional<std::string>();
  return devtools_outer_html_of(*reply);
}

std::string DevtoolsNavigation::failure() const {
  if (status >= 400) return fmt::format("HTTP {}", status);
  return error;
}

Result<DevtoolsNavigation> devtools_navigate(DevtoolsSession& session, std::string_view url,
                                             uint64_t timeout_ms) {
  if (auto on = devtools_send(session, "Network.enable", "{}"); !on) return fail(on.error());
  std::string params = R"({"url":")";
  json_write_escaped(params, url);
  params += "\"}";
  auto sent = devtools_send(session, "Page.navigate", params);
  if (!sent) return fail(sent.error());
  DevtoolsNavigation navigation;
  // The browser answers once the page is committed or has failed; a host that swallows the
  // connection would keep it waiting much longer.
  session.conn.stream->set_deadline(deadline_after_ms(timeout_ms));
  std::optional<Json> reply;
  for (int read = 0; read < kDevtoolsMaxMessagesPerReply && !reply; ++read) {
    auto message = ws_read_message(session.conn);
    if (!message || !*message) break;
    const std::string_view text = (*message)->text();
    if (devtools_reply_has_id(text, *sent)) {
      reply = json_parse(text).value_or(Json::object());
      continue;
    }
    // The main document's response precedes the answer; later ones are the page's own.
    if (navigation.status != 0 || text.find("Network.responseReceived") == std::string::npos) {
      continue;
    }
    auto event = json_parse(text);
    if (!event) continue;
    auto event_params = json_get_field(*event, "params");
    if (!event_params || json_get_string(**event_params, "type").value_or("") != "Document") {
      continue;
    }
    auto response = json_get_field(**event_params, "response");
    auto status = response ? json_get_field(**response, "status") : response;
    if (status && (*status)->is_number_integer()) {
      navigation.status = static_cast<int>(json_value_as_u64(**status));
    }
  }
  session.conn.stream->set_deadline(std::nullopt);
  if (!reply) {
    navigation.error = fmt::format("no answer within {} s", timeout_ms / 1000);
    return navigation;
  }
  if (auto off = devtools_send(session, "Network.disable", "{}"); !off) return fail(off.error());
  auto result = json_get_field(*reply, "result");
  if (auto text = result ? json_get_string(**result, "errorText") : fail(result.error())) {
    navigation.error = std::string(*text);
  } else if (auto error = json_get_field(*reply, "error")) {
    navigation.error = std::string(json_get_string(**error, "message").value_or("refused"));
  }
  return navigation;
}

Result<std::optional<std::string>> devtools_wait_for_text(DevtoolsSession& session,
                                                          std::string_view needle,
                                                          uint64_t limit_ms, const Seams& seams) {
  const int64_t start = seams.now_ms();
  std::optional<std::string> last;
  while (true) {
    auto html = devtools_get_outer_html(session);
    if (!html) return fail(html.error());
    if (*html) {
      if ((*html)->find(needle) != std::string::npos) return html;
      last = std::move(*html);
    }
    if (seams.now_ms() - start >= static_cast<int64_t>(limit_ms)) return last;
    seams.sleep_ms(kDevtoolsTextPollMs);
  }
}

}  // namespace vmr
