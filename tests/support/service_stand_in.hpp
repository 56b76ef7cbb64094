// The product-service stand-in (tests/service/server.mjs) for tests: one per test process, started
// on first use with port 0 and stopped when the process ends. A case's first use of it resets it
// (the test main marks where each case begins), so each case starts with nothing scripted, an
// empty log and an empty relay. Point the program at it with VELMOR_SERVICE_URL=url(); the board
// relay answers at relay_url() (plain) and tls_relay_url() (TLS, trusted with
// VELMOR_CA_FILE=ca_file()). Where the machine has IPv6 loopback, both ports also answer on [::1].
// The contract is in tests/service/README.md.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_server.hpp"
#include "support/test_certificate.hpp"

namespace vmr::testing {

// Whether this machine has IPv6 loopback (a socket binds to ::1): the stand-in then answers on
// [::1] too.
bool has_ipv6_loopback();

// One scripted reply: the next `count` requests of `method` on `path` get it.
struct ScriptedReply {
  std::string method = "GET";  // "*" for any method
  // The path ("/v1/strategy/nl", any query); with "?" the whole target ("/pumpfun?limit=60");
  // ending in "*" every target that starts with the rest ("/vmrchat/rooms/*").
  std::string path;
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  int delay_ms = 0;     // wait before answering (or before a drop)
  bool stall = false;   // read the request, never answer
  bool drop = false;    // close the connection without an answer
  int count = 1;        // how many requests it answers
  bool always = false;  // answers every matching request until the reset
};

// One request the stand-in received (admin calls are not recorded).
struct RecordedRequest {
  std::string method;
  std::string path;                            // path and query, as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // read as UTF-8
  bool utf8 = true;  // the bytes sent were well-formed UTF-8 (else `body` shows U+FFFD for them)
};

class ServiceStandIn {
 public:
  // The process's stand-in, started on first call and reset on a case's first call (see
  // reset_before_next_use). Throws when it cannot start.
  static ServiceStandIn& instance();
  // A new case begins: a stand-in started before it is reset on its next instance() call. Starts
  // none.
  static void reset_before_next_use();

  ServiceStandIn(const ServiceStandIn&) = delete;
  ServiceStandIn& operator=(const ServiceStandIn&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>", the value for VELMOR_SERVICE_URL
  int port() const { return child_.port(); }

  // Adds replies after those already scripted. Throws when the stand-in refuses one.
  void script(const ScriptedReply& reply);
  void script(std::initializer_list<ScriptedReply> replies);
  void script(std::span<const ScriptedReply> replies);
  // Every request received since the last reset, oldest first.
  std::vector<RecordedRequest> requests();
  // Those whose path and query are exactly `path`.
  std::vector<RecordedRequest> requests(std::string_view path);
  // Nothing scripted, an empty log, stalled connections closed, the relay emptied and behaving.
  void reset();
  // An admin call; its reply body. Throws unless it answers 200. The helpers of a route with
  // admin calls of its own (tests/support/rh_stand_in.hpp) go through it.
  std::string admin(std::string_view method, std::string_view path, std::string body = {});

  // ---- the board relay (tests/service/relay.mjs) ----

  int tls_port() const;                // the same service with TLS
  std::string tls_url() const;         // "https://127.0.0.1:<tls port>"
  std::string relay_url() const;       // "ws://127.0.0.1:<port>/vmrchan"
  std::string tls_relay_url() const;   // "wss://127.0.0.1:<tls port>/vmrchan"
  const std::string& ca_file() const;  // the certificate to trust, for VELMOR_CA_FILE

  // How the relay misbehaves until the reset, as a JSON object: {"reject": status} refuses the
  // upgrade, {"drop": true} ends a connection when its first message arrives, {"silent": true}
  // answers nothing, {"before": [texts]} sends those texts first on every subscription and before
  // every answer to an event, {"noEose": true} never ends the stored events, {"refuse": "message"}
  // refuses every event with that message, {"postSilent": true} answers no event (and stores
  // none), {"flood": "ping" | "pong" | "binary" | "empty", "floodMs": n} answers a connection's
  // first message with frames of an empty payload sent without pause for n ms (pings, pongs,
  // binary messages, or continuation frames of a text message never ended), {"trickle": ms} sends
  // every answer one byte every ms milliseconds, {"accept": "missing" | "wrong"} answers the
  // upgrade with 101 and no or a wrong Sec-WebSocket-Accept, {"stray": true} sends a
  // subscription's first stored event as a continuation frame, {"oversize": n} ends each answer
  // (after the stored events) with a frame header announcing n bytes, {"cut": n} with the first n
  // bytes of its last frame and the end of the stream, {"fragment": "text" | "close" | "end" |
  // "open"} with the first half of its last message as an unfinished fragment followed by the
  // whole message as a new text frame, a close frame, the end of the stream or nothing,
  // {"closed": text} with ["CLOSED",<subscription>,text], {"close": hex} with a close frame whose
  // payload is those bytes ("03f3": code 1011), {"notices": n} sends n notices after the texts of
  // "before", {"repeat": n} sends each stored event of a subscription n times; "{}" makes it
  // behave.
  void relay_behaviour(const std::string& json_object);
  // Stores events (a JSON array of event objects) as they are, unchecked: forgeries included.
  void plant_events(const std::string& json_array);
  // The stored events, oldest first, as a JSON array text.
  std::string stored_events();
  // An event signed by the stand-in itself, an independent signer: {"seed": 64 hex digits,
  // "created_at", "kind", "tags", "content"} gives the event's JSON text; with "store": true it is
  // also stored and sent to the open subscriptions that want it.
  std::string relay_sign(const std::string& json_object);
  // Raw traffic to every open relay connection: {"texts": [...]} as text frames, {"fragments":
  // [...]} as one text message in those fragments (a ping after the first), "ping": payload,
  // "oversize": n (a frame header announcing n bytes), "close": true. Returns how many connections
  // it reached.
  int relay_push(const std::string& json_object);
  // The environment that points a `vmr tui` at this relay over TLS: VELMOR_RELAY_URL and
  // VELMOR_CA_FILE.
  std::map<std::string, std::string> relay_environment() const;
  // What the relay received since the reset: {"upgrades": [{n, path, host}], "frames": [{n, type,
  // data, at}]} (type "text", "ping", "pong" or "close"; n numbers the connections from 1; at: when
  // it came, Unix milliseconds).
  std::string relay_frames();
  // When the relay received the last text message (Unix milliseconds); 0 when none came.
  int64_t relay_last_text_at();
  // Runs `run` on the calling thread and ends its network waits, as if their time had run out,
  // once its relay client has read everything the relay sent in answer to its first message: a
  // ping goes out after that message came, and its pong is awaited (testing::eventually). A row
  // whose outcome is the time run out after what the relay sent needs no guess of how soon a
  // loaded machine delivers it; the read's own bound stays the product's.
  void run_until_relay_answered(const std::function<void()>& run);

  // ---- the chat router's streaming mode (tests/service/chat_stream.mjs) ----

  // Queues event streams (a JSON object or a list) that answer the next chat requests asking for
  // "stream": true, in order: {"steps": [...], "cut": true?, "status": n?}. A step is
  // {"content": text}, {"toolCalls": [deltas]}, {"error": message}, {"done": true},
  // {"data": value}, {"wait": ms} or a text written as it is.
  void chat_streams(const std::string& json);

 private:
  ServiceStandIn();

  std::string ready_file_;
  TestCertificate certificate_;
  ChildServer child_;
};

}  // namespace vmr::testing
