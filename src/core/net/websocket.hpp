// The program's own WebSocket client (RFC 6455, client side). ws_connect opens a plain "ws://"
// connection; secure URLs are refused here: a "wss://" caller opens its TLS stream
// (core/net/tls_stream.hpp) and reuses the routines below on it: the upgrade handshake
// (ws_handshake, ws_connect_over) and the frame routines, which work on any
// StreamReader/StreamWriter rather than on a socket.
//
// Frames written are client frames: FIN set, always masked with four fresh random bytes, in the
// 7-bit, 16-bit or 64-bit length form. A received payload above 1 MiB ends the connection with
// an error, as does a stream that ends inside a frame or a fragmented message broken off by a new
// message or a close frame: a peer that breaks the protocol is a failure, never an empty answer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/net/stream.hpp"

namespace vmr {

inline constexpr uint8_t kWsOpContinuation = 0;
inline constexpr uint8_t kWsOpText = 1;
inline constexpr uint8_t kWsOpBinary = 2;
inline constexpr uint8_t kWsOpClose = 8;
inline constexpr uint8_t kWsOpPing = 9;
inline constexpr uint8_t kWsOpPong = 10;

// Largest payload accepted from the peer, for one frame and for a whole fragmented message.
inline constexpr uint64_t kWsMaxPayload = 1048576;
// The upgrade request must fit here; the reply head is read into at most kWsMaxReplyHead bytes.
inline constexpr size_t kWsMaxRequest = 512;
inline constexpr size_t kWsMaxReplyHead = 1024;

struct WsFrameHeader {
  uint64_t payload_length = 0;
  bool fin = false;
  uint8_t opcode = 0;  // low 4 bits of the first byte
  bool masked = false;
  std::array<uint8_t, 4> mask_key{};  // meaningful only when masked
};

// One received text (opcode 1) or binary (opcode 2) message, all fragments joined.
struct WsMessage {
  std::vector<uint8_t> payload;
  bool is_text = false;

  std::string_view text() const {
    return {reinterpret_cast<const char*>(payload.data()), payload.size()};
  }
};

// The parts of a "ws://host[:port][/path]" or "wss://host[:port][/path]" URL.
struct WsUrl {
  // Never the user information before an "@"; an IPv6 address without its brackets, as the
  // resolver takes it.
  std::string host;
  uint16_t port = 80;
  std::string path = "/";        // from the end of the authority, query included
  bool host_header_port = true;  // the upgrade's Host header names the port too
  bool secure = false;           // "wss://": the connection runs over TLS
};

// The data frames of one message joined in order, for readers that take a connection's frames
// one at a time. Each frame goes through admit() once its header is read, then, its payload read
// whole and unmasked, through take().
struct WsMessageJoiner {
  std::optional<WsMessage> partial;  // a message whose first frame came without FIN

  // Whether the frame may follow what came before: InvalidData for a new text or binary message,
  // or a close frame, while a fragmented message is open (the peer broke it off); InvalidFormat
  // for a continuation while none is open (what it carries belongs to no message); StreamTooLong
  // when the frame would take the message past kWsMaxPayload. Judged before any payload is read:
  // the length is the peer's word, up to 2^64 - 1.
  Result<void> admit(const WsFrameHeader& header) const;
  // The message the frame ends, when it ends one; none for a first fragment, a continuation that
  // is not the last and control frames (which stay the caller's to handle; `payload` is then left
  // as it was).
  std::optional<WsMessage> take(const WsFrameHeader& header, std::vector<uint8_t>& payload);
};

// An open connection. One thread at a time. Destroying it closes the stream without a close
// frame; ws_close says goodbye first.
struct WsConnection {
  std::unique_ptr<ByteStream> stream;
  bool connected = false;
  StreamReader reader;  // keeps bytes received beyond one message for the next read
  StreamWriter writer;
  // A message that ws_read_message began and has not ended yet (a read that failed with Timeout
  // may leave one open).
  WsMessageJoiner joiner;
  // The payload of the peer's close frame, once one came (its status code, when it carries one,
  // in the first two bytes).
  std::optional<std::vector<uint8_t>> peer_close;

