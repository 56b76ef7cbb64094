#include "social/chan/relay_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "core/json_util.hpp"
#include "core/net/stream.hpp"
#include "core/net/tls_stream.hpp"
#include "core/net/websocket.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "social/chan/event.hpp"

namespace vmr {
namespace {

// A relay's NOTICE is shown up to this many bytes.
constexpr size_t kNoticeShownMax = 200;

std::mutex g_last_error_mutex;
std::string g_last_error;
bool g_last_error_is_breach = false;
std::optional<uint64_t> g_wait_for_testing;

// The time a reply's wait is said to have had: the test hook's while it is set.
uint64_t relay_wait_ms(uint64_t own) { return g_wait_for_testing.value_or(own); }

// Whether a relay message is ["OK",<event_id>,...]; sets `accepted` from its third element.
bool is_answer_to(std::string_view text, std::string_view event_id, bool& accepted) {
  if (!text.starts_with("[\"OK\"")) return false;
  auto parsed = json_parse(text);
  if (!parsed || !parsed->is_array() || parsed->size() < 2) return false;
  const Json& id = (*parsed)[1];
  if (!id.is_string() || id.get_ref<const std::string&>() != event_id) return false;
  accepted = parsed->size() >= 3 && (*parsed)[2].is_boolean() && (*parsed)[2].get<bool>();
  return true;
}

void set_last_error(std::string_view text, bool breach = false) {
  std::lock_guard lock(g_last_error_mutex);
  g_last_error = std::string(text.substr(0, kRelayErrorMax));
  g_last_error_is_breach = breach;
}

// Connects, checks the peer (wss://, against the authorities of the settings' CA file) and
// upgrades, all by `deadline`. Every failure on the way is RelayUnreachable with its reason kept.
Result<WsConnection> open_relay(const Settings& settings, Deadline deadline) {
  auto parts = ws_parse_any_url(settings.value(Setting::RelayUrl));
  if (!parts) return fail(Error::InvalidUrl);

  std::unique_ptr<ByteStream> stream;
  std::string reason;
  Error error = Error::Unexpected;
  if (parts->secure) {
    auto tls =
        tls_connect(parts->host, parts->port, settings.value(Setting::CaFile), deadline, &reason);
    if (tls) {
      stream = std::move(*tls);
    } else {
      error = tls.error();
    }
  } else {
    auto tcp = tcp_connect(parts->host, parts->port, deadline);
    if (tcp) {
      stream = std::move(*tcp);
    } else {
      error = tcp.error();
    }
  }
  if (!stream) {
    if (reason.empty()) {
      reason =
          fmt::format("cannot connect to {}: {}", ws_authority(*parts, true), error_name(error));
    }
    set_last_error(reason);
    return fail(Error::RelayUnreachable);
  }

  constexpr std::string_view kRefused = "did not accept the WebSocket upgrade";
  constexpr std::string_view kGone = "closed the connection before the WebSocket upgrade";
  std::string_view fault = kRefused;
  auto conn = ws_connect_over(std::move(stream), *parts, &fault);
  if (!conn) {
    if (conn.error() != Error::HandshakeFailed) {
      set_last_error(fmt::format("WebSocket upgrade failed: {}", error_name(conn.error())));
    } else {
      // A 101 without the proof that the relay read the key is a breach; a refusal or a hang-up
      // only says that no relay is there.
      set_last_error(fmt::format("the relay {}", fault), fault != kRefused && fault != kGone);
    }
    return fail(Error::RelayUnreachable);
  }
  return conn;
}

// A read that the relay ended by breaking the protocol: RelayUnreachable, with what it did kept.
std::optional<Error> relay_breach(Error e) {
  const std::string_view what = ws_breach_text(e);
  if (what.empty()) return std::nullopt;
  set_last_error(fmt::format("the relay {}", what), true);
  return Error::RelayUnreachable;
}

// Connects within `wait_ms` (the whole exchange's time) and sends `text`; a failed send is
// RelayUnreachable with its reason (`what` names the text in it). Under the test hook the
// connection keeps the product's bound and the hook's time runs from the send.
Result<WsConnection> open_and_send(const Settings& settings, std::string_view text,
                                   uint64_t wait_ms, std::string_view what) {
  set_last_error("");
  auto conn = open_relay(settings, deadline_after_ms(wait_ms));
  if (!conn) return fail(conn.error());
  if (auto sent = ws_send_text(*conn, text); !sent) {
    ws_close(*conn);
    set_last_error(fmt::format("the {} was not sent: {}", what, error_name(sent.error())));
    return fail(Error::RelayUnreachable);
  }
  if (g_wait_for_testing) conn->stream->set_deadline(deadline_after_ms(*g_wait_for_testing));
  return conn;
}

// "within 10 s", or in milliseconds for a time that is not whole seconds.
std::string within(uint64_t ms) {
  return ms % 1000 == 0 ? fmt::format("within {} s", ms / 1000) : fmt::format("within {} ms", ms);
}

// A text of the relay's, on one line for a message.
std::string one_line(std::string_view text) {
  return escape_control_bytes(utf8_prefix(text, kNoticeShownMax));
}

// The relay's notices of one read or publish: the first kRelayNoticesShown are shown as they
// come, the rest only counted, so that a relay cannot fill the terminal.
struct RelayNotices {
  uint32_t seen = 0;

