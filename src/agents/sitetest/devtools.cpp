/*
 * Speaks the DevTools protocol over a pair of pipes, where each message is JSON text ended by a
 * NUL byte. DevtoolsPipe frames and splits the messages; devtools_send numbers a command and
 * devtools_wait_reply reads until the answer with that number, dropping what comes before it.
 * Opening a tab, navigating it and reading its HTML are built from these steps. Sessions on one
 * pipe share its stream and its buffer, so replies have to be waited for in the order their
 * commands were sent. Most answers are searched as raw text, which relies on JSON without spaces
 * after its colons.
 */
#include "agents/sitetest/devtools.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/hex.hpp"
#include "core/json_tokenizer.hpp"
#include "core/json_util.hpp"
#include "core/strings.hpp"
#include "core/thread_stop.hpp"

namespace vmr {
namespace {

// Bytes read from the browser at a time.
constexpr size_t kReadChunk = 64 * 1024;

// The opening quote is part of each key, so a search for "id" does not stop at "nodeId", nor one
// for "nodeId" at "backendNodeId".
constexpr std::string_view kIdMember = "\"id\":";
constexpr std::string_view kNodeIdMember = "\"nodeId\":";
constexpr std::string_view kOuterHtmlMember = "\"outerHTML\":\"";

// The value of four hexadecimal digits at the start of `text`, or nothing.
std::optional<uint32_t> hex4(std::string_view text) {
  // Fewer than four characters, or one that is no hex digit, give nothing; text after the fourth
  // is ignored. "00e9" builds up as 0, 0, 14 and then 14 * 16 + 9 = 233.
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

// Readiness from poll promises room for some bytes, not for a whole message, so a blocking write
// could outlast its deadline. Non-blocking reads let DevtoolsPipe::read try first and wait
// afterwards.
void make_non_blocking(const UniqueFd& fd) {
  if (fd.valid()) ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
}

// The error of a wait that ended: Interrupted when the thread was told to stop, else its own.
Error stop_or(Error error) { return ThreadStopScope::requested() ? Error::Interrupted : error; }

}  // namespace

DevtoolsPipe::DevtoolsPipe(UniqueFd to_browser, UniqueFd from_browser)
    : to_(std::move(to_browser)), from_(std::move(from_browser)) {
  make_non_blocking(to_);
  make_non_blocking(from_);
}

// Sends the message and its closing NUL, in several writes if the pipe fills up. A failure midway
// leaves part of a message in the pipe, and the next one sent would be joined to it.
Result<void> DevtoolsPipe::send(std::string_view message, Deadline deadline) {
  std::string framed(message);
  framed += '\0';
  std::string_view left = framed;
  while (!left.empty()) {
    if (auto ready = wait_fd(to_.get(), POLLOUT, deadline); !ready) return fail(ready.error());
    const ssize_t put = ::write(to_.get(), left.data(), left.size());
    if (put < 0) {
      // An interrupted write or a full pipe is no failure: the loop goes back to wait_fd, which
      // holds the deadline.
      if (errno == EINTR || errno == EAGAIN) continue;
      return fail(error_from_errno(errno));
    }
    left.remove_prefix(static_cast<size_t>(put));
  }
  return {};
}

// Returns one message without its NUL. One read may bring several messages or part of one; what
// follows the first NUL stays in pending_ for the next call, and an incomplete message stays there
// when the deadline passes.
Result<std::string> DevtoolsPipe::read(Deadline deadline) {
  size_t searched = 0;  // bytes of pending_ known to hold no NUL
  while (true) {
    if (const size_t end = pending_.find('\0', searched); end != std::string::npos) {
      std::string message = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return message;
    }
    // The next search starts at the new bytes, so a message of many chunks is not scanned from its
    // beginning each time.
    searched = pending_.size();
    // Bounds the memory that a message without an end can take; the test comes after the search,
    // so a complete message is still returned.
    if (pending_.size() > kDevtoolsMaxMessage) return fail(Error::StreamTooLong);
    // What has come is read before the deadline is looked at, so that a deadline already passed
    // still takes it.
    char chunk[kReadChunk];
    const ssize_t got = ::read(from_.get(), chunk, sizeof chunk);
    if (got == 0) return fail(Error::EndOfStream);
    if (got > 0) {
      pending_.append(chunk, static_cast<size_t>(got));
      continue;
    }
    // EAGAIN means that the pipe is empty for now; this is where the call waits, and where a
    // passed deadline ends it.
    if (errno != EINTR && errno != EAGAIN) return fail(error_from_errno(errno));
    if (auto ready = wait_fd(from_.get(), POLLIN, deadline); !ready) return fail(ready.error());
  }
}

// Takes the characters up to the next quote and undoes no escapes, which suits plain ids:
// "targetId":"AB12" gives AB12. The result is a view into reply and lasts no longer than that text
// does.
std::optional<std::string_view> devtools_text_member(std::string_view reply,
                                                     std::string_view member) {
  const std::string key = fmt::format("\"{}\":\"", member);
  const size_t at = reply.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = reply.substr(at + key.size());
  const size_t close = rest.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  return rest.substr(0, close);
}

// Sends a harmless command and waits for its own answer, reading past other messages. Each failure
// becomes NoDevtools, or Interrupted when the thread was told to stop, which is how a browser
// killed by an ending signal shows up here.
Result<void> devtools_wait_for_browser(DevtoolsPipe& pipe, uint64_t timeout_ms) {
  const Deadline deadline = deadline_after_ms(timeout_ms);
  const uint32_t id = pipe.take_id();
  const std::string command = fmt::format(R"({{"id":{},"method":"Browser.getVersion"}})", id);
  // The pipe takes the command whether or not the browser reads yet.
  if (!pipe.send(command, deadline)) return fail(stop_or(Error::NoDevtools));
  for (int read = 0; read < kDevtoolsMaxMessagesPerReply; ++read) {
    auto message = pipe.read(deadline);
    if (!message) return fail(stop_or(Error::NoDevtools));
    if (devtools_reply_has_id(*message, id)) return {};
  }
  return fail(Error::NoDevtools);
}

// Takes two commands, both sent without a session id because they address the browser itself: the
// first creates the tab and the second attaches to it. The session id from the second answer is
// what later commands to the tab carry.
Result<DevtoolsSession> devtools_open_tab(DevtoolsPipe& pipe, std::string_view page_url) {
  if (page_url.size() > kDevtoolsMaxRequestUrl) return fail(Error::NoSpaceLeft);
  DevtoolsSession browser{&pipe, {}, {}};
  std::string params = R"({"url":")";
  json_write_escaped(params, page_url);
  params += "\"}";
  auto created = devtools_send(browser, "Target.createTarget", params);
  if (!created) return fail(created.error());
  auto reply = devtools_wait_reply(browser, *created);
  const auto target = reply ? devtools_text_member(*reply, "targetId") : std::nullopt;
  if (!target) return fail(Error::NoTarget);
  // The target id is copied out here because it is a view into reply, which the next answer
  // overwrites.
  DevtoolsSession tab{&pipe, {}, std::string(*target)};
  // Flattened: the tab's commands and events travel on the browser's pipe, marked by the session.
  params = R"({"targetId":")";
  json_write_escaped(params, tab.target_id);
  params += R"(","flatten":true})";
  auto attached = devtools_send(browser, "Target.attachToTarget", params);
  if (!attached) return fail(attached.error());
  reply = devtools_wait_reply(browser, *attached);
  const auto session = reply ? devtools_text_member(*reply, "sessionId") : std::nullopt;
  if (!session) return fail(Error::NoTarget);
  tab.session_id = std::string(*session);
  return tab;
}

