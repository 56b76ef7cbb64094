// The browser's DevTools protocol, as far as the site checks use it: its HTTP endpoints through
// curl, and one tab's debugger over the program's WebSocket client. Replies are found by text
// search rather than parsed: each check needs one member of one reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/net/websocket.hpp"
#include "core/seams.hpp"

namespace vmr {

// The browser's remote-debugging port on 127.0.0.1.
inline constexpr uint16_t kDevtoolsPort = 9377;
// The longest request URL sent to the DevTools HTTP endpoints.
inline constexpr size_t kDevtoolsMaxRequestUrl = 512;
// Other messages read while waiting for one reply before giving it up.
inline constexpr int kDevtoolsMaxMessagesPerReply = 200;
// Pause between two reads of a page that does not show its text yet.
inline constexpr uint64_t kDevtoolsTextPollMs = 700;

// One tab's debugger connection and the id of the next command sent on it.
struct DevtoolsSession {
  WsConnection conn;
  uint32_t next_id = 1;
};

// "http://127.0.0.1:9377" followed by `path`.
std::string devtools_http_url(std::string_view path);

// One request to an HTTP endpoint (`method` such as "GET" or "PUT"), at most 20 s and 8 MiB: the
// reply's body. CurlFailed when curl cannot run, fails, or the status is outside 200..299.
Result<std::string> sitetest_http_get(std::string_view method, std::string_view url);

// The quoted value after the member name "webSocketDebuggerUrl" in a reply (spaces, tabs and
// colons skipped before it); nothing without the member or a quoted value.
std::optional<std::string_view> devtools_debugger_url(std::string_view reply);

// Opens a new tab at `page_url` (sent unencoded after "/json/new?") and connects to its debugger.
// Errors: NoSpaceLeft for a request URL over kDevtoolsMaxRequestUrl bytes, those of
// sitetest_http_get, NoTarget when the reply names no debugger URL, then ws_connect's.
Result<DevtoolsSession> devtools_open_tab(std::string_view page_url);

// Sends {"id":<id>,"method":<method>,"params":<params>} (`params` is JSON text, inserted as it
// is) and returns the id used; the session's next id advances.
Result<uint32_t> devtools_send(DevtoolsSession& session, std::string_view method,
                               std::string_view params);

// Whether `message` holds the member "id" with exactly the value `id` (the number ends where its
// digits end, so 1 does not match a message for 12).
bool devtools_reply_has_id(std::string_view message, uint32_t id);

// The first message that is the reply to `id`, reading at most kDevtoolsMaxMessagesPerReply
// others; nothing when they run out or the connection fails or closes.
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
// Errors: those of sending.
Result<DevtoolsNavigation> devtools_navigate(DevtoolsSession& session, std::string_view url,
                                             uint64_t timeout_ms);

// Reads the HTML until it contains `needle`, every kDevtoolsTextPollMs, until `limit_ms` have
// passed since the start on the clock of `seams` (scaled time when it is core's, core/clock.hpp):
// the last HTML read, or nothing when none came back. Errors: those of devtools_get_outer_html.
Result<std::optional<std::string>> devtools_wait_for_text(DevtoolsSession& session,
                                                          std::string_view needle,
                                                          uint64_t limit_ms, const Seams& seams);

}  // namespace vmr
