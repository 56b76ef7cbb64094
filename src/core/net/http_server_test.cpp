// The HTTP loop's reading of request lines (line ends, split arrivals, limits, time-out), its
// write time-out, and its serving of connections side by side: silent clients and a client that
// stops reading hold only their own connection, and past the cap new clients wait rather than
// being turned away.
#include "core/net/http_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/output.hpp"
#include "support/text_forms.hpp"

namespace vmr {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using testing::bytes_of;

void send_text(int fd, std::string_view text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

TEST(HttpRequestLine, LineEndsSplitArrivalsAndLimits) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;  // sent 30 ms apart
    bool hang_up;                     // the client ends its side after the chunks
    std::optional<std::string> line;
  };
  const std::string long_line(4095, 'a');
  const std::vector<Case> cases = {
      {"crlf", {"GET / HTTP/1.1\r\nHost: a\r\n\r\n"}, false, "GET / HTTP/1.1"},
      {"lf only", {"GET / HTTP/1.1\n\n"}, false, "GET / HTTP/1.1"},
      {"bare request", {"GET /\n"}, false, "GET /"},
      {"split line", {"GET /x HT", "TP/1.1\r", "\n\r\n"}, false, "GET /x HTTP/1.1"},
      {"lone cr kept", {"GET /a\rb HTTP/1.1\r\n"}, false, "GET /a\rb HTTP/1.1"},
      {"empty line", {"\r\n"}, false, ""},
      {"longest line",
       {long_line.substr(0, 2000), long_line.substr(2000) + "\n"},
       false,
       long_line},
      {"no line end in 4096 bytes", {std::string(4096, 'a') + "\n"}, false, std::nullopt},
      {"ends before the line end", {"GET / HTTP/1.1"}, true, std::nullopt},
      {"nothing then hang-up", {}, true, std::nullopt},
      {"unfinished at the time-out", {"GET / HTTP/1.1"}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread client([&] {
      for (const auto& chunk : c.chunks) {
        send_text(fds[1], chunk);
        std::this_thread::sleep_for(milliseconds(30));
      }
      if (c.hang_up) ::shutdown(fds[1], SHUT_WR);
    });
    const auto start = Clock::now();
    EXPECT_EQ(read_request_line(fds[0], 400), c.line);
    const auto took = Clock::now() - start;
    client.join();
    // A client that never finishes is given up on at the time-out, not later.
    EXPECT_LT(took, milliseconds(2000));
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

TEST(HttpWrite, PeerThatStopsReadingTimesOut) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  timeval tv{0, 200'000};
  ASSERT_EQ(::setsockopt(fds[0], SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv), 0);
  const std::string body(8u << 20, 'b');
  const auto start = Clock::now();
  auto r = write_http_answer(fds[0], http_ok_answer("text/plain", bytes_of(body)));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::Timeout);
  EXPECT_LT(Clock::now() - start, milliseconds(3000));
  // A peer that is gone is an error too, not a signal that ends the program.
  ::close(fds[1]);
  auto gone = write_http_answer(fds[0], http_ok_answer("text/plain", bytes_of(body)));
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), Error::BrokenPipe);
  ::close(fds[0]);
}

