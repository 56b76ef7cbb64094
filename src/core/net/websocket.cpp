#include "core/net/websocket.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "core/base64.hpp"
#include "core/crypto.hpp"
#include "core/little_endian.hpp"
#include "core/numbers.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

namespace vmr {
namespace {

constexpr std::string_view kScheme = "ws://";
constexpr std::string_view kSecureScheme = "wss://";
constexpr std::string_view kSwitchingProtocols = "HTTP/1.1 101";
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr size_t kMaskChunk = 4096;
constexpr uint8_t kFinBit = 0x80;
constexpr uint8_t kMaskBit = 0x80;
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view kAcceptHeader = "sec-websocket-accept";

// The value of the reply head's Sec-WebSocket-Accept header (name in any letter case, value
// without surrounding blanks); none without one.
std::optional<std::string_view> accept_header(std::string_view head) {
  size_t at = head.find("\r\n");
  while (at != std::string_view::npos) {
    const size_t start = at + 2;
    at = head.find("\r\n", start);
    const std::string_view line =
        head.substr(start, at == std::string_view::npos ? at : at - start);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trim(line.substr(0, colon), " \t");
    if (name.size() != kAcceptHeader.size() || !contains_folded(name, kAcceptHeader)) continue;
    return trim(line.substr(colon + 1), " \t");
  }
  return std::nullopt;
}

// 16 random bytes in standard base64: the Sec-WebSocket-Key of one handshake. RFC 6455 wants a
// fresh nonce per connection, so that a proxy cannot answer from a cached upgrade.
Result<std::string> make_handshake_key() {
  std::array<uint8_t, 16> raw{};
  if (auto r = random_bytes(raw); !r) return fail(r.error());
  return base64_encode(raw);
}

// Splits a URL of the given scheme (in any letter case) as the one endpoint check reads it; a
// port that is absent is `default_port`.
Result<WsUrl> parse_url(std::string_view url, std::string_view scheme, uint16_t default_port) {
  if (!starts_with_folded(url, scheme)) return fail(Error::InvalidUrl);
  const auto authority = endpoint_authority(url, EndpointKind::WebSocket);
  if (!authority) return fail(Error::InvalidUrl);
  WsUrl out;
  out.host = std::string(authority->host);
  out.port = authority->port.value_or(default_port);
  out.secure = scheme == kSecureScheme;
  // The request line's target: a query right after the host still follows a "/".
  if (!authority->target.empty()) {
    out.path.assign(authority->target);
    if (!out.path.starts_with('/')) out.path.insert(out.path.begin(), '/');
  }
  return out;
}

}  // namespace

std::string ws_accept_value(std::string_view key) {
  std::string input(key);
  input += kAcceptGuid;
  std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1) {
    return {};
  }
  return base64_encode(std::span(digest.data(), size));
}

std::string_view ws_breach_text(Error e) {
  switch (e) {
    case Error::StreamTooLong:
      return "sent a WebSocket message over the 1 MiB limit";
    case Error::InsufficientData:
      return "cut a WebSocket frame short (the stream ended inside it)";
    case Error::InvalidData:
      return "broke off a fragmented WebSocket message before its end";
    case Error::InvalidFormat:
      return "sent a WebSocket continuation frame with no message open";
    default:
      return {};
  }
}

Result<WsUrl> ws_parse_url(std::string_view url) { return parse_url(url, kScheme, 80); }

Result<WsUrl> wss_parse_url(std::string_view url) { return parse_url(url, kSecureScheme, 443); }

Result<WsUrl> ws_parse_any_url(std::string_view url) {
  return starts_with_folded(url, kSecureScheme) ? wss_parse_url(url) : ws_parse_url(url);
}

std::string ws_authority(const WsUrl& url, bool with_port) {
  // Only an IPv6 address holds a ':' (the parser takes the host up to the port's).
  const bool bracketed = url.host.find(':') != std::string::npos;
  std::string out;
  if (bracketed) out += '[';
  out += url.host;
  if (bracketed) out += ']';
  if (with_port) {
    out += ':';
    out += std::to_string(url.port);
  }
  return out;
}

Result<std::string> ws_handshake_request(const WsUrl& url, std::string_view key) {
  std::string req;
  req.reserve(kWsMaxRequest);
  req += "GET ";
  req += url.path;
  req += " HTTP/1.1\r\nHost: ";
  req += ws_authority(url, url.host_header_port);
  req += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
  req += key;
  req += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (req.size() > kWsMaxRequest) return fail(Error::HandshakeFailed);
  return req;
}

