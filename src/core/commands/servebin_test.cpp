// The servebin server's pieces: routing of request lines, the LAN-address readers, the download
// commands and page, the shared printers, and the HTTP loop on a loopback socket (request
// reading, answers, and a silent client dropped after the time-out).
#include "core/commands/servebin.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/console.hpp"
#include "core/net/http_server.hpp"
#include "core/output.hpp"
#include "support/text_forms.hpp"

namespace vmr {
namespace {

using testing::bytes_of;

// Joins head and body into one string, so a case compares the whole answer byte for byte,
// Content-Length and blank line included.
std::string text_of(const HttpAnswer& a) {
  return a.head + std::string(reinterpret_cast<const char*>(a.body.data()), a.body.size());
}

TEST(ServebinRoutes, RequestLinesToAnswers) {
  // Split in two because a hex escape takes every hex digit after it: the E of "ELF" would join
  // \x7f. The parts make 1 + 9 = 10 bytes, the Content-Length expected below.
  const std::string exe =
      "\x7f"
      "ELF-image";
  // The length 4 is given because the text starts with a NUL, where a plain C string would end.
  // With the 12 bytes after it the module is 16 long.
  const std::string wasm = std::string("\0asm", 4) + "module-bytes";
  // The executable and the module are held as spans, so exe and wasm must outlive content; the two
  // pages are strings of its own.
  const ServedContent content{bytes_of(exe), "<p>download</p>", "<p>landing</p>", bytes_of(wasm)};
  const std::string kExeHead =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: "
      "attachment; filename=\"vmr\"\r\nContent-Length: 10\r\nConnection: close\r\n\r\n";
  const std::string kWasm =
      "HTTP/1.1 200 OK\r\nContent-Type: application/wasm\r\nContent-Length: 16\r\nConnection: "
      "close\r\n\r\n" +
      wasm;
  const std::string kDownload =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
      "15\r\nConnection: close\r\n\r\n<p>download</p>";
  const std::string kLanding =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
      "14\r\nConnection: close\r\n\r\n<p>landing</p>";
  const std::string kNotFound =
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: "
      "close\r\n\r\nNot Found";
  struct Case {
    std::string line;
    std::string answer;
  };
  // /vmr still matches with a query behind it, while the root needs a blank or the line's end
  // after its slash, so "/?a" is not found. Methods other than GET get the 404 too, HEAD with its
  // body.
  const std::vector<Case> cases = {
      {"GET /vmr HTTP/1.1", kExeHead + exe},
      {"GET /vmr?x HTTP/1.1", kExeHead + exe},
      {"GET /dashboard HTTP/1.1", kLanding},
      {"GET /landing.wasm HTTP/1.1", kWasm},
      {"GET / HTTP/1.1", kDownload},
      {"GET / HTTP/1.0", kDownload},
      {"GET /", kDownload},
      {"GET /?a HTTP/1.1", kNotFound},
      {"GET /favicon.ico HTTP/1.1", kNotFound},
      {"POST / HTTP/1.1", kNotFound},
      {"HEAD /vmr HTTP/1.1", kNotFound},
      {"", kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(text_of(route_servebin_request(c.line, content)), c.answer);
  }
}

TEST(ServebinAddress, ReadsIpRouteAndHostnameOutput) {
  struct Case {
    std::string output;
    std::optional<std::string> from_ip;
    std::optional<std::string> from_hostname;
  };
  const std::vector<Case> cases = {
      {"1.1.1.1 via 192.0.2.1 dev eth0 src 192.0.2.7 uid 0 \n    cache \n", "192.0.2.7", "1.1.1.1"},
      {"1.1.1.1 dev wlan0 src 10.1.2.3\n", "10.1.2.3", "1.1.1.1"},
      {"src 172.16.0.9\tuid", "172.16.0.9", "src"},
      {"192.0.2.5 198.51.100.4 \n", std::nullopt, "192.0.2.5"},
      {"src \n", std::nullopt, "src"},
      {" \n\t", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(address_from_ip_route(c.output), c.from_ip);
    EXPECT_EQ(address_from_hostname(c.output), c.from_hostname);
  }
}

// The addresses other devices can use: the routed one first, then the interfaces', never a
// loopback address or one twice.
TEST(ServebinAddress, LanAddressesLeaveOutLoopbackAndRepeats) {
  struct Case {
    std::optional<std::string> routed;
    std::vector<std::string> interfaces;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {"192.0.2.7", {"10.0.0.2", "192.0.2.7"}, {"192.0.2.7", "10.0.0.2"}},
      {std::nullopt, {"10.0.0.2", "172.16.0.1"}, {"10.0.0.2", "172.16.0.1"}},
      {"127.0.0.1", {}, {}},
      {"127.0.1.1", {"127.0.0.1"}, {}},
      {std::nullopt, {}, {}},
      {"", {"10.0.0.2"}, {"10.0.0.2"}},
      {"10.0.0.9\x1b[2J", {}, {"10.0.0.9?[2J"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routed.value_or("(none)"));
    EXPECT_EQ(lan_addresses(c.routed, c.interfaces), c.addresses);
  }
  // This reads the real machine, whose addresses vary, so only the absence of loopback can be
  // checked; an empty list passes.
  for (const std::string& a : interface_addresses()) {
    EXPECT_FALSE(a.starts_with("127.")) << a;
  }
}

// The banner's box closes every line at one column, counted in characters, not bytes.
TEST(ServebinBanner, BoxLinesCloseAtOneColumn) {
  const std::vector<BannerLine> lines = {
      {'=', ""}, {0, "  Title"}, {0, ""}, {0, "  Café ✓ ünï"}, {'-', ""}};
  // Two blanks, "Café", a blank, the tick, a blank and "ünï" make 2 + 4 + 1 + 1 + 1 + 3 = 12
  // columns, though the text takes 17 bytes.
  EXPECT_EQ(display_columns("  Café ✓ ünï"), 12u);
  // The widest text needs 12 + 2 = 14 columns, less than the minimum of 53, so the minimum stands.
  EXPECT_EQ(banner_inner_width(lines), kBannerInnerMin);
  EXPECT_EQ(draw_banner_box(lines, 14),
            "+==============+\n"
            "|  Title       |\n"
            "|              |\n"
            "|  Café ✓ ünï  |\n"
            "+--------------+\n");
  const std::vector<BannerLine> wide = {{0, std::string(60, 'x')}};
  // Above the minimum the text decides: 60 + 2 = 62.
  EXPECT_EQ(banner_inner_width(wide), 62u);
  EXPECT_EQ(draw_banner_box(wide, 62), "|" + std::string(60, 'x') + "  |\n");
}

TEST(ServebinDownload, CommandsCheckTheDigestBeforeMakingTheFileExecutable) {
  const std::string sha(64, 'a');
  DownloadCommands c = make_download_commands("192.0.2.7", 9000, sha);
  // The two blanks between digest and file name are the form `sha256sum -c` reads. Each && stops
  // the chain at the first failure, so a failed check leaves only vmr.part, not executable.
  const std::string fetch = "curl -fsSL http://192.0.2.7:9000/vmr -o vmr.part && echo \"" + sha +
                            "  vmr.part\" | sha256sum -c - && chmod +x vmr.part && mv vmr.part vmr";
  EXPECT_EQ(c.download, fetch);
  // The parentheses run the cd in a subshell, so the user's own shell stays in its folder. The
  // tilde is left unquoted because quotes would stop its expansion.
  EXPECT_EQ(c.install, "(cd ~/.local/bin && " + fetch + ")");
  EXPECT_EQ(c.termux, "(cd \"$PREFIX/bin\" && " + fetch + ")");

  std::string page = build_download_page(c, sha);
  for (std::string_view part :
       {"<meta charset=\"utf-8\">", "<meta name=\"viewport\"", "<title>Vmr Binary Server</title>",
        "<h1>Vmr Binary Server</h1>", "Download the <b>vmr</b> CLI for Solana Velmor AMM.",
        "href=\"/vmr\">Download vmr binary</a>",
        "<h2>Quick Install</h2>\n<pre>(cd ~/.local/bin &amp;&amp; curl",
        "<h2>Download Only</h2>\n<pre>curl -fsSL http://192.0.2.7:9000/vmr -o vmr.part &amp;&amp; "
        "echo &quot;",
        "<h2>Android (Termux)</h2>\n<pre>(cd &quot;$PREFIX/bin&quot; &amp;&amp; curl"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  EXPECT_NE(page.find("SHA-256: <code>" + sha + "</code>"), std::string::npos);
  // Every "&&" of the commands is escaped on the page.
  EXPECT_EQ(page.find("&&"), std::string::npos);
  // find returns npos, the largest value, for a missing heading, so these comparisons prove the
  // order only together with the presence checks above.
  EXPECT_LT(page.find("Quick Install"), page.find("Download Only"));
  EXPECT_LT(page.find("Download Only"), page.find("Android (Termux)"));
}

TEST(SharedPrinters, ExactTexts) {
  std::string captured;
  // The capture keeps a pointer to this local string, so it is reset before the string goes out of
  // scope.
  set_stderr_capture(&captured);
  print_unknown_option("--bogus");
  print_error_fetching_account(Error::Timeout);
  print_no_binary_path();
  set_stderr_capture(nullptr);
  EXPECT_EQ(captured,
            "Unknown option: --bogus\n"
            "Error fetching account: error.Timeout\n"
            "Error: could not determine binary path\n");
}

// A loopback client of the in-process server.
int connect_to_port(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EXPECT, not ASSERT, since ASSERT can only be used in a function returning void. The connect
  // succeeds once the kernel has queued the connection, even while the server is busy with another
  // client. The caller closes the descriptor.
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// Reads until the server closes the connection, which marks the end of an answer; a client dropped
// without one yields an empty string.
std::string read_reply(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(HttpServer, AnswersInTurnAndDropsSilentOrBrokenClients) {
  // Port 0 lets the system pick a free port, which port() then reports.
  auto listener = TcpListener::open("127.0.0.1", 0);
  ASSERT_TRUE(listener.has_value());
  const uint16_t port = listener->port();
  ServeOptions options;
  options.io_timeout_ms = 200;
  // Exactly the five clients below. The silent and the broken one count as well, so the loop ends
  // by itself and join returns.
  options.max_connections = 5;
  std::string captured;
  // Set before the thread starts and reset after join, so the capture never changes while the
  // server may be writing to it.
  set_stderr_capture(&captured);
  std::thread server([&] {
    serve_connections(*listener, options, [](std::string_view line) {
      // Static, so the bytes handed to the answer still exist after the handler has returned.
      static const std::string body = "hello";
      return line == "GET /x HTTP/1.1" ? http_ok_answer("text/plain", bytes_of(body))
                                       : HttpAnswer{"HTTP/1.1 404 Not Found\r\n\r\n", {}};
    });
  });

  // 1: a client that sends nothing; it is dropped after the time-out and the next one is served.
  int idle = connect_to_port(port);
  auto start = std::chrono::steady_clock::now();
  // 2: a normal request queued behind it.
  int good = connect_to_port(port);
  std::string req = "GET /x HTTP/1.1\r\nHost: a\r\n\r\n";
  ASSERT_EQ(::send(good, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  // Blocks until the server drops the silent client, which connected first and so holds up the one
  // behind it.
  EXPECT_EQ(read_reply(idle), "");
  EXPECT_EQ(read_reply(good),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: "
            "close\r\n\r\nhello");
  auto waited = std::chrono::steady_clock::now() - start;
  // Far above the 200 ms set here, yet below servebin's default of 5000 ms, so a loop that ignored
  // the option would fail.
  EXPECT_LT(waited, std::chrono::seconds(3));
  ::close(idle);
  ::close(good);

  // 3: no CR LF in what was sent: closed without an answer.
  int broken = connect_to_port(port);
  // The shutdown after the send gives the server an end of input, so it need not wait for the
  // time-out.
  std::string partial = "GET /x HTTP/1.1";
  ::send(broken, partial.data(), partial.size(), 0);
  ::shutdown(broken, SHUT_WR);
  EXPECT_EQ(read_reply(broken), "");
  ::close(broken);

  // 4: control bytes of the request line never reach the terminal as they are.
  int hostile = connect_to_port(port);
  // The lone carriage return belongs to the request line; only CR LF ends it. The escape, the
  // carriage return and the delete byte each show as '?' in the log.
  std::string evil = "GET /\x1b[2J\rok\x7f HTTP/1.1\r\n\r\n";
  ::send(hostile, evil.data(), evil.size(), 0);
  EXPECT_EQ(read_reply(hostile), "HTTP/1.1 404 Not Found\r\n\r\n");
  ::close(hostile);

  // 5: a client that hangs up before reading does not end the server.
  int gone = connect_to_port(port);
  ::send(gone, req.data(), req.size(), 0);
  ::close(gone);

  server.join();
  set_stderr_capture(nullptr);
  // One line for each complete request, in order: the second, fourth and fifth clients. The silent
  // and the broken one leave none.
  EXPECT_EQ(captured, "GET /x HTTP/1.1\nGET /?[2J?ok? HTTP/1.1\nGET /x HTTP/1.1\n");
}

TEST(HttpServer, BusyPortIsAddressInUse) {
  // Kept open through the test, since the port must still be taken when the second open asks for
  // it.
  auto first = TcpListener::open("127.0.0.1", 0);
  ASSERT_TRUE(first.has_value());
  auto second = TcpListener::open("127.0.0.1", first->port());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), Error::AddressInUse);
  auto bad = TcpListener::open("not-an-address", 0);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), Error::InvalidAddress);
}

}  // namespace
}  // namespace vmr
