#include "social/chan/relay_read.hpp"

#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "core/json_util.hpp"
#include "core/net/stream.hpp"
#include "core/net/tls_stream.hpp"
#include "core/net/websocket.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

constexpr std::string_view kEndOfStoredEvents = "[\"EOSE\"";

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

// Connects within `wait_ms` and sends `text`; a failed send is RelayUnreachable with its reason
// (`what` names the text in it).
Result<WsConnection> open_and_send(const Settings& settings, std::string_view text,
                                   uint64_t wait_ms, std::string_view what) {
  set_last_error("");
  auto conn = open_relay(settings, deadline_after_ms(relay_wait_ms(wait_ms)));
  if (!conn) return fail(conn.error());
  if (auto sent = ws_send_text(*conn, text); !sent) {
    ws_close(*conn);
    set_last_error(fmt::format("the {} was not sent: {}", what, error_name(sent.error())));
    return fail(Error::RelayUnreachable);
  }
  return conn;
}

}  // namespace

Result<std::string> relay_read(const Settings& settings, std::string_view request,
                               uint32_t line_limit) {
  auto conn = open_and_send(settings, request, kRelayReadMs, "request");
  if (!conn) return fail(conn.error());

  std::string out;
  uint32_t lines = 0;
  std::optional<Error> read_error;
  while (lines < line_limit) {
    auto message = ws_read_message(*conn);
    if (!message) {
      read_error = message.error();
      break;
    }
    if (!*message) break;  // the relay closed the connection
    if (!(*message)->is_text) continue;
    const std::string_view text = (*message)->text();
    if (out.size() + text.size() + 1 > kRelayOutputMax) break;
    out += text;
    out += '\n';
    ++lines;
    if (text.starts_with(kEndOfStoredEvents)) break;
  }
  ws_close(*conn);

  // What came before a breach may be cut anywhere: the read failed, whatever it collected.
  if (read_error) {
    if (auto breach = relay_breach(*read_error)) return fail(*breach);
  }
  if (!out.empty()) return out;
  // Silence until the time ran out or the relay hung up: reachable, with nothing to say.
  if (read_error && *read_error != Error::Timeout && *read_error != Error::EndOfStream) {
    set_last_error(fmt::format("the connection failed: {}", error_name(*read_error)));
    return fail(Error::RelayUnreachable);
  }
  return fail(Error::NoData);
}

Result<RelayAnswer> relay_publish(const Settings& settings, std::string_view frame,
                                  std::string_view event_id, uint64_t wait_ms) {
  auto conn = open_and_send(settings, frame, wait_ms, "event");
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
