#include "core/net/websocket.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/strings.hpp"
#include "support/ws_test_server.hpp"

namespace vmr {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(std::initializer_list<int> list) {
  Bytes out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

Bytes byte_vector(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An unmasked server frame with FIN set unless told otherwise.
Bytes server_frame(uint8_t opcode, const Bytes& payload, bool fin = true) {
  Bytes f{static_cast<uint8_t>((fin ? 0x80 : 0) | opcode)};
  size_t n = payload.size();
  if (n < 126) {
    f.push_back(static_cast<uint8_t>(n));
  } else if (n <= 0xFFFF) {
    f.insert(f.end(), {126, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  } else {
    f.push_back(127);
    for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<uint8_t>(uint64_t{n} >> s));
  }
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// The payload patterns of ws_server.mjs.
std::string text_pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}
Bytes binary_pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 251);
  return b;
}

// The marker in a scripted chunk that stands for the accept value of the key written so far.
constexpr std::string_view kAcceptMarker = "{accept}";

// A stream that hands out scripted chunks (one chunk, or what is left of it, per read) and keeps
// everything written to it. A chunk's accept marker becomes the answer to the upgrade's key once
// the chunk is first read.
class ScriptedStream final : public ByteStream {
 public:
  explicit ScriptedStream(std::deque<Bytes> chunks) : chunks_(std::move(chunks)) {}
  Result<size_t> read_some(std::span<uint8_t> out) override {
    ++reads;
    if (chunks_.empty()) {
      if (when_empty) return fail(*when_empty);
      return 0;
    }
    Bytes& c = chunks_.front();
    answer_key(c);
    size_t n = std::min(out.size(), c.size());
    std::copy_n(c.begin(), n, out.begin());
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n));
    if (c.empty()) chunks_.pop_front();
    return n;
  }
  Result<void> write_all(std::span<const uint8_t> data) override {
    written.insert(written.end(), data.begin(), data.end());
    return {};
  }
  void close() override { closed = true; }
  // Another chunk after those scripted.
  void add(Bytes chunk) { chunks_.push_back(std::move(chunk)); }

  Bytes written;
  bool closed = false;
  int reads = 0;
  std::optional<Error> when_empty;  // what a read gives once the chunks are used up (else the end)

 private:
  void answer_key(Bytes& chunk) const {
    std::string text(chunk.begin(), chunk.end());
    const size_t at = text.find(kAcceptMarker);
    if (at == std::string::npos) return;
    const std::string sent(written.begin(), written.end());
    const size_t k = sent.find("Sec-WebSocket-Key: ") + 19;
    text.replace(at, kAcceptMarker.size(),
                 ws_accept_value(sent.substr(k, sent.find("\r\n", k) - k)));
    chunk.assign(text.begin(), text.end());
  }

  std::deque<Bytes> chunks_;
};

// Hands every call on to a stream that the test keeps, so the test can look at it after the
// connection that owned this one is gone.
class BorrowedStream final : public ByteStream {
 public:
  explicit BorrowedStream(ByteStream& inner) : inner_(inner) {}
  Result<size_t> read_some(std::span<uint8_t> out) override { return inner_.read_some(out); }
  Result<void> write_all(std::span<const uint8_t> data) override { return inner_.write_all(data); }
  void close() override { inner_.close(); }

 private:
  ByteStream& inner_;
};

// A connection over scripted input; `stream` stays valid as long as the connection.
struct Scripted {
  ScriptedStream* stream;
  WsConnection conn;
  explicit Scripted(std::deque<Bytes> chunks)
      : Scripted(std::make_unique<ScriptedStream>(std::move(chunks))) {}

 private:
  explicit Scripted(std::unique_ptr<ScriptedStream> s) : stream(s.get()), conn(std::move(s)) {
    conn.connected = true;
  }
};

// Decodes the client frames in `wire`, checking that each is masked and final.
struct DecodedFrame {
  uint8_t opcode;
  Bytes payload;
};
std::vector<DecodedFrame> decode_client_frames(const Bytes& wire) {
  ScriptedStream s({wire});
  StreamReader r(s);
  std::vector<DecodedFrame> out;
  while (r.buffered() > 0 || out.empty()) {
    auto h = ws_read_frame_header(r);
    if (!h) break;
    EXPECT_TRUE(h->masked);
    EXPECT_TRUE(h->fin);
    Bytes p(h->payload_length);
    EXPECT_TRUE(ws_read_exact(r, p).has_value());
    ws_unmask(p, h->mask_key);
    out.push_back({h->opcode, std::move(p)});
  }
  return out;
}

// --- Frame encoding ---------------------------------------------------------------------------

TEST(WsFrames, MaskedHelloMatchesTheStandardExample) {
  ScriptedStream s({});
  StreamWriter w(s);
  ASSERT_TRUE(ws_write_frame_masked(w, kWsOpText, byte_vector("Hello"), {0x37, 0xfa, 0x21, 0x3d}));
  ASSERT_TRUE(w.flush());
  EXPECT_EQ(s.written, bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));
}

