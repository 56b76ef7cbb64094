// The TLS stream against the product-service stand-in's TLS port (a certificate made for
// 127.0.0.1 at test time), and the deadlines of connections that go quiet.
#include "core/net/tls_stream.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "core/net/websocket.hpp"
#include "support/service_stand_in.hpp"
#include "support/test_certificate.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using testing::ServiceStandIn;

long long ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// A loopback port whose connections complete and then hear nothing: the kernel accepts them into
// the backlog, nobody reads or writes.
class SilentPort {
 public:
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no silent port";
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentPort() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

TEST(TlsStream, ATrustedPeerCarriesAWebSocket) {
  auto& service = ServiceStandIn::instance();
  auto tls = tls_connect("127.0.0.1", static_cast<uint16_t>(service.tls_port()), service.ca_file(),
                         deadline_after_ms(30'000));
  ASSERT_TRUE(tls) << error_name(tls.error());
  auto url = wss_parse_url(service.tls_relay_url());
  ASSERT_TRUE(url);
  auto conn = ws_connect_over(std::move(*tls), *url);
  ASSERT_TRUE(conn) << error_name(conn.error());
  ASSERT_TRUE(ws_send_text(*conn, R"(["REQ","s1",{"kinds":[42]}])"));
  auto msg = ws_read_message(*conn);
  ASSERT_TRUE(msg && *msg);
  EXPECT_EQ((*msg)->text(), R"(["EOSE","s1"])");
  ws_close(*conn);
}

// Every peer that fails a check is refused in the handshake, with the reason in one line.
TEST(TlsStream, PeersThatFailTheChecksAreRefused) {
  auto& service = ServiceStandIn::instance();
  const auto port = static_cast<uint16_t>(service.tls_port());
  struct Case {
    const char* name;
    std::string ca_file;  // empty: the system's store
    const char* host;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"not trusted by the system's store", "", "127.0.0.1",
       "certificate verify failed: self-signed certificate"},
      {"trusted, but for another name", service.ca_file(), "localhost",
       "certificate verify failed: hostname mismatch"},
      {"an authorities file that is not there", "/nonexistent/ca.pem", "127.0.0.1",
       "cannot load trusted certificates from /nonexistent/ca.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    // The refusal comes at once; the deadline only ends a handshake that hangs, and a loaded
    // machine can hold a sound one for seconds.
    auto tls = tls_connect(c.host, port, c.ca_file, deadline_after_ms(30'000), &reason);
    EXPECT_EQ(tls.error(), Error::TlsHandshakeFailed);
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(NetDeadline, QuietPeersTimeOutByTheDeadline) {
  SilentPort silent;
  // One certificate to trust: the system's store, which the context reads before the deadline
  // counts, takes a loaded machine under the sanitizers seconds, and the peer never gets as far.
  const std::string authority = testing::make_test_certificate(testing::make_temp_dir()).cert_file;
  auto start = std::chrono::steady_clock::now();
  std::string reason;
  auto tls = tls_connect("127.0.0.1", silent.port(), authority, deadline_after_ms(300), &reason);
  EXPECT_EQ(tls.error(), Error::Timeout);
  EXPECT_EQ(reason, "TLS handshake timed out");
  EXPECT_LT(ms_since(start), 3000);

  auto tcp = tcp_connect("127.0.0.1", silent.port(), deadline_after_ms(300));
  ASSERT_TRUE(tcp);
  start = std::chrono::steady_clock::now();
  std::array<uint8_t, 16> buf{};
  EXPECT_EQ((*tcp)->read_some(buf), fail(Error::Timeout));
  EXPECT_GE(ms_since(start), 250);
  EXPECT_LT(ms_since(start), 3000);
}

TEST(NetDeadline, AClosedPortIsRefusedAtOnce) {
  EXPECT_EQ(tcp_connect("127.0.0.1", 1, deadline_after_ms(5000)).error(), Error::ConnectionRefused);
  EXPECT_EQ(tls_connect("127.0.0.1", 1, "", deadline_after_ms(5000)).error(),
            Error::ConnectionRefused);
}

}  // namespace
}  // namespace vmr