Result<void> ws_handshake(StreamReader& reader, StreamWriter& writer, const WsUrl& url,
                          std::string_view* fault) {
  auto refused = [fault](std::string_view why) {
    if (fault) *fault = why;
    return fail(Error::HandshakeFailed);
  };
  auto key = make_handshake_key();
  if (!key) return fail(key.error());
  auto req = ws_handshake_request(url, *key);
  if (!req) return fail(req.error());
  if (!writer.write(*req) || !writer.flush())
    return refused("closed the connection before the WebSocket upgrade");

  // One byte at a time out of the buffered reader, so that the reader keeps whatever the server
  // sent after the blank line: those bytes are already the first frames.
  std::array<char, kWsMaxReplyHead> head{};
  size_t len = 0;
  while (len < head.size()) {
    uint8_t byte = 0;
    auto got = reader.read_some(std::span(&byte, 1));
    if (!got || *got == 0) return refused("did not accept the WebSocket upgrade");
    head[len++] = static_cast<char>(byte);
    if (std::string_view(head.data(), len).ends_with(kHeadEnd)) break;
  }
  const std::string_view reply(head.data(), len);
  if (!reply.starts_with(kSwitchingProtocols)) {
    return refused("did not accept the WebSocket upgrade");
  }
  // The accept value proves that the peer read this upgrade's key (a WebSocket server, not a
  // cache or a server of something else answering 101).
  const auto accept = accept_header(reply);
  if (!accept) return refused("answered the upgrade without Sec-WebSocket-Accept");
  if (*accept != ws_accept_value(*key)) {
    return refused("answered the upgrade with a wrong Sec-WebSocket-Accept");
  }
  return {};
}

Result<WsConnection> ws_connect_over(std::unique_ptr<ByteStream> stream, const WsUrl& url,
                                     std::string_view* fault) {
  WsConnection conn(std::move(stream));
  if (auto r = ws_handshake(conn.reader, conn.writer, url, fault); !r) return fail(r.error());
  conn.connected = true;
  return conn;
}

Result<WsConnection> ws_connect(std::string_view url) {
  auto parts = ws_parse_url(url);
  if (!parts) return fail(parts.error());
  auto tcp = tcp_connect(parts->host, parts->port);
  if (!tcp) return fail(tcp.error());
  return ws_connect_over(std::move(*tcp), *parts);
}

Result<void> ws_send_text(WsConnection& conn, std::string_view text) {
  if (auto r = ws_write_text_frame(conn.writer, text); !r) return r;
  return conn.writer.flush();
}

Result<void> WsMessageJoiner::admit(const WsFrameHeader& header) const {
  const uint8_t op = header.opcode;
  // A new message or a goodbye before the open one ended leaves it cut with no way to read on.
  if (partial && (op == kWsOpText || op == kWsOpBinary || op == kWsOpClose)) {
    return fail(Error::InvalidData);
  }
  if (!partial && op == kWsOpContinuation) return fail(Error::InvalidFormat);
  const uint64_t so_far = partial && op == kWsOpContinuation ? partial->payload.size() : 0;
  if (header.payload_length > kWsMaxPayload - so_far) return fail(Error::StreamTooLong);
  return {};
}

std::optional<WsMessage> WsMessageJoiner::take(const WsFrameHeader& header,
                                               std::vector<uint8_t>& payload) {
  const uint8_t op = header.opcode;
  if (op == kWsOpText || op == kWsOpBinary) {
    WsMessage msg{std::move(payload), op == kWsOpText};
    if (header.fin) return msg;
    partial = std::move(msg);
  } else if (op == kWsOpContinuation && partial) {
    partial->payload.insert(partial->payload.end(), payload.begin(), payload.end());
    if (header.fin) {
      std::optional<WsMessage> done = std::move(partial);
      partial.reset();
      return done;
    }
  }
  return std::nullopt;
}

Result<std::optional<WsMessage>> ws_read_message(WsConnection& conn) {
  WsMessageJoiner& joiner = conn.joiner;
  for (;;) {
    auto header = ws_read_frame_header(conn.reader);
    if (!header) {
      if (header.error() == Error::EndOfStream) {
        conn.connected = false;
        // Between frames but inside a message: the message was cut.
        if (joiner.partial) return fail(Error::InsufficientData);
        return std::nullopt;
      }
      if (header.error() == Error::InsufficientData) conn.connected = false;
      return fail(header.error());
    }
    if (auto admitted = joiner.admit(*header); !admitted) {
      conn.connected = false;
      return fail(admitted.error());
    }

    std::vector<uint8_t> payload(static_cast<size_t>(header->payload_length));
    if (!payload.empty()) {
      if (auto r = ws_read_exact(conn.reader, payload); !r) {
        conn.connected = false;
        return fail(r.error() == Error::EndOfStream ? Error::InsufficientData : r.error());
      }
    }
    // A server must not mask its frames; one that does is read all the same.
    if (header->masked) ws_unmask(payload, header->mask_key);

    if (auto message = joiner.take(*header, payload)) return message;
    if (header->opcode == kWsOpPing) {
      // A peer that is gone shows up on the next read; nothing to do about it here.
      (void)ws_write_pong_frame(conn.writer, payload);
      (void)conn.writer.flush();
    } else if (header->opcode == kWsOpClose) {
      conn.connected = false;
      conn.peer_close = std::move(payload);
      return std::nullopt;
    }
    // Fragments, pongs and reserved opcodes are skipped.
  }
}