  void take(std::string_view text) {
    if (++seen <= kRelayNoticesShown) {
      stderr_write("vmrchan relay notice: " + one_line(text) + "\n");
    }
  }
  // The line that counts the notices not shown, once the exchange is over.
  void finish() const {
    if (seen <= kRelayNoticesShown) return;
    const uint32_t rest = seen - kRelayNoticesShown;
    stderr_write(
        fmt::format("  ({} more relay {} not shown)\n", rest, rest == 1 ? "notice" : "notices"));
  }
};

// Element `i` of a relay message when the message is an array and the element a string.
std::optional<std::string_view> string_at(const Json& message, size_t i) {
  if (!message.is_array() || message.size() <= i || !message[i].is_string()) return std::nullopt;
  return message[i].get_ref<const std::string&>();
}
// The message's verb; empty when it has none.
std::string_view verb_of(const Json& message) { return string_at(message, 0).value_or(""); }

// A relay read's reply as it comes in, message by message.
struct RelayReply {
  std::string subscription;  // the id the request opened: only its messages count
  std::string out;           // the EVENT messages kept, then the EOSE, each followed by a line feed
  uint32_t events = 0;       // EVENT messages kept
  uint32_t left_out = 0;     // EVENT messages that did not fit kRelayOutputMax
  // The ids of the events kept, each of which passed its signature check.
  std::unordered_set<std::string> ids;
  RelayNotices notices;
  bool ended = false;  // the relay's EOSE came, or the line limit was reached
  std::string breach;  // what the relay did to fail the read, in words after "the relay "
};

// Whether an EVENT message carries an event its author signed (relay_event_is_authentic).
bool carries_authentic_event(const Json& message) {
  return message.size() >= 3 && message[2].is_object() && relay_event_is_authentic(message[2]);
}

// `text` on one line: inside a JSON string a line break is always escaped, so a raw one lies
// between tokens and a space stands for it as well.
std::string on_one_line(std::string_view text) {
  std::string line(text);
  std::ranges::replace_if(
      line, [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return line;
}

// The id of the event an EVENT message carries; none when it has no string id.
std::optional<std::string_view> event_id_of(const Json& message) {
  if (message.size() < 3 || !message[2].is_object()) return std::nullopt;
  auto id = message[2].find("id");
  if (id == message[2].end() || !id->is_string()) return std::nullopt;
  return id->get_ref<const std::string&>();
}

// Takes one text message of the reply; each message kept is one line, whatever its text holds.
// Only messages of the read's own subscription count: an EVENT is kept while it fits (a raw line
// break between its tokens becomes a space) when its event is authentic and no authentic copy of
// it came already, so that a forged copy sent first cannot stand in for the signed one; EOSE ends
// the reply and is kept as ["EOSE",<id>], nothing of its other text; CLOSED fails the read. A
// NOTICE is shown (within the bound); a text that is not JSON fails the read; anything else, and
// any message of another subscription or of none, is passed over.
void take_reply_message(RelayReply& reply, std::string_view text, uint32_t line_limit) {
  auto parsed = json_parse(text);
  if (!parsed) {
    reply.breach = "sent a message that is not JSON";
    return;
  }
  const std::string_view verb = verb_of(*parsed);
  if (verb == "NOTICE") {
    reply.notices.take(string_at(*parsed, 1).value_or(""));
    return;
  }
  if (string_at(*parsed, 1) != reply.subscription) return;
  if (verb == "EVENT") {
    // A relay may send one event more than once: it is one event, once a copy of it is known to be
    // the signed one. A copy that fails the check is no event at all.
    const auto id = event_id_of(*parsed);
    if (id && reply.ids.contains(std::string(*id))) return;
    if (!carries_authentic_event(*parsed)) return;
    if (reply.out.size() + text.size() + 1 > kRelayOutputMax) {
      ++reply.left_out;
      return;
    }
    if (id) reply.ids.emplace(*id);
    reply.out += on_one_line(text) + '\n';
    ++reply.events;
    reply.ended = line_limit > 0 && reply.events >= line_limit;
  } else if (verb == "EOSE") {
    // Rebuilt from the read's own id: whatever else the relay's text holds is no line of its own.
    reply.out += "[\"EOSE\",\"" + json_escaped(reply.subscription) + "\"]\n";
    reply.ended = true;
  } else if (verb == "CLOSED") {
    reply.breach = "closed the subscription: " + one_line(string_at(*parsed, 2).value_or(""));
  }
}

// The subscription id of a ["REQ",<id>,...] request; none for any other text.
std::optional<std::string> subscription_of(std::string_view request) {
  auto parsed = json_parse(request);
  if (!parsed || verb_of(*parsed) != "REQ") return std::nullopt;
  auto id = string_at(*parsed, 1);
  if (!id) return std::nullopt;
  return std::string(*id);
}

// What the relay's close frame said, in words after "the relay ".
std::string closed_connection_text(const std::vector<uint8_t>& payload) {
  std::string text = "closed the connection before the end of its reply";
  if (payload.size() >= 2) text += fmt::format(" (code {})", (payload[0] << 8) | payload[1]);
  return text;
}

// Reads the relay's messages until its answer to `event_id`: its OK message, or a CLOSED (no
// subscription is open, so a CLOSED can only refuse the event). Notices are taken on the way,
// other messages passed over. Errors as relay_publish.
Result<RelayAnswer> await_answer(WsConnection& conn, std::string_view event_id,
                                 RelayNotices& notices) {
  for (;;) {
    auto message = ws_read_message(conn);
    if (!message) {
      if (message.error() == Error::Timeout) return fail(Error::Timeout);
      if (auto breach = relay_breach(message.error())) return fail(*breach);
      set_last_error(fmt::format("the connection failed: {}", error_name(message.error())));
      return fail(Error::RelayUnreachable);
    }
    if (!*message) {
      set_last_error("the relay closed the connection without an answer");
      return fail(Error::RelayUnreachable);
    }
    if (!(*message)->is_text) continue;
    const std::string_view text = (*message)->text();
    RelayAnswer answer;
    if (is_answer_to(text, event_id, answer.accepted)) {
      answer.line = std::string(text);
      return answer;
    }
    auto parsed = json_parse(text);
    if (!parsed) continue;
    const std::string_view verb = verb_of(*parsed);
    if (verb == "NOTICE") {
      notices.take(string_at(*parsed, 1).value_or(""));
    } else if (verb == "CLOSED") {
      answer.line = std::string(text);
      answer.closed = true;
      answer.reason = one_line(string_at(*parsed, 2).value_or(""));
      return answer;
    }
  }
}

}  // namespace

Result<std::string> relay_read(const Settings& settings, std::string_view request,
                               uint32_t line_limit) {
  auto subscription = subscription_of(request);
  if (!subscription) return fail(Error::FormatError);
  const uint64_t wait_ms = relay_wait_ms(kRelayReadMs);
  auto conn = open_and_send(settings, request, kRelayReadMs, "request");
  if (!conn) return fail(conn.error());

  RelayReply reply{.subscription = std::move(*subscription)};
  std::optional<Error> read_error;
  while (!reply.ended && reply.breach.empty()) {
    auto message = ws_read_message(*conn);
    if (!message) {
      read_error = message.error();
      break;
    }
    if (!*message) {
      reply.breach = conn->peer_close ? closed_connection_text(*conn->peer_close)
                                      : "ended the connection before the end of its reply";
      break;
    }
    if ((*message)->is_text) take_reply_message(reply, (*message)->text(), line_limit);
  }
  ws_close(*conn);
  reply.notices.finish();

  // A read that stopped before the reply's end: the time ran out, or the connection failed.
  if (read_error && !reply.ended && reply.breach.empty()) {
    if (*read_error != Error::Timeout) {
      reply.breach = ws_breach_text(*read_error);
    } else if (conn->joiner.partial) {
      reply.breach = "left a fragmented WebSocket message unfinished";
    } else if (reply.events == 0) {
      reply.breach = "did not end its reply " + within(wait_ms);
    } else {
      // A reply on its way when the time ran out: what came is shown, and said to be partial.
      reply.ended = true;
      stderr_write(fmt::format("  (the relay did not end its reply in time; {} {} received)\n",
                               reply.events, reply.events == 1 ? "event" : "events"));
    }
  }
  // What came before a failure may be cut anywhere: the read failed, whatever it collected.
  if (!reply.breach.empty()) {
    set_last_error("the relay " + reply.breach, true);
    return fail(Error::RelayUnreachable);
  }
  if (!reply.ended) {
    set_last_error(fmt::format("the connection failed: {}", error_name(*read_error)));
    return fail(Error::RelayUnreachable);
  }
  if (reply.left_out > 0) {
    stderr_write(fmt::format("  ({} {} left out: past the {} KiB a relay read keeps)\n",
                             reply.left_out, reply.left_out == 1 ? "event" : "events",
                             kRelayOutputMax / 1024));
  }
  return reply.out;
}

Result<RelayAnswer> relay_publish(const Settings& settings, std::string_view frame,
                                  std::string_view event_id, uint64_t wait_ms) {
  auto conn = open_and_send(settings, frame, wait_ms, "event");
  if (!conn) return fail(conn.error());
  RelayNotices notices;
  auto answer = await_answer(*conn, event_id, notices);
  ws_close(*conn);
  notices.finish();
  if (!answer && answer.error() == Error::Timeout && notices.seen > 0) {
    // Notices are not silence: the relay spoke, but never to this event.
    set_last_error(fmt::format("the relay sent {} {} and no answer to the event {}", notices.seen,
                               notices.seen == 1 ? "notice" : "notices", within(wait_ms)));
  }
  return answer;
}

void set_relay_wait_for_testing(std::optional<uint64_t> ms) { g_wait_for_testing = ms; }

Result<std::string> relay_read_recent(const Settings& settings, std::string_view request) {
  return relay_read(settings, request, kRelayRecentLines);
}

std::string last_relay_error() {
  std::lock_guard lock(g_last_error_mutex);
  return g_last_error;
}

bool last_relay_error_is_breach() {
  std::lock_guard lock(g_last_error_mutex);
  return g_last_error_is_breach;
}

}  // namespace vmr