TEST(WsFrames, LengthForms) {
  struct Case {
    size_t length;
    Bytes head;  // first bytes up to the mask key
  };
  const Case cases[] = {
      {0, bytes({0x82, 0x80})},
      {125, bytes({0x82, 0x80 | 125})},
      {126, bytes({0x82, 0xFE, 0x00, 0x7E})},
      {256, bytes({0x82, 0xFE, 0x01, 0x00})},
      {65535, bytes({0x82, 0xFE, 0xFF, 0xFF})},
      {65536, bytes({0x82, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0})},
      {100000, bytes({0x82, 0xFF, 0, 0, 0, 0, 0, 0x01, 0x86, 0xA0})},
  };
  const std::array<uint8_t, 4> key = {0x01, 0x80, 0xFF, 0x5A};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes payload = binary_pattern(c.length);
    const Bytes original = payload;
    ScriptedStream s({});
    StreamWriter w(s);
    ASSERT_TRUE(ws_write_frame_masked(w, kWsOpBinary, payload, key));
    ASSERT_TRUE(w.flush());
    EXPECT_EQ(payload, original);  // the caller's payload is untouched
    ASSERT_EQ(s.written.size(), c.head.size() + 4 + c.length);
    EXPECT_EQ(Bytes(s.written.begin(), s.written.begin() + c.head.size()), c.head);
    EXPECT_EQ(Bytes(s.written.begin() + c.head.size(), s.written.begin() + c.head.size() + 4),
              Bytes(key.begin(), key.end()));
    // Every byte, across the 4 KiB masking chunks, is masked with key byte (i mod 4).
    size_t body = c.head.size() + 4;
    size_t wrong = 0;
    for (size_t i = 0; i < c.length; ++i) {
      if ((s.written[body + i] ^ key[i % 4]) != payload[i]) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(WsFrames, WrappersAndFreshMasks) {
  ScriptedStream s({});
  StreamWriter w(s);
  ASSERT_TRUE(ws_write_text_frame(w, "hi"));
  ASSERT_TRUE(ws_write_pong_frame(w, byte_vector("abc")));
  ASSERT_TRUE(ws_write_close_frame(w));
  ASSERT_TRUE(ws_write_frame(w, kWsOpPing, {}));
  ASSERT_TRUE(w.flush());
  auto frames = decode_client_frames(s.written);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].opcode, kWsOpText);
  EXPECT_EQ(frames[0].payload, byte_vector("hi"));
  EXPECT_EQ(frames[1].opcode, kWsOpPong);
  EXPECT_EQ(frames[1].payload, byte_vector("abc"));
  EXPECT_EQ(frames[2].opcode, kWsOpClose);
  EXPECT_EQ(frames[2].payload, bytes({0x03, 0xE8}));
  EXPECT_EQ(frames[3].opcode, kWsOpPing);
  EXPECT_TRUE(frames[3].payload.empty());

  // Two frames of the same text carry different masks (a repeat has odds of 2^-32).
  ScriptedStream s2({});
  StreamWriter w2(s2);
  ASSERT_TRUE(ws_write_text_frame(w2, "same"));
  ASSERT_TRUE(ws_write_text_frame(w2, "same"));
  ASSERT_TRUE(w2.flush());
  ASSERT_EQ(s2.written.size(), 20u);
  EXPECT_NE(Bytes(s2.written.begin() + 2, s2.written.begin() + 6),
            Bytes(s2.written.begin() + 12, s2.written.begin() + 16));
}

// --- Frame headers ----------------------------------------------------------------------------

TEST(WsFrames, HeadersOfTheStandardExamples) {
  struct Case {
    const char* name;
    Bytes wire;
    bool fin;
    uint8_t opcode;
    uint64_t length;
    bool masked;
  };
  const Case cases[] = {
      {"unmasked Hello", bytes({0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}), true, 1, 5, false},
      {"masked Hello", bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f}), true, 1, 5, true},
      {"first fragment", bytes({0x01, 0x03, 0x48, 0x65, 0x6c}), false, 1, 3, false},
      {"last fragment", bytes({0x80, 0x02, 0x6c, 0x6f}), true, 0, 2, false},
      {"ping", bytes({0x89, 0x05}), true, 9, 5, false},
      {"256 bytes", bytes({0x82, 0x7E, 0x01, 0x00}), true, 2, 256, false},
      {"64 KiB", bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}), true, 2, 65536, false},
      {"reserved bits ignored", bytes({0xF2, 0x00}), true, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream s({c.wire});
    StreamReader r(s);
    auto h = ws_read_frame_header(r);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->fin, c.fin);
    EXPECT_EQ(h->opcode, c.opcode);
    EXPECT_EQ(h->payload_length, c.length);
    EXPECT_EQ(h->masked, c.masked);
    if (c.masked) {
      EXPECT_EQ(h->mask_key, (std::array<uint8_t, 4>{0x37, 0xfa, 0x21, 0x3d}));
    }
  }
}