// Failures of the goodbye are ignored: the connection ends either way, and a peer that is gone
// cannot be told.
void ws_close(WsConnection& conn) {
  if (conn.connected) {
    (void)ws_write_close_frame(conn.writer);
    (void)conn.writer.flush();
    conn.connected = false;
  }
  if (conn.stream) conn.stream->close();
}

// The payload is masked into a scratch buffer a chunk at a time, so that the caller's bytes stay
// as they are and a large message needs no second copy of itself.
Result<void> ws_write_frame_masked(StreamWriter& writer, uint8_t opcode,
                                   std::span<const uint8_t> payload,
                                   std::array<uint8_t, 4> mask_key) {
  std::array<uint8_t, 14> head{};
  size_t n = 0;
  head[n++] = static_cast<uint8_t>(kFinBit | (opcode & 0x0F));
  const uint64_t len = payload.size();
  if (len < 126) {
    head[n++] = static_cast<uint8_t>(kMaskBit | len);
  } else if (len <= 0xFFFF) {
    head[n++] = kMaskBit | 126;
    head[n++] = static_cast<uint8_t>(len >> 8);
    head[n++] = static_cast<uint8_t>(len);
  } else {
    head[n++] = kMaskBit | 127;
    for (int shift = 56; shift >= 0; shift -= 8) head[n++] = static_cast<uint8_t>(len >> shift);
  }
  std::memcpy(head.data() + n, mask_key.data(), mask_key.size());
  n += mask_key.size();
  if (auto r = writer.write(std::span(head.data(), n)); !r) return r;

  std::array<uint8_t, kMaskChunk> scratch{};
  for (size_t off = 0; off < payload.size(); off += kMaskChunk) {
    size_t chunk = std::min(kMaskChunk, payload.size() - off);
    // Chunks start at multiples of 4, so the key lines up with the payload's own index.
    for (size_t i = 0; i < chunk; ++i) scratch[i] = payload[off + i] ^ mask_key[i % 4];
    if (auto r = writer.write(std::span(scratch.data(), chunk)); !r) return r;
  }
  return {};
}

// RFC 6455 has every client frame masked with a key the page or program cannot predict, so that
// bytes a client sends cannot pose as a request to an intermediary that does not speak WebSocket.
Result<void> ws_write_frame(StreamWriter& writer, uint8_t opcode,
                            std::span<const uint8_t> payload) {
  std::array<uint8_t, 4> mask{};
  if (auto r = random_bytes(mask); !r) return r;
  return ws_write_frame_masked(writer, opcode, payload, mask);
}

Result<void> ws_write_text_frame(StreamWriter& writer, std::string_view text) {
  return ws_write_frame(writer, kWsOpText, text_bytes(text));
}

Result<void> ws_write_pong_frame(StreamWriter& writer, std::span<const uint8_t> payload) {
  return ws_write_frame(writer, kWsOpPong, payload);
}

Result<void> ws_write_close_frame(StreamWriter& writer) {
  static constexpr std::array<uint8_t, 2> kNormalClosure = {0x03, 0xE8};  // 1000, big-endian
  return ws_write_frame(writer, kWsOpClose, kNormalClosure);
}

// The extended lengths are big-endian, unlike the rest of the program's wire formats.
Result<WsFrameHeader> ws_read_frame_header(StreamReader& reader) {
  std::array<uint8_t, 8> b{};
  if (auto r = reader.read_exact(std::span(b.data(), 1)); !r) return fail(r.error());
  // Past the first byte a frame has begun: an end of the stream cuts it.
  auto cut = [](Error e) { return fail(e == Error::EndOfStream ? Error::InsufficientData : e); };
  if (auto r = reader.read_exact(std::span(b.data() + 1, 1)); !r) return cut(r.error());
  WsFrameHeader h;
  h.fin = (b[0] & kFinBit) != 0;
  h.opcode = b[0] & 0x0F;
  h.masked = (b[1] & kMaskBit) != 0;
  uint64_t len = b[1] & 0x7F;
  if (len == 126 || len == 127) {
    size_t width = len == 126 ? 2 : 8;
    if (auto r = reader.read_exact(std::span(b.data(), width)); !r) return cut(r.error());
    len = 0;
    for (size_t i = 0; i < width; ++i) len = (len << 8) | b[i];
  }
  h.payload_length = len;
  if (h.masked) {
    if (auto r = reader.read_exact(h.mask_key); !r) return cut(r.error());
  }
  return h;
}

Result<void> ws_read_exact(StreamReader& reader, std::span<uint8_t> buffer) {
  return reader.read_exact(buffer);
}

void ws_unmask(std::span<uint8_t> buffer, std::array<uint8_t, 4> mask_key) {
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] ^= mask_key[i % 4];
}

}  // namespace vmr
