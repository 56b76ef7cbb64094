// The browser's DevTools protocol, as far as the site checks use it, over the pipe the browser was
// started with (--remote-debugging-pipe): no other process can open it, as any process could
// connect to a debugging port. Replies are found by text search rather than parsed: each check
// needs one member of one reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/net/stream.hpp"
#include "core/seams.hpp"
#include "core/unique_fd.hpp"

namespace vmr {

// The longest page URL a new tab is opened at.
inline constexpr size_t kDevtoolsMaxRequestUrl = 512;
// Other messages read while waiting for one reply before giving it up.
inline constexpr int kDevtoolsMaxMessagesPerReply = 200;
// Pause between two reads of a page that does not show its text yet.
inline constexpr uint64_t kDevtoolsTextPollMs = 700;
// The longest message read from the browser (a page's whole HTML comes in one).
inline constexpr size_t kDevtoolsMaxMessage = 8 * 1024 * 1024;
// How long a command's reply may take (real time) before the browser counts as gone.
inline constexpr uint64_t kDevtoolsReplyTimeoutMs = 30000;
// How long a browser may take to answer its first command once started (real time).
inline constexpr uint64_t kDevtoolsStartMs = 16000;

// The program's ends of the browser's DevTools pipe: the browser reads each message, ended by a
// NUL byte, on its descriptor 3 and writes its own on its descriptor 4. Message ids are counted
// here, so that they are unique over every tab. Move-only; one thread at a time.
class DevtoolsPipe {
 public:
  DevtoolsPipe() = default;
  // `to_browser` is the writing end of the browser's descriptor 3, `from_browser` the reading end
  // of its descriptor 4; both are made non-blocking.
  DevtoolsPipe(UniqueFd to_browser, UniqueFd from_browser);

  // Sends `message` and the NUL that ends it, by `deadline`. Errors: Timeout (also once the
  // thread's stop scope says stop), the write's error (BrokenPipe once the browser has gone).
  Result<void> send(std::string_view message, Deadline deadline);
  // The next message, waiting until `deadline`. Errors: EndOfStream once the browser closed its
  // end, Timeout (also once the thread's stop scope says stop), StreamTooLong for a message over
  // kDevtoolsMaxMessage bytes, the read's error.
  Result<std::string> read(Deadline deadline);
  // The id of the next command.
  uint32_t take_id() { return next_id_++; }

 private:
  UniqueFd to_;
  UniqueFd from_;
  std::string pending_;  // bytes read past the last whole message
  uint32_t next_id_ = 1;
};

// One tab's debugger session on the browser's pipe (Target.attachToTarget, flattened): commands
// carry its session id. An empty session id speaks to the browser itself.
struct DevtoolsSession {
  DevtoolsPipe* pipe = nullptr;  // the browser's; outlives the session
  std::string session_id;
  std::string target_id;  // the tab's
};

// The value of the text member `member` (written as "\"member\":\"") of a reply; nothing without
// it.
std::optional<std::string_view> devtools_text_member(std::string_view reply,
                                                     std::string_view member);

// Sends the browser its first command (Browser.getVersion) and waits for the answer, at most
// `timeout_ms` of real time: success, or NoDevtools when it does not come (the browser ended, said
// only other things, or nothing); Interrupted once the thread's stop scope says stop.
Result<void> devtools_wait_for_browser(DevtoolsPipe& pipe, uint64_t timeout_ms);

// Opens a new tab at `page_url` (Target.createTarget) and attaches to it. Errors: NoSpaceLeft for
// a page URL over kDevtoolsMaxRequestUrl bytes, NoTarget when a reply names no target or session,
// those of sending.
Result<DevtoolsSession> devtools_open_tab(DevtoolsPipe& pipe, std::string_view page_url);

// Closes the tab (Target.closeTarget), without waiting for the browser's answer.
void devtools_close_tab(DevtoolsSession& session);

// Sends {"id":<id>,"method":<method>,"params":<params>,"sessionId":<the session's>} (`params` is
// JSON text, inserted as it is; no session id for the browser itself) and returns the id used; the
// pipe's next id advances.
Result<uint32_t> devtools_send(DevtoolsSession& session, std::string_view method,
                               std::string_view params);

// Whether `message` holds the member "id" with exactly the value `id` (the number ends where its
// digits end, so 1 does not match a message for 12).
bool devtools_reply_has_id(std::string_view message, uint32_t id);

// The first message that is the reply to `id`, reading at most kDevtoolsMaxMessagesPerReply
// others within kDevtoolsReplyTimeoutMs; nothing when they run out or the pipe fails or closes.
std::optional<std::string> devtools_wait_reply(DevtoolsSession& session, uint32_t id);

// Undoes the JSON escapes of a string's body: \n, \r and \t; \u and four hexadecimal digits as
// that code point in UTF-8 (a high surrogate escape followed by a low one as the pair's code point;
// a lone surrogate adds nothing); \u without four hexadecimal digits as "u"; a backslash before
// any other character as that character.
std::string devtools_unescape(std::string_view escaped);

// The "outerHTML" string of a DOM.getOuterHTML reply, unescaped: from after the member's quote,
// colon and opening quote to the reply's last double quote that no backslash precedes. Nothing
// without the member.
std::optional<std::string> devtools_outer_html_of(std::string_view reply);

// The HTML of the tab's whole document (DOM.getDocument, then DOM.getOuterHTML of its root), or
// nothing when a reply, the root's node id or the HTML is missing. Errors: those of sending.
Result<std::optional<std::string>> devtools_get_outer_html(DevtoolsSession& session);

// How a tab's navigation ended: the browser's own error text (such as
// "net::ERR_CONNECTION_REFUSED") when the page did not load, the HTTP status of its document when
// one came.
struct DevtoolsNavigation {
  std::string error;  // empty when the browser reports no failure
  int status = 0;     // the document's HTTP status; 0 when no response came
  // The site answered nothing at all: no response, and the browser says why.
  bool unreachable() const { return status == 0 && !error.empty(); }
  // Why the page cannot be checked, for a report line; empty when it can.
  std::string failure() const;
};

// Navigates the tab to `url` and waits for the browser's answer, at most `timeout_ms` of real
// time (a site that never answers is given up as "no answer within N s"). The document's status
// comes from the network events read meanwhile, which are on only during the navigation.
// Errors: those of sending; Interrupted once the thread's stop scope says stop.
Result<DevtoolsNavigation> devtools_navigate(DevtoolsSession& session, std::string_view url,
                                             uint64_t timeout_ms);

// Reads the HTML until it contains `needle`, every kDevtoolsTextPollMs, until `limit_ms` have
// passed since the start on the clock of `seams` (scaled time when it is core's, core/clock.hpp):
// the last HTML read, or nothing when none came back. Errors: those of devtools_get_outer_html;
// Interrupted once the thread's stop scope says stop.
Result<std::optional<std::string>> devtools_wait_for_text(DevtoolsSession& session,
                                                          std::string_view needle,
                                                          uint64_t limit_ms, const Seams& seams);

}  // namespace vmr