// May be called twice: the target id is cleared after the first call, and an empty one makes the
// call do nothing. The command goes through a session without an id, since it is meant for the
// browser and not for the tab.
void devtools_close_tab(DevtoolsSession& session) {
  if (session.pipe == nullptr || session.target_id.empty()) return;
  DevtoolsSession browser{session.pipe, {}, {}};
  std::string params = R"({"targetId":")";
  json_write_escaped(params, session.target_id);
  params += "\"}";
  // Its answer, when one comes, is passed over by the next wait.
  (void)devtools_send(browser, "Target.closeTarget", params);
  session.target_id.clear();
}

// Returns as soon as the command is written, giving the id to pass to devtools_wait_reply. Both
// method and params go into the message unescaped, so params must be a complete JSON object whose
// strings the caller has escaped. The session's pipe must be set.
Result<uint32_t> devtools_send(DevtoolsSession& session, std::string_view method,
                               std::string_view params) {
  // The id comes from the pipe and not from the session, because the answers to all its tabs
  // arrive in one stream and are told apart by it.
  const uint32_t id = session.pipe->take_id();
  // The outer object is left open here so that the session id can still be added; the brace
  // appended further down closes it.
  std::string message = fmt::format(R"({{"id":{},"method":"{}","params":{})", id, method, params);
  if (!session.session_id.empty()) {
    message += R"(,"sessionId":")";
    json_write_escaped(message, session.session_id);
    message += '"';
  }
  message += '}';
  if (auto sent = session.pipe->send(message, deadline_after_ms(kDevtoolsReplyTimeoutMs)); !sent) {
    return fail(stop_or(sent.error()));
  }
  return id;
}