int connect_loopback(uint16_t port, int rcvbuf = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connecting so the advertised window stays small.
  if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Larger than every socket buffer on the way, so a client that stops reading stalls the write.
const std::string& big_body() {
  static const std::string big(16u << 20, 'b');
  return big;
}

HttpAnswer test_route(std::string_view line) {
  static const std::string small = "hello";
  if (line == "GET /big HTTP/1.1") {
    return http_ok_answer("application/octet-stream", bytes_of(big_body()));
  }
  if (line == "GET /x HTTP/1.1") return http_ok_answer("text/plain", bytes_of(small));
  return {"HTTP/1.1 404 Not Found\r\n\r\n", {}};
}

const std::string kHello =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: "
    "close\r\n\r\nhello";

TEST(HttpServer, IdleClientsAndAStalledReaderHoldUpNobody) {
  auto listener = TcpListener::open("127.0.0.1", 0);
  ASSERT_TRUE(listener.has_value());
  const uint16_t port = listener->port();
  ServeOptions options;
  options.io_timeout_ms = 1500;
  options.max_connections = 12;
  big_body();  // built before the clock runs
  std::string captured;
  set_stderr_capture(&captured);
  std::thread server([&] { serve_connections(*listener, options, test_route); });

  // First a client that asks for the big answer and then reads nothing, then ten that send
  // nothing at all.
  int stalled = connect_loopback(port, 4096);
  send_text(stalled, "GET /big HTTP/1.1\r\n\r\n");
  std::vector<int> idle;
  for (int i = 0; i < 10; ++i) idle.push_back(connect_loopback(port));

  const auto start = Clock::now();
  int good = connect_loopback(port);
  send_text(good, "GET /x HTTP/1.1\r\n\r\n");
  EXPECT_EQ(read_all(good), kHello);
  EXPECT_LT(Clock::now() - start, milliseconds(700)) << "a normal request waited for others";
  ::close(good);

  // Each silent client is dropped at its own time-out, all at about the same time.
  for (int fd : idle) {
    EXPECT_EQ(read_all(fd), "");
    ::close(fd);
  }
  EXPECT_LT(Clock::now() - start, milliseconds(4000));

  // The stalled client's answer was under way all along; it ends (whole, or cut off once the
  // write stopped making progress for longer than the time-out).
  const std::string got = read_all(stalled);
  ::close(stalled);
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"));
  EXPECT_LE(got.size(), (16u << 20) + 200);

  server.join();
  set_stderr_capture(nullptr);
  EXPECT_TRUE(captured == "GET /big HTTP/1.1\nGET /x HTTP/1.1\n" ||
              captured == "GET /x HTTP/1.1\nGET /big HTTP/1.1\n")
      << captured;
}

// A client that sends without pause, or one byte at a time, holds its connection no longer than
// the time-out: one that never ends its request line, and one that keeps sending after its answer.
TEST(HttpServer, ReadsEndAtTheTimeOutWhateverTheClientSends) {
  struct Case {
    const char* name;
    std::string request;  // sent first, whole
    int pause_ms;         // then one byte after each pause, until the server closes
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"a byte every 100 ms, never a line end", "GET /x", 100, ""},
      {"a byte every 100 ms after the request", "GET /x HTTP/1.1\r\n", 100, kHello},
      {"bytes without pause after the request", "GET /x HTTP/1.1\r\n", 0, kHello},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto listener = TcpListener::open("127.0.0.1", 0);
    ASSERT_TRUE(listener.has_value());
    ServeOptions options;
    options.io_timeout_ms = 500;
    options.max_connections = 1;
    std::string captured;
    set_stderr_capture(&captured);
    const auto start = Clock::now();
    std::thread server([&] { serve_connections(*listener, options, test_route); });
    int fd = connect_loopback(listener->port());
    send_text(fd, c.request);
    std::string got;
    std::thread reader([&] { got = read_all(fd); });
    std::thread sender([&] {
      const char byte = 'a';
      while (::send(fd, &byte, 1, MSG_NOSIGNAL) == 1) {
        if (c.pause_ms > 0) std::this_thread::sleep_for(milliseconds(c.pause_ms));
      }
    });
    server.join();
    const auto took = Clock::now() - start;
    // The server is done: a sender still writing into a connection it no longer reads ends with
    // the connection.
    ::shutdown(fd, SHUT_RDWR);
    sender.join();
    reader.join();
    ::close(fd);
    set_stderr_capture(nullptr);
    EXPECT_LT(took, milliseconds(2000));
    EXPECT_EQ(got.substr(0, c.answer.size()), c.answer);
  }
}

TEST(HttpServer, PastTheCapNewClientsWaitAndAreServed) {
  auto listener = TcpListener::open("127.0.0.1", 0);
  ASSERT_TRUE(listener.has_value());
  const uint16_t port = listener->port();
  ServeOptions options;
  options.io_timeout_ms = 300;
  options.max_connections = 3;
  options.max_concurrent = 2;
  std::string captured;
  set_stderr_capture(&captured);
  std::thread server([&] { serve_connections(*listener, options, test_route); });

  int idle1 = connect_loopback(port);
  int idle2 = connect_loopback(port);
  const auto start = Clock::now();
  int third = connect_loopback(port);
  send_text(third, "GET /x HTTP/1.1\r\n\r\n");
  // Served once a slot is free, that is after a silent client's time-out.
  EXPECT_EQ(read_all(third), kHello);
  EXPECT_GE(Clock::now() - start, milliseconds(250));
  EXPECT_EQ(read_all(idle1), "");
  EXPECT_EQ(read_all(idle2), "");
  for (int fd : {idle1, idle2, third}) ::close(fd);
  server.join();
  set_stderr_capture(nullptr);
  EXPECT_EQ(captured, "GET /x HTTP/1.1\n");
}

TEST(HttpServer, ManyClientsAtOnceEachLineWhole) {
  auto listener = TcpListener::open("127.0.0.1", 0);
  ASSERT_TRUE(listener.has_value());
  const uint16_t port = listener->port();
  constexpr int kClients = 40;
  ServeOptions options;
  options.io_timeout_ms = 2000;
  options.max_connections = kClients;
  std::string captured;
  set_stderr_capture(&captured);
  std::thread server([&] { serve_connections(*listener, options, test_route); });
  std::vector<std::thread> clients;
  std::vector<std::string> answers(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      int fd = connect_loopback(port);
      send_text(fd, i % 2 == 0 ? "GET /x HTTP/1.1\r\n\r\n"
                               : "GET /nothing-" + std::to_string(i) + " HTTP/1.1\n\n");
      answers[i] = read_all(fd);
      ::close(fd);
    });
  }
  for (auto& t : clients) t.join();
  server.join();
  set_stderr_capture(nullptr);

  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = captured.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(captured.substr(at, end - at));
  }
  std::vector<std::string> expected;
  for (int i = 0; i < kClients; ++i) {
    expected.push_back(i % 2 == 0 ? "GET /x HTTP/1.1"
                                  : "GET /nothing-" + std::to_string(i) + " HTTP/1.1");
    EXPECT_EQ(answers[i], i % 2 == 0 ? kHello : "HTTP/1.1 404 Not Found\r\n\r\n") << i;
  }
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(captured.ends_with('\n'));
}

}  // namespace
}  // namespace vmr