// The end of the stream before a frame is the peer gone; inside one, a frame cut short.
TEST(WsFrames, HeaderCutShort) {
  struct Case {
    Bytes wire;
    Error error;
  };
  const Case cases[] = {{{}, Error::EndOfStream},
                        {bytes({0x81}), Error::InsufficientData},
                        {bytes({0x82, 0x7E, 0x01}), Error::InsufficientData},
                        {bytes({0x82, 0x7F, 0, 0, 0, 0}), Error::InsufficientData},
                        {bytes({0x81, 0x85, 0x37, 0xfa}), Error::InsufficientData}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire.size());
    ScriptedStream s({c.wire});
    StreamReader r(s);
    EXPECT_EQ(ws_read_frame_header(r).error(), c.error);
  }
}

TEST(WsFrames, ReadExactAcrossChunksAndUnmask) {
  ScriptedStream s({bytes({0x7f, 0x9f}), bytes({0x4d}), bytes({0x51, 0x58, 0x00})});
  StreamReader r(s);
  Bytes buf(5);
  ASSERT_TRUE(ws_read_exact(r, buf));
  ws_unmask(buf, {0x37, 0xfa, 0x21, 0x3d});
  EXPECT_EQ(buf, byte_vector("Hello"));
  Bytes more(2);
  EXPECT_EQ(ws_read_exact(r, more).error(), Error::EndOfStream);
}

// --- Reading messages -------------------------------------------------------------------------

TEST(WsReadMessage, SequencesOfFrames) {
  struct Case {
    const char* name;
    std::deque<Bytes> chunks;
    std::vector<std::string> texts;  // messages returned, in order, before none
    bool binary;
  };
  const Bytes hello_masked =
      bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58});
  const Case cases[] = {
      {"masked frame from the peer", {hello_masked}, {"Hello"}, false},
      {"two frames in one segment",
       {concat({server_frame(1, byte_vector("one")), server_frame(1, byte_vector("two"))})},
       {"one", "two"},
       false},
      {"fragments joined",
       {bytes({0x01, 0x03, 0x48, 0x65, 0x6c}), bytes({0x80, 0x02, 0x6c, 0x6f})},
       {"Hello"},
       false},
      {"three fragments and a ping between them",
       {concat({server_frame(2, byte_vector("ab"), false), server_frame(9, byte_vector("p")),
                server_frame(0, byte_vector("cd"), false), server_frame(0, byte_vector("e"))})},
       {"abcde"},
       true},
      {"pong and reserved opcodes skipped",
       {concat({server_frame(10, byte_vector("x")), server_frame(3, byte_vector("z")),
                server_frame(2, byte_vector("data"))})},
       {"data"},
       true},
      {"empty text message", {server_frame(1, {})}, {""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted t(c.chunks);
    for (const std::string& want : c.texts) {
      auto m = ws_read_message(t.conn);
      ASSERT_TRUE(m.has_value());
      ASSERT_TRUE(m->has_value());
      EXPECT_EQ((*m)->text(), want);
      EXPECT_EQ((*m)->is_text, !c.binary);
    }
    auto end = ws_read_message(t.conn);
    ASSERT_TRUE(end.has_value());
    EXPECT_FALSE(end->has_value());
    EXPECT_FALSE(t.conn.connected);
  }
}

TEST(WsReadMessage, PingIsAnsweredWithTheSamePayload) {
  Scripted t({concat({server_frame(9, byte_vector("abc")), server_frame(1, byte_vector("next"))})});
  auto m = ws_read_message(t.conn);
  ASSERT_TRUE(m && *m);
  EXPECT_EQ((*m)->text(), "next");
  auto frames = decode_client_frames(t.stream->written);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].opcode, kWsOpPong);
  EXPECT_EQ(frames[0].payload, byte_vector("abc"));
}

TEST(WsReadMessage, EndingsReturnNone) {
  struct Case {
    const char* name;
    Bytes wire;
    std::optional<Bytes> peer_close;  // what the connection keeps of the peer's close frame
  };
  const Case cases[] = {
      {"close frame", server_frame(8, bytes({0x03, 0xE8})), bytes({0x03, 0xE8})},
      {"close frame with a code and a reason", server_frame(8, bytes({0x03, 0xF3, 'x'})),
       bytes({0x03, 0xF3, 'x'})},
      {"close frame of one byte", server_frame(8, bytes({0x03})), bytes({0x03})},
      {"empty close frame", server_frame(8, {}), Bytes{}},
      {"end of stream", {}, std::nullopt},
  };
  for (const auto& [name, wire, peer_close] : cases) {
    SCOPED_TRACE(name);
    Scripted t({wire});
    auto m = ws_read_message(t.conn);
    ASSERT_TRUE(m.has_value());
    EXPECT_FALSE(m->has_value());
    EXPECT_FALSE(t.conn.connected);
    EXPECT_EQ(t.conn.peer_close, peer_close);
    // The peer is gone: ws_close sends nothing, still closes.
    ws_close(t.conn);
    EXPECT_TRUE(t.stream->written.empty());
    EXPECT_TRUE(t.stream->closed);
  }
}