  explicit WsConnection(std::unique_ptr<ByteStream> s)
      : stream(std::move(s)), reader(*stream), writer(*stream) {}
};

// Splits a URL. InvalidUrl unless it begins with "ws://" (in any letter case) and the one endpoint
// check (is_endpoint_url) accepts it: no space or control byte, a host that reads (a name, four
// numbers with dots, an IPv6 address in brackets without a zone) and a port of digits from 1 to
// 65535 when a ':' gives one. The authority is read as curl reads it (endpoint_authority): it
// runs to the first "/", "?" or "#", and user information in it ("user:password@") is dropped,
// never taken as the host. The path runs from there to the fragment, which is never sent.
Result<WsUrl> ws_parse_url(std::string_view url);
// The same for a "wss://" URL (a TLS connection), whose port is 443 unless it names another.
Result<WsUrl> wss_parse_url(std::string_view url);
// Either of the two, by the URL's scheme.
Result<WsUrl> ws_parse_any_url(std::string_view url);

// The host as a URL writes it (an IPv6 address in brackets), followed by ":" and the port when
// `with_port` is set.
std::string ws_authority(const WsUrl& url, bool with_port);

// The upgrade request: "GET <path> HTTP/1.1", Host "<host>:<port>" (or "<host>" alone when the
// URL's host_header_port is off; an IPv6 host in brackets), the upgrade headers, the
// 24-character key and version 13. HandshakeFailed when it is longer than kWsMaxRequest bytes.
Result<std::string> ws_handshake_request(const WsUrl& url, std::string_view key);

// The Sec-WebSocket-Accept value that answers `key`: base64(SHA-1(key + the RFC 6455 GUID)).
std::string ws_accept_value(std::string_view key);

// Runs the upgrade on an open stream with a fresh random key: sends the request, reads the
// reply head up to its blank line (at most kWsMaxReplyHead bytes), wants "HTTP/1.1 101" at its
// start and a Sec-WebSocket-Accept header that answers the key. Bytes after the blank line stay
// in `reader` as the first frames. Every failure is HandshakeFailed (a failing random source
// gives its own error); `fault`, when given, then says what the peer did, in words that follow
// its name ("did not accept the WebSocket upgrade").
Result<void> ws_handshake(StreamReader& reader, StreamWriter& writer, const WsUrl& url,
                          std::string_view* fault = nullptr);

// Upgrades `stream` (plain or TLS) and returns the connected connection; `fault` as ws_handshake.
Result<WsConnection> ws_connect_over(std::unique_ptr<ByteStream> stream, const WsUrl& url,
                                     std::string_view* fault = nullptr);

// Opens a "ws://" URL: InvalidUrl for any other scheme (before any network activity), the
// lookup and connect errors of tcp_connect unchanged, then HandshakeFailed as above.
Result<WsConnection> ws_connect(std::string_view url);

// Sends one text message and flushes.
Result<void> ws_send_text(WsConnection& conn, std::string_view text);

// The next text or binary message. Pings are answered with a pong carrying the same payload;
// pongs and unknown opcodes are skipped; fragments are joined (in `joiner`) up to their final
// frame. Returns none, with `connected` cleared, when the peer sent a close frame (its payload
// kept in `peer_close`) or ended the stream between messages. Clears `connected` and fails with
// StreamTooLong when the peer announced more than kWsMaxPayload bytes for a message, with
// InsufficientData when the stream ended inside a frame or a fragmented message, with InvalidData
// when a new message or a close frame broke off a fragmented one, and with InvalidFormat for a
// continuation frame with no message open; any other failed payload read clears `connected` and
// returns its error; any other failed header read returns its error and leaves `connected` as it
// was.
Result<std::optional<WsMessage>> ws_read_message(WsConnection& conn);

// What a peer did, for a read that failed with `e` as one of the breaches above, in words that
// follow its name ("sent a WebSocket message over the 1 MiB limit"); empty for other errors.
std::string_view ws_breach_text(Error e);

// When still connected, sends a close frame (status 1000) and clears `connected`, ignoring
// errors; always closes the stream.
void ws_close(WsConnection& conn);

// Writes one complete client frame (FIN set, masked with four fresh random bytes). Nothing is
// flushed. The caller's payload is not changed.
Result<void> ws_write_frame(StreamWriter& writer, uint8_t opcode, std::span<const uint8_t> payload);
// The same with a given mask key, so that frames can be compared byte for byte.
Result<void> ws_write_frame_masked(StreamWriter& writer, uint8_t opcode,
                                   std::span<const uint8_t> payload,
                                   std::array<uint8_t, 4> mask_key);
Result<void> ws_write_text_frame(StreamWriter& writer, std::string_view text);
Result<void> ws_write_pong_frame(StreamWriter& writer, std::span<const uint8_t> payload);
// Close frame with status 1000 (payload 0x03 0xE8).
Result<void> ws_write_close_frame(StreamWriter& writer);

// Reads a frame header: 2 bytes, the 16- or 64-bit big-endian length when the 7-bit one is 126
// or 127, then the mask key when masked. EndOfStream when the stream ends before its first
// byte, InsufficientData when it ends inside it.
Result<WsFrameHeader> ws_read_frame_header(StreamReader& reader);

// Fills `buffer` completely; EndOfStream when the stream ends first.
Result<void> ws_read_exact(StreamReader& reader, std::span<uint8_t> buffer);

// XORs byte i of `buffer` with byte (i mod 4) of the key, in place.
void ws_unmask(std::span<uint8_t> buffer, std::array<uint8_t, 4> mask_key);

}  // namespace vmr
