#include "social/chan/relay_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/json_util.hpp"
#include "core/net/stream.hpp"
#include "core/net/tls_stream.hpp"
#include "core/net/websocket.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

namespace vmr {
namespace {

// A relay's NOTICE is shown up to this many bytes.
constexpr size_t kNoticeShownMax = 200;

std::mutex g_last_error_mutex;
std::string g_last_error;
bool g_last_error_is_breach = false;
std::optional<uint64_t> g_wait_for_testing;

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
// RelayUnreachable with its reason (`what` names the text in it).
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
  return conn;
}

// A relay read's reply as it comes in, message by message.
struct RelayReply {
  std::string out;        // the EVENT messages kept, then the EOSE, each followed by a line feed
  uint32_t events = 0;    // EVENT messages kept
  uint32_t left_out = 0;  // EVENT messages that did not fit kRelayOutputMax
  bool ended = false;     // the relay's EOSE came, or the line limit was reached
  std::string breach;     // what the relay did to fail the read, in words after "the relay "
};

// A text of the relay's, on one line for a message.
std::string one_line(std::string_view text) {
  return escape_control_bytes(utf8_prefix(text, kNoticeShownMax));
}

// Takes one text message of the reply: an EVENT is kept while it fits (a raw line break between
// its tokens becomes a space, so that it stays one line), EOSE ends the reply, a NOTICE is shown,
// CLOSED or a text that is not JSON fails the read; anything else is passed over.
void take_reply_message(RelayReply& reply, std::string_view text, uint32_t line_limit) {
  auto parsed = json_parse(text);
  if (!parsed) {
    reply.breach = "sent a message that is not JSON";
    return;
  }
  std::string_view verb;
  if (parsed->is_array() && !parsed->empty() && (*parsed)[0].is_string()) {
    verb = (*parsed)[0].get_ref<const std::string&>();
  }
  const auto member = [&](size_t i) -> std::string_view {
    if (parsed->size() <= i || !(*parsed)[i].is_string()) return {};
    return (*parsed)[i].get_ref<const std::string&>();
  };
  if (verb == "EVENT") {
    if (reply.out.size() + text.size() + 1 > kRelayOutputMax) {
      ++reply.left_out;
      return;
    }
    // Inside a JSON string a line break is always escaped: a raw one lies between tokens.
    std::string line(text);
    std::replace(line.begin(), line.end(), '\n', ' ');
    reply.out += line + '\n';
    ++reply.events;
    reply.ended = line_limit > 0 && reply.events >= line_limit;
  } else if (verb == "EOSE") {
    reply.out += std::string(text) + '\n';
    reply.ended = true;
  } else if (verb == "CLOSED") {
    reply.breach = "closed the subscription: " + one_line(member(2));
  } else if (verb == "NOTICE") {
    stderr_write("vmrchan relay notice: " + one_line(member(1)) + "\n");
  }
}

// What the relay's close frame said, in words after "the relay ".
std::string closed_connection_text(const std::vector<uint8_t>& payload) {
  std::string text = "closed the connection before the end of its reply";
  if (payload.size() >= 2) text += fmt::format(" (code {})", (payload[0] << 8) | payload[1]);
  return text;
}

}  // namespace

Result<std::string> relay_read(const Settings& settings, std::string_view request,
                               uint32_t line_limit) {
  const uint64_t wait_ms = relay_wait_ms(kRelayReadMs);
  auto conn = open_and_send(settings, request, wait_ms, "request");
  if (!conn) return fail(conn.error());

  RelayReply reply;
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

  // A read that stopped before the reply's end: the time ran out, or the connection failed.
  if (read_error && !reply.ended && reply.breach.empty()) {
    if (*read_error != Error::Timeout) {
      reply.breach = ws_breach_text(*read_error);
    } else if (conn->joiner.partial) {
      reply.breach = "left a fragmented WebSocket message unfinished";
    } else if (reply.events == 0) {
      reply.breach = wait_ms % 1000 == 0
                         ? fmt::format("did not end its reply within {} s", wait_ms / 1000)
                         : fmt::format("did not end its reply within {} ms", wait_ms);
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
  auto conn = open_and_send(settings, frame, relay_wait_ms(wait_ms), "event");
  if (!conn) return fail(conn.error());
  for (;;) {
    auto message = ws_read_message(*conn);
    if (!message) {
      ws_close(*conn);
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
    RelayAnswer answer;
    if (is_answer_to((*message)->text(), event_id, answer.accepted)) {
      answer.line = std::string((*message)->text());
      ws_close(*conn);
      return answer;
    }
  }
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