// A peer that breaks the protocol ends the read with an error that names the breach, never with
// the none of a peer that left.
TEST(WsReadMessage, BreachesAreErrors) {
  struct Case {
    const char* name;
    Bytes wire;
    Error error;
    int max_reads;            // the payload of an over-limit frame is never read
    int messages_before = 0;  // whole messages read before the breach
  };
  Bytes over_limit = bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 0x10, 0x00, 0x01});  // 1,048,577
  Bytes fragments_over_limit =
      concat({server_frame(2, Bytes(600000), false),
              bytes({0x80, 0x7F, 0, 0, 0, 0, 0, 0x07, 0xA1, 0x20})});  // 500,000 more
  const Case cases[] = {
      {"frame over 1 MiB", over_limit, Error::StreamTooLong, 1},
      {"fragments over 1 MiB together", fragments_over_limit, Error::StreamTooLong, 100},
      {"stream cut inside a header", bytes({0x81, 0x7E, 0x01}), Error::InsufficientData, 100},
      {"stream cut inside a payload", bytes({0x81, 0x05, 'H', 'e'}), Error::InsufficientData, 100},
      {"stream ended after a message's first fragment", server_frame(1, byte_vector("a"), false),
       Error::InsufficientData, 100},
      {"new message before the last fragment",
       concat({server_frame(1, byte_vector("a"), false), server_frame(1, byte_vector("b"))}),
       Error::InvalidData, 100},
      {"new binary message after a continuation that did not end it",
       concat({server_frame(2, byte_vector("a"), false), server_frame(0, byte_vector("b"), false),
               server_frame(2, byte_vector("c"))}),
       Error::InvalidData, 100},
      {"close frame before the last fragment",
       concat({server_frame(1, byte_vector("a"), false), server_frame(8, bytes({0x03, 0xE8}))}),
       Error::InvalidData, 100},
      // What a continuation carries belongs to no message: lost, were it skipped.
      {"continuation with no message open", server_frame(0, byte_vector("y")), Error::InvalidFormat,
       100},
      {"continuation after the last fragment",
       concat({server_frame(1, byte_vector("a"), false), server_frame(0, byte_vector("b")),
               server_frame(0, byte_vector("c"))}),
       Error::InvalidFormat, 100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted t({c.wire});
    for (int i = 0; i < c.messages_before; ++i) {
      auto whole = ws_read_message(t.conn);
      ASSERT_TRUE(whole && *whole);
    }
    auto m = ws_read_message(t.conn);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error(), c.error);
    EXPECT_FALSE(t.conn.connected);
    EXPECT_LE(t.stream->reads, c.max_reads);
    // The peer was told off: ws_close sends nothing, still closes.
    ws_close(t.conn);
    EXPECT_TRUE(t.stream->written.empty());
    EXPECT_TRUE(t.stream->closed);
  }
  EXPECT_EQ(ws_breach_text(Error::StreamTooLong), "sent a WebSocket message over the 1 MiB limit");
  EXPECT_EQ(ws_breach_text(Error::InsufficientData),
            "cut a WebSocket frame short (the stream ended inside it)");
  EXPECT_EQ(ws_breach_text(Error::InvalidData),
            "broke off a fragmented WebSocket message before its end");
  EXPECT_EQ(ws_breach_text(Error::InvalidFormat),
            "sent a WebSocket continuation frame with no message open");
  EXPECT_EQ(ws_breach_text(Error::Timeout), "");
}

// A read that runs out of time inside a fragmented message leaves it open on the connection (a
// reader can tell a message never finished from silence); the next read goes on with it.
TEST(WsReadMessage, AMessageBegunStaysOpenAcrossReads) {
  Scripted t({server_frame(1, byte_vector("ab"), false)});
  t.stream->when_empty = Error::Timeout;
  auto first = ws_read_message(t.conn);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), Error::Timeout);
  ASSERT_TRUE(t.conn.joiner.partial.has_value());
  EXPECT_EQ(t.conn.joiner.partial->text(), "ab");

  t.stream->add(server_frame(0, byte_vector("c")));
  auto joined = ws_read_message(t.conn);
  ASSERT_TRUE(joined && *joined);
  EXPECT_EQ((*joined)->text(), "abc");
  EXPECT_FALSE(t.conn.joiner.partial.has_value());
}