bool devtools_reply_has_id(std::string_view message, uint32_t id) {
  const std::string digits = std::to_string(id);
  for (size_t at = message.find(kIdMember); at != std::string_view::npos;
       at = message.find(kIdMember, at + 1)) {
    const std::string_view rest = message.substr(at + kIdMember.size());
    // The character after the digits must not be another digit, or id 12 would also match an
    // answer to 123.
    if (rest.starts_with(digits) &&
        (rest.size() == digits.size() || !is_ascii_digit(rest[digits.size()]))) {
      return true;
    }
  }
  return false;
}

// One deadline covers all the reads together. Messages that do not match are lost, events and
// answers to other commands alike, so nothing needed later may be in front of the awaited answer.
// Timeout, a closed pipe and too many messages all give nothing, and the caller decides what that
// means.
std::optional<std::string> devtools_wait_reply(DevtoolsSession& session, uint32_t id) {
  const Deadline deadline = deadline_after_ms(kDevtoolsReplyTimeoutMs);
  for (int read = 0; read < kDevtoolsMaxMessagesPerReply; ++read) {
    auto message = session.pipe->read(deadline);
    if (!message) return std::nullopt;
    if (devtools_reply_has_id(*message, id)) return std::move(*message);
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
    // Copies the plain run before the next backslash; when there is none, the count exceeds the
    // text and substr cuts it to the rest.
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
      // Without four hex digits the backslash is dropped and the "u" kept; the characters after it
      // are then read as ordinary text.
      out.append("u");
    } else {
      i += 4;
      // The protocol writes a character past U+FFFF as two escaped UTF-16 halves.
      const std::string_view next = escaped.substr(i);
      auto low = next.starts_with("\\u") ? hex4(next.substr(2)) : std::nullopt;
      // Half of a pair without its partner is left out, as it is no character by itself. After a
      // lone high half only its own escape is consumed, so the one that follows is still read in
      // its own right.
      if (is_high_surrogate(*unit) && low && is_low_surrogate(*low)) {
        // Each half carries ten bits above its base: D83D and DE00 give 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The six characters skipped next are the second escape.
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

// Tells two kinds of failure apart: a command that could not be sent is an error, while a missing
// or unusable answer is an empty optional, which callers treat as no DOM this time and may try
// again. The document is asked for on each call because node ids belong to the document then
// loaded.
Result<std::optional<std::string>> devtools_get_outer_html(DevtoolsSession& session) {
  auto document = devtools_send(session, "DOM.getDocument", R"({"depth":-1})");
  if (!document) return fail(document.error());
  auto reply = devtools_wait_reply(session, *document);
  if (!reply) return std::optional<std::string>();
  // The first node id in the answer is that of the root, whose object encloses the other nodes.
  // Its digits are copied into the next command as text, without being converted to a number.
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

// An error status wins over the browser's own text, so 404 gives "HTTP 404" whatever error holds.
// An empty result means that neither was recorded.
std::string DevtoolsNavigation::failure() const {
  if (status >= 400) return fmt::format("HTTP {}", status);
  return error;
}

Result<DevtoolsNavigation> devtools_navigate(DevtoolsSession& session, std::string_view url,
                                             uint64_t timeout_ms) {
  // Switched on before the navigation is sent, or the event carrying the page's status could pass
  // unreported.
  if (auto on = devtools_send(session, "Network.enable", "{}"); !on) return fail(on.error());
  std::string params = R"({"url":")";
  json_write_escaped(params, url);
  params += "\"}";
  auto sent = devtools_send(session, "Page.navigate", params);
  if (!sent) return fail(sent.error());
  DevtoolsNavigation navigation;
  // The browser answers once the page is committed or has failed; a host that swallows the
  // connection would keep it waiting much longer.
  const Deadline deadline = deadline_after_ms(timeout_ms);
  std::optional<Json> reply;
  for (int read = 0; read < kDevtoolsMaxMessagesPerReply && !reply; ++read) {
    auto message = session.pipe->read(deadline);
    if (!message) break;
    const std::string_view text = *message;
    if (devtools_reply_has_id(text, *sent)) {
      // An answer that does not parse is replaced by an empty object, so that reply is set and the
      // loop ends without waiting for the deadline.
      reply = json_parse(text).value_or(Json::object());
      continue;
    }
    // The main document's response precedes the answer; later ones are the page's own.
    if (navigation.status != 0 || text.find("Network.responseReceived") == std::string::npos) {
      continue;
    }
    auto event = json_parse(text);
    // Another tab's events share the pipe.
    if (!event || json_get_string(*event, "sessionId").value_or("") != session.session_id) {
      continue;
    }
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
  // Looked at before the missing answer, because a stop also cuts the reading short and would
  // otherwise be reported as a timeout.
  if (ThreadStopScope::requested()) return fail(Error::Interrupted);
  if (!reply) {
    navigation.error = fmt::format("no answer within {} s", timeout_ms / 1000);
    return navigation;
  }
  // Further network events would fill the pipe during later waits, where each one uses up part of
  // the number of messages a wait may read.
  if (auto off = devtools_send(session, "Network.disable", "{}"); !off) return fail(off.error());
  auto result = json_get_field(*reply, "result");
  // A page that failed to load still has a result, with the reason in errorText; a command that
  // the browser rejected has a top-level error instead. With neither, error stays empty and the
  // status alone decides.
  if (auto text = result ? json_get_string(**result, "errorText") : fail(result.error())) {
    navigation.error = std::string(*text);
  } else if (auto error = json_get_field(*reply, "error")) {
    navigation.error = std::string(json_get_string(**error, "message").value_or("refused"));
  }
  return navigation;
}

// Reads the page until the needle shows up or the limit has passed. Without the needle it returns
// the last HTML seen, so that the caller can still judge it, and an empty optional when no DOM
// ever came.
Result<std::optional<std::string>> devtools_wait_for_text(DevtoolsSession& session,
                                                          std::string_view needle,
                                                          uint64_t limit_ms, const Seams& seams) {
  const int64_t start = seams.now_ms();
  std::optional<std::string> last;
  while (true) {
    if (ThreadStopScope::requested()) return fail(Error::Interrupted);
    auto html = devtools_get_outer_html(session);
    if (!html) return fail(html.error());
    if (*html) {
      if ((*html)->find(needle) != std::string::npos) return html;
      last = std::move(*html);
    }
    // The clock is looked at after a read, so even a limit of 0 reads the page once, and the call
    // can overrun its limit by the time that one read takes.
    if (seams.now_ms() - start >= static_cast<int64_t>(limit_ms)) return last;
    seams.sleep_ms(kDevtoolsTextPollMs);
  }
}

}  // namespace vmr