TEST(WsReadMessage, ExactlyOneMebibyteIsDelivered) {
  Bytes payload = binary_pattern(1048576);
  Scripted t({server_frame(2, payload)});
  auto m = ws_read_message(t.conn);
  ASSERT_TRUE(m && *m);
  EXPECT_EQ((*m)->payload, payload);
  EXPECT_TRUE(t.conn.connected);
}

TEST(WsClose, SendsStatus1000OnceWhileConnected) {
  Scripted t(std::deque<Bytes>{});
  ws_close(t.conn);
  EXPECT_FALSE(t.conn.connected);
  EXPECT_TRUE(t.stream->closed);
  auto frames = decode_client_frames(t.stream->written);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].opcode, kWsOpClose);
  EXPECT_EQ(frames[0].payload, bytes({0x03, 0xE8}));
}

// --- URLs and the handshake -------------------------------------------------------------------

TEST(WsUrlParse, Cases) {
  struct Case {
    const char* url;
    const char* host;
    uint16_t port;
    const char* path;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:8900", "127.0.0.1", 8900, "/"},
      {"ws://example.org", "example.org", 80, "/"},
      {"ws://h:8080/path?q=a/b", "h", 8080, "/path?q=a/b"},
      {"ws://h:65535/a:b", "h", 65535, "/a:b"},
      {"ws://h:1", "h", 1, "/"},
      // The authority ends at a '?' as at a '/'; the fragment is never sent.
      {"ws://h:81?x=1", "h", 81, "/?x=1"},
      {"ws://h/a#frag", "h", 80, "/a"},
      {"wss://relay.example/vmrchan", "relay.example", 443, "/vmrchan"},
      {"wss://127.0.0.1:8443", "127.0.0.1", 8443, "/"},
      // The scheme in any case.
      {"WS://h:81/a", "h", 81, "/a"},
      {"WsS://h/a", "h", 443, "/a"},
      // User information is never the host, nor the port.
      {"ws://u:SECRETPW@127.0.0.1:7999/x", "127.0.0.1", 7999, "/x"},
      {"wss://u:SECRETPW@relay.example/vmrchan", "relay.example", 443, "/vmrchan"},
      {"wss://a@b:c@relay.example:8443", "relay.example", 8443, "/"},
      // An IPv6 address goes to the resolver without its brackets.
      {"ws://[::1]:7005/", "::1", 7005, "/"},
      {"ws://[::1]/vmrchan", "::1", 80, "/vmrchan"},
      {"wss://[::1]/vmrchan", "::1", 443, "/vmrchan"},
      {"wss://[2001:db8::a:1]:8443/r?x=[y]", "2001:db8::a:1", 8443, "/r?x=[y]"},
      {"ws://[::ffff:127.0.0.1]:9", "::ffff:127.0.0.1", 9, "/"},
      {"ws://u:p@[::1]:7005/", "::1", 7005, "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const bool secure = starts_with_folded(c.url, "wss://");
    auto u = secure ? wss_parse_url(c.url) : ws_parse_url(c.url);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->port, c.port);
    EXPECT_EQ(u->path, c.path);
    EXPECT_EQ(u->secure, secure);
    auto any = ws_parse_any_url(c.url);
    ASSERT_TRUE(any.has_value());
    EXPECT_EQ(any->host, c.host);
    EXPECT_EQ(any->port, c.port);
    EXPECT_EQ(any->secure, secure);
  }
}

// Brackets hold an IPv6 address and nothing else, and only a port may follow them.
TEST(WsUrlParse, BracketsHoldAnIpv6AddressAlone) {
  for (const char* url :
       {"ws://[::1/", "ws://[::1]x/", "ws://[::1]x:80/", "wss://[]/", "ws://[127.0.0.1]/",
        "ws://[relay.example]/", "wss://[:::1]/", "ws://[::1]]:80/", "ws://[fe80::1%25lo]/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(ws_parse_any_url(url).error(), Error::InvalidUrl);
  }
}

// A port is digits from 1 to 65535, or absent: anything else is refused, never read as the
// scheme's port or as part of itself.
TEST(WsUrlParse, PortsAreDigitsFromOneTo65535) {
  for (const char* url :
       {"ws://h:abc/x", "wss://h:abc/x", "ws://h:70000/", "ws://h:99999/", "ws://h:/a/b?c=1:2",
        "ws://h:-1/", "ws://h:+80/", "ws://h:0/", "ws://h:00000000000000000080/",
        "ws://h:18446744073709551696/", "wss://[::1]:/x", "ws://[::1]:65536/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(ws_parse_any_url(url).error(), Error::InvalidUrl);
  }
}

TEST(WsUrlParse, SecureUrlsAreForTheirOwnParser) {
  for (const char* url : {"ws://h/", "https://h/", ""}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(wss_parse_url(url).error(), Error::InvalidUrl);
  }
}

TEST(WsUrlParse, OnlyPlainWsIsAccepted) {
  for (const char* url :
       {"wss://127.0.0.1:8900/", "http://127.0.0.1/", "https://h/", "ws:/h", ""}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(ws_parse_url(url).error(), Error::InvalidUrl);
    EXPECT_EQ(ws_connect(url).error(), Error::InvalidUrl);
  }
}

// A space or a control byte would reach the upgrade's request line (a CR LF there writes a header
// of the URL's choosing): refused before any connection, by every parser.
TEST(WsUrlParse, SpacesAndControlBytesAreRefused) {
  for (const char* url : {"ws://127.0.0.1:1/x\r\nX-Evil: 1", "ws://127.0.0.1:1/a b",
                          "wss://h/\x1b[2J", "ws://h\t/", "wss://h/\x7f", "http://h/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(ws_parse_any_url(url).error(), Error::InvalidUrl);
    EXPECT_EQ(
        starts_with_folded(url, "wss://") ? wss_parse_url(url).error() : ws_parse_url(url).error(),
        Error::InvalidUrl);
  }
  EXPECT_EQ(ws_connect("ws://127.0.0.1:1/x\r\nX-Evil: 1").error(), Error::InvalidUrl);
}

// The host opened is the one the shown address names, after the last '@': an '@' past the host,
// where a password holding '/', '?' or '#' puts it, is refused by every parser.
TEST(WsUrlParse, AnAtAfterTheHostIsRefused) {
  for (const char* url : {"ws://h/p@q", "wss://u:pa/ss@relay.example/", "ws://h?x@y"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(ws_parse_any_url(url).error(), Error::InvalidUrl);
    EXPECT_EQ(
        starts_with_folded(url, "wss://") ? wss_parse_url(url).error() : ws_parse_url(url).error(),
        Error::InvalidUrl);
  }
}

TEST(WsHandshake, RequestText) {
  WsUrl url{"127.0.0.1", 8900, "/"};
  EXPECT_EQ(ws_handshake_request(url, "dGhlIHNhbXBsZSBub25jZQ==").value(),
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:8900\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n\r\n");
  WsUrl port80{"h", 80, "/a?b"};
  EXPECT_NE(ws_handshake_request(port80, "k").value().find("GET /a?b HTTP/1.1\r\nHost: h:80\r\n"),
            std::string::npos);
  // A URL may ask for the host alone in the Host header.
  WsUrl host_only{"h", 8443, "/a/b", false};
  EXPECT_NE(ws_handshake_request(host_only, "k").value().find("GET /a/b HTTP/1.1\r\nHost: h\r\n"),
            std::string::npos);
  // An IPv6 address is written in its brackets, with the port and without.
  const WsUrl v6 = ws_parse_url("ws://[::1]:7005/vmrchan").value();
  EXPECT_NE(
      ws_handshake_request(v6, "k").value().find("GET /vmrchan HTTP/1.1\r\nHost: [::1]:7005\r\n"),
      std::string::npos);
  WsUrl v6_host_only = v6;
  v6_host_only.host_header_port = false;
  EXPECT_NE(ws_handshake_request(v6_host_only, "k").value().find("\r\nHost: [::1]\r\n"),
            std::string::npos);
  EXPECT_EQ(ws_authority(v6, true), "[::1]:7005");
  EXPECT_EQ(ws_authority(url, true), "127.0.0.1:8900");
  EXPECT_EQ(ws_authority(url, false), "127.0.0.1");
  // 512 bytes fit, 513 do not.
  size_t fixed = ws_handshake_request({"h", 80, ""}, std::string(24, 'k')).value().size();
  WsUrl fits{"h", 80, std::string(kWsMaxRequest - fixed, '/')};
  EXPECT_EQ(ws_handshake_request(fits, std::string(24, 'k')).value().size(), kWsMaxRequest);
  fits.path += "/";
  EXPECT_EQ(ws_handshake_request(fits, std::string(24, 'k')).error(), Error::HandshakeFailed);
}

TEST(WsHandshake, AcceptValueOfTheStandardExample) {
  EXPECT_EQ(ws_accept_value("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WsHandshake, Replies) {
  const std::string ok =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: {accept}"
      "\r\n\r\n";
  const std::string refused = "did not accept the WebSocket upgrade";
  const std::string no_accept = "answered the upgrade without Sec-WebSocket-Accept";
  const std::string wrong_accept = "answered the upgrade with a wrong Sec-WebSocket-Accept";
  struct Case {
    const char* name;
    std::deque<Bytes> chunks;
    std::string fault;  // empty when the upgrade is taken
  };
  const Case cases[] = {
      {"101", {byte_vector(ok)}, ""},
      {"101 split over reads",
       {byte_vector(ok.substr(0, 5)), byte_vector(ok.substr(5, 20)), byte_vector(ok.substr(25))},
       ""},
      {"header name in another case, blanks around the value",
       {byte_vector("HTTP/1.1 101 Switching\r\nsec-websocket-ACCEPT:  \t{accept} \r\n\r\n")},
       ""},
      {"200", {byte_vector("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")}, refused},
      {"cut off", {byte_vector("HTTP/1.1 101 Switching")}, refused},
      {"nothing", {}, refused},
      {"HTTP/1.0", {byte_vector("HTTP/1.0 101 Switching\r\n\r\n")}, refused},
      {"101 without Sec-WebSocket-Accept",
       {byte_vector("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n")},
       no_accept},
      {"101 with the accept of another key",
       {byte_vector("HTTP/1.1 101 Switching\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="
                    "\r\n\r\n")},
       wrong_accept},
      {"101 with an empty accept",
       {byte_vector("HTTP/1.1 101 Switching\r\nSec-WebSocket-Accept:\r\n\r\n")},
       wrong_accept},
      {"the accept in another header's value",
       {byte_vector("HTTP/1.1 101 Switching\r\nX-Note: Sec-WebSocket-Accept: {accept}\r\n\r\n")},
       no_accept},
      {"long head judged on its first 1024 bytes",
       {byte_vector("HTTP/1.1 101 Switching\r\nSec-WebSocket-Accept: {accept}\r\nX: " +
                    std::string(2000, 'x'))},
       ""},
      {"long 200 head", {byte_vector("HTTP/1.1 200 OK\r\nX: " + std::string(2000, 'x'))}, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream script(c.chunks);
    std::string_view fault;
    auto conn = ws_connect_over(std::make_unique<BorrowedStream>(script), {"127.0.0.1", 9, "/live"},
                                &fault);
    EXPECT_EQ(conn.has_value(), c.fault.empty());
    EXPECT_EQ(fault, c.fault);
    if (conn) {
      EXPECT_TRUE(conn->connected);
    } else {
      EXPECT_EQ(conn.error(), Error::HandshakeFailed);
    }
    // The request went out whole, with a 24-character key.
    std::string sent(script.written.begin(), script.written.end());
    EXPECT_TRUE(sent.starts_with("GET /live HTTP/1.1\r\nHost: 127.0.0.1:9\r\n"));
    size_t k = sent.find("Sec-WebSocket-Key: ");
    ASSERT_NE(k, std::string::npos);
    EXPECT_EQ(sent.find("\r\n", k) - k - 19, 24u);
  }
}

TEST(WsHandshake, FramesInTheSameReadAsTheReplyAreKept) {
  Bytes wire = concat({byte_vector("HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: "
                                   "{accept}\r\n\r\n"),
                       server_frame(1, byte_vector("welcome"))});
  auto conn =
      ws_connect_over(std::make_unique<ScriptedStream>(std::deque<Bytes>{wire}), {"h", 80, "/"});
  ASSERT_TRUE(conn.has_value());
  auto m = ws_read_message(*conn);
  ASSERT_TRUE(m && *m);
  EXPECT_EQ((*m)->text(), "welcome");
}

// --- Against a real server on loopback --------------------------------------------------------

class WsLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing::WsTestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Connects and bounds every read, so a client that waits for nothing fails instead of hanging.
  static WsConnection open(std::string_view path) {
    auto conn = ws_connect(server_->url(path));
    if (!conn) {
      ADD_FAILURE() << "connect " << path << ": " << error_name(conn.error());
      return WsConnection(std::make_unique<ScriptedStream>(std::deque<Bytes>{}));
    }
    auto* tcp = dynamic_cast<TcpStream*>(conn->stream.get());
    timeval tv{10, 0};
    ::setsockopt(tcp->fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return std::move(*conn);
  }

  static WsMessage expect_message(WsConnection& conn) {
    auto m = ws_read_message(conn);
    EXPECT_TRUE(m.has_value()) << error_name(m.error());
    EXPECT_TRUE(m && m->has_value());
    return m && *m ? std::move(**m) : WsMessage{};
  }

  static testing::WsTestServer* server_;
};
testing::WsTestServer* WsLive::server_ = nullptr;

TEST_F(WsLive, TextEchoInEveryLengthForm) {
  WsConnection conn = open("/echo");
  for (size_t n : {size_t{0}, size_t{1}, size_t{125}, size_t{126}, size_t{65535}, size_t{65536},
                   size_t{300000}}) {
    SCOPED_TRACE(n);
    std::string text = text_pattern(n);
    ASSERT_TRUE(ws_send_text(conn, text));
    WsMessage m = expect_message(conn);
    EXPECT_TRUE(m.is_text);
    EXPECT_EQ(m.text(), text);
  }
  ws_close(conn);
}

TEST_F(WsLive, BinaryEcho) {
  WsConnection conn = open("/echo");
  for (size_t n : {size_t{125}, size_t{126}, size_t{70000}}) {
    SCOPED_TRACE(n);
    Bytes data = binary_pattern(n);
    ASSERT_TRUE(ws_write_frame(conn.writer, kWsOpBinary, data));
    ASSERT_TRUE(conn.writer.flush());
    WsMessage m = expect_message(conn);
    EXPECT_FALSE(m.is_text);
    EXPECT_EQ(m.payload, data);
  }
  ws_close(conn);
}

TEST_F(WsLive, ServerMessagesUpToTheLimit) {
  struct Case {
    size_t size;
    const char* type;
  };
  const Case cases[] = {{125, "text"},     {126, "binary"},     {65535, "text"},
                        {65536, "binary"}, {1048576, "binary"}, {1048576, "text"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + c.type);
    WsConnection conn = open("/send?size=" + std::to_string(c.size) + "&type=" + c.type);
    WsMessage m = expect_message(conn);
    bool text = std::string_view(c.type) == "text";
    EXPECT_EQ(m.is_text, text);
    if (text) {
      EXPECT_EQ(m.text(), text_pattern(c.size));
    } else {
      EXPECT_EQ(m.payload, binary_pattern(c.size));
    }
    EXPECT_TRUE(conn.connected);
    ws_close(conn);
  }
}

TEST_F(WsLive, TwoMessagesInARow) {
  WsConnection conn = open("/send?size=10&count=2");
  EXPECT_EQ(expect_message(conn).text(), "abcdefghij");
  EXPECT_EQ(expect_message(conn).text(), "abcdefghij");
  ws_close(conn);
}

TEST_F(WsLive, FragmentedMessages) {
  struct Case {
    const char* query;
    size_t total;
    bool text;
  };
  const Case cases[] = {
      {"sizes=3,4,5&type=text", 12, true},
      {"sizes=3,4,5&type=text&ping=abc", 12, true},
      {"sizes=70000,1,70000&type=binary", 140001, false},
      {"sizes=524288,524288&type=binary", 1048576, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    WsConnection conn = open(std::string("/fragments?") + c.query);
    WsMessage m = expect_message(conn);
    EXPECT_EQ(m.is_text, c.text);
    if (c.text) {
      EXPECT_EQ(m.text(), text_pattern(c.total));
    } else {
      EXPECT_EQ(m.payload, binary_pattern(c.total));
    }
    EXPECT_EQ(expect_message(conn).text(), "done");  // the stream is still in step
    ws_close(conn);
  }
}

TEST_F(WsLive, PingIsAnswered) {
  WsConnection conn = open("/ping?payload=abc");
  EXPECT_EQ(expect_message(conn).text(), "pong:abc");
  ws_close(conn);
}

TEST_F(WsLive, EndingsReturnNone) {
  for (const char* path : {"/close", "/drop"}) {
    SCOPED_TRACE(path);
    WsConnection conn = open(path);
    auto m = ws_read_message(conn);
    ASSERT_TRUE(m.has_value()) << error_name(m.error());
    EXPECT_FALSE(m->has_value());
    EXPECT_FALSE(conn.connected);
    ws_close(conn);
  }
}

TEST_F(WsLive, MessagesOverTheLimitAreErrors) {
  for (const char* path : {"/send?size=1048577&type=binary", "/fragments?sizes=524288,524289"}) {
    SCOPED_TRACE(path);
    WsConnection conn = open(path);
    auto m = ws_read_message(conn);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error(), Error::StreamTooLong);
    EXPECT_FALSE(conn.connected);
    ws_close(conn);
  }
}

TEST_F(WsLive, CloseSendsStatus1000) {
  WsConnection watch = open("/watch");
  WsConnection conn = open("/echo");
  ASSERT_TRUE(ws_send_text(conn, "x"));
  EXPECT_EQ(expect_message(conn).text(), "x");  // the watcher is registered by now
  ws_close(conn);
  EXPECT_EQ(expect_message(watch).text(), "closed:1000");
  ws_close(watch);
}

TEST_F(WsLive, RequestCarriesPathQueryAndHostWithPort) {
  WsConnection conn = open("/request?x=1&y=a/b");
  std::string want =
      "{\"url\":\"/request?x=1&y=a/b\",\"host\":\"127.0.0.1:" + std::to_string(server_->port()) +
      "\"}";
  EXPECT_EQ(expect_message(conn).text(), want);
  ws_close(conn);
}

TEST_F(WsLive, RefusedUpgradeAndRefusedConnection) {
  EXPECT_EQ(ws_connect(server_->url("/reject")).error(), Error::HandshakeFailed);

  // A port that was just free: nothing listens there.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  std::string url = "ws://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  EXPECT_EQ(ws_connect(url).error(), Error::ConnectionRefused);
}

}  // namespace
}  // namespace vmr
