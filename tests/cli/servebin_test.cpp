// `vmr servebin` and `vmr web` as a user runs them: option errors, then a real server on a free
// loopback port fetched with curl (every route, its status and headers, the executable
// byte-identical to the running one, the module at its real length, the checked download
// command), a silent client dropped after the time-out, and a busy port; the bound address and
// port in the banner, bare-LF requests, and silent or stalled clients holding up nobody.
#include "core/commands/servebin.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto.hpp"
#include "core/hex.hpp"
#include "core/process.hpp"
#include "core/settings.hpp"
#include "site/assets.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

std::string hex(std::span<const uint8_t> b) { return hex_encode(b); }

namespace fs = std::filesystem;

uint16_t free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// `vmr servebin` running in the background on 127.0.0.1, its standard error going to a file. It
// is stopped when this object goes, and killed by the kernel if the test process dies first.
class ServerProcess {
 public:
  // `port` 0 lets the system choose; the banner names the one bound.
  ServerProcess(uint16_t port, const std::string& path_var, int timeout_ms = 300,
                const std::string& bind = "127.0.0.1") {
    dir_ = make_temp_dir();
    err_path_ = dir_ + "/stderr";
    std::vector<std::string> args = {vmr_binary(), "servebin", "--port", std::to_string(port)};
    std::vector<std::string> env = {"PATH=" + path_var, "HOME=" + dir_,
                                    "VELMOR_SERVEBIN_BIND=" + bind,
                                    "VELMOR_SERVEBIN_TIMEOUT_MS=" + std::to_string(timeout_ms)};
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
      env.push_back(std::string("ASAN_OPTIONS=") + asan);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int err_fd = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(err_fd, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(err_fd);
  }
  ~ServerProcess() { stop(); }

  // Waits until the server prints `marker` or exits; the standard error so far.
  std::string wait_for(std::string_view marker) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string err = read_file(err_path_);
      if (err.find(marker) != std::string::npos) return err;
      if (exited()) return read_file(err_path_);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_file(err_path_);
  }

  // The exit status once the process ended by itself, else -1 after stopping it.
  int wait_exit() {
    for (int i = 0; i < 3000 && !exited(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!exited()) stop();
    return exit_code_;
  }

  std::string err() const { return read_file(err_path_); }

 private:
  bool exited() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
      return true;
    }
    return false;
  }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  std::string dir_;
  std::string err_path_;
  pid_t pid_ = -1;
  int exit_code_ = -1;
};

struct Fetched {
  std::string head;
  std::string body;
};

Fetched curl(uint16_t port, const std::string& path, std::vector<std::string> extra = {}) {
  const std::string dir = make_temp_dir();
  std::vector<std::string> argv = {"curl", "-s",          "--max-time", "20",
                                   "-D",   dir + "/head", "-o",         dir + "/body"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(fmt::format("http://127.0.0.1:{}{}", port, path));
  auto r = run_child(argv);
  EXPECT_TRUE(r && r->exited_ok()) << path;
  return {read_file(dir + "/head"), read_file(dir + "/body")};
}

std::string html_head(size_t length) {
  return fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n",
      length);
}

const std::string kNotFoundHead =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: "
    "close\r\n\r\n";

TEST(ServebinCommand, OptionErrorsHelpAndWeb) {
  const std::string usage_first = "vmr servebin - Serve binary over HTTP with QR codes\n";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err_start;
  };
  const std::vector<Case> cases = {
      {{"servebin", "--help"}, 0, usage_first},
      {{"servebin", "-h", "--bogus"}, 0, usage_first},
      {{"servebin", "--port"}, 1, "Error: --port requires a number\nerror: InvalidArgument\n"},
      {{"servebin", "-p", "70000"}, 1, "Error: invalid port number: 70000\n"},
      {{"servebin", "-p", "80x"}, 1, "Error: invalid port number: 80x\n"},
      {{"servebin", "--bogus"}, 1, "Unknown option: --bogus\n" + usage_first},
      // Help asked anywhere is answered before any other word is judged.
      {{"servebin", "--bogus", "-h"}, 0, usage_first},
      {{"servebin", "-p", "x", "--help"}, 0, usage_first},
      {{"servebin", "--port", "--help"}, 0, usage_first},
      {{"web"},
       0,
       "vmr web requires Linux (PTY bridge uses fork/execve)\nUse 'vmr tui' for the terminal "
       "dashboard on this platform.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    VmrRun r = run_vmr(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
  }
  // An address the server cannot listen on is named with the cause, and no banner advertises it.
  const struct {
    std::string bind;
    std::string err;
  } binds[] = {
      {"10.9.8.7",
       "Error: cannot listen on 10.9.8.7:0: no interface of this machine has that address "
       "(VELMOR_SERVEBIN_BIND)\nerror: AddressNotAvailable\n"},
      {"not-an-ip\x1b",
       "Error: VELMOR_SERVEBIN_BIND is not an IPv4 address: not-an-ip\\x1b\nerror: "
       "InvalidAddress\n"},
      // A key put there is not shown.
      {"velmor_sk_live_SECRET",
       "Error: VELMOR_SERVEBIN_BIND is not an IPv4 address: <a key: not shown>\nerror: "
       "InvalidAddress\n"},
  };
  for (const auto& b : binds) {
    SCOPED_TRACE(b.bind);
    VmrRun r = run_vmr({"servebin", "--port", "0"}, {{"VELMOR_SERVEBIN_BIND", b.bind}});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, b.err);
  }
  VmrRun usage = run_vmr({"servebin", "--help"});
  EXPECT_NE(usage.err.find("      GET /landing.wasm  WASM module for dashboard\n\nEXAMPLES:\n"),
            std::string::npos);
  EXPECT_TRUE(usage.err.ends_with("    vmr servebin --port 9000        Serve on port 9000\n"));
}

TEST(ServebinCommand, ServesEveryRouteOnLoopback) {
  char real[PATH_MAX];
  ASSERT_NE(::realpath(vmr_binary().c_str(), real), nullptr);
  const std::string image = read_file(real);
  const std::string sha = hex(sha256(image));
  const auto wasm = site::landing_wasm();

  // `ip` reports the loopback source address; `qrencode` echoes its text.
  const std::string stubs = make_temp_dir();
  write_script(stubs + "/ip", "echo '1.1.1.1 via 127.0.0.254 dev lo src 127.0.0.1 uid 0'\n");
  write_script(stubs + "/qrencode", "[ \"$1 $2\" = '-t UTF8' ] && printf 'QR:%s\\n' \"$3\"\n");
  const uint16_t port = free_loopback_port();
  ServerProcess server(port, stubs + ":/usr/bin:/bin");
  const std::string banner = server.wait_for("Ctrl+C to stop)\n\n");

  const std::string addr = fmt::format("127.0.0.1:{}", port);
  const std::string download =
      "curl -fsSL http://" + addr + "/vmr -o vmr.part && echo \"" + sha +
      "  vmr.part\" | sha256sum -c - && chmod +x vmr.part && mv vmr.part vmr";
  const std::string install = "(cd ~/.local/bin && " + download + ")";
  std::string mb = fmt::format("{:.1f}", static_cast<double>(image.size()) / 1048576.0);
  // The box is as wide as its widest line, the digest's, with two columns to spare.
  const size_t inner = std::string("  SHA-256: ").size() + sha.size() + 2;
  auto row = [inner](const std::string& text) {
    return "|" + text + std::string(inner - text.size(), ' ') + "|\n";
  };
  auto rule = [inner](char c) { return "+" + std::string(inner, c) + "+\n"; };
  const std::string expected_banner =
      "\n" + rule('=') + row("              Vmr Binary Server") + rule('=') + row("") +
      row("  Binary:  vmr (" + mb + " MB)") + row("  SHA-256: " + sha) +
      row("  Address: http://" + addr) + row("  Listening on: " + addr) + row("") + rule('-') +
      "  Download:\n    " + download +
      "\n\n"
      "  Install:\n    " +
      install +
      "\n\n"
      "  QR (download):\nQR:" +
      download +
      "\n\n"
      "  QR (install):\nQR:" +
      install + "\n\n" + rule('-') +
      row("  Open http://" + addr + "/ in browser for instructions") +
      row("  Press Ctrl+C to stop") + rule('=') + "\nServing on " + addr +
      " ... (Ctrl+C to stop)\n\n";
  ASSERT_EQ(banner, expected_banner);

  // The executable, byte for byte.
  Fetched exe = curl(port, "/vmr?x");
  EXPECT_EQ(exe.head, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                  "Content-Disposition: attachment; filename=\"vmr\"\r\n"
                                  "Content-Length: {}\r\nConnection: close\r\n\r\n",
                                  image.size()));
  EXPECT_TRUE(exe.body == image) << "served executable differs from the running one";

  // The module at its real length.
  Fetched mod = curl(port, "/landing.wasm");
  EXPECT_EQ(mod.head, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/wasm\r\n"
                                  "Content-Length: {}\r\nConnection: close\r\n\r\n",
                                  wasm.size()));
  EXPECT_EQ(mod.body, std::string(reinterpret_cast<const char*>(wasm.data()), wasm.size()));

  Fetched landing = curl(port, "/dashboard");
  EXPECT_EQ(landing.head, html_head(landing.body.size()));
  for (std::string_view part :
       {">How It Works<", ">Economics<", ">Security<", ">Under the Hood<", ">Comparison<",
        ">Release Notes<", ">Papers<", ">Links<", "application/ld+json", "<style>"}) {
    EXPECT_NE(landing.body.find(part), std::string::npos) << part;
  }
  EXPECT_NE(landing.body.find(std::string(kDefaultProgramIdText)), std::string::npos);
  EXPECT_EQ(landing.body.find("@PROGRAM_ID@"), std::string::npos);

  Fetched page = curl(port, "/");
  EXPECT_EQ(page.head, html_head(page.body.size()));
  EXPECT_NE(page.body.find("<title>Vmr Binary Server</title>"), std::string::npos);
  EXPECT_NE(page.body.find("SHA-256: <code>" + sha + "</code>"), std::string::npos);

  for (const auto& [path, extra] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"/favicon.ico", {}}, {"/?a", {}}, {"/", {"-X", "POST"}}}) {
    SCOPED_TRACE(path);
    Fetched nf = curl(port, path, extra);
    EXPECT_EQ(nf.head, kNotFoundHead);
    EXPECT_EQ(nf.body, "Not Found");
  }

  // The suggested download command works as given: fetched, checked, executable.
  const std::string work = make_temp_dir();
  ChildOptions sh;
  sh.cwd = work;
  auto ran = run_child(std::vector<std::string>{"sh", "-c", download}, sh);
  ASSERT_TRUE(ran.has_value());
  EXPECT_TRUE(ran->exited_ok()) << ran->err;
  EXPECT_TRUE(read_file(work + "/vmr") == image);
  struct stat st {};
  EXPECT_EQ(::stat((work + "/vmr").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  EXPECT_FALSE(fs::exists(work + "/vmr.part"));

  // A silent client is dropped after the time-out; the client behind it is served.
  int idle = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  timeval limit{10, 0};  // the test fails rather than hangs if the server never drops it
  ::setsockopt(idle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  Fetched behind = curl(port, "/", {"--max-time", "10"});
  EXPECT_EQ(behind.head, html_head(behind.body.size()));
  char byte;
  EXPECT_EQ(::recv(idle, &byte, 1, 0), 0) << "the silent client was not closed";
  ::close(idle);

  // Each request line was printed, one per line, after the banner.
  const std::string log = server.err().substr(expected_banner.size());
  EXPECT_EQ(log,
            "GET /vmr?x HTTP/1.1\nGET /landing.wasm HTTP/1.1\nGET /dashboard HTTP/1.1\n"
            "GET / HTTP/1.1\nGET /favicon.ico HTTP/1.1\nGET /?a HTTP/1.1\nPOST / HTTP/1.1\n"
            "GET /vmr HTTP/1.1\nGET / HTTP/1.1\n");

  // A second server on the same port: banner with the fallback address and no QR blocks (no
  // `ip`, `hostname` or `qrencode` on its PATH), then the busy-port error.
  const std::string empty = make_temp_dir();
  ServerProcess busy(port, empty);
  EXPECT_EQ(busy.wait_exit(), 1);
  const std::string busy_err = busy.err();
  EXPECT_NE(busy_err.find("|  Address: http://127.0.0.1:" + std::to_string(port) + " "),
            std::string::npos);
  EXPECT_EQ(busy_err.find("QR ("), std::string::npos);
  EXPECT_TRUE(busy_err.ends_with(rule('=') + "\nError: port " + std::to_string(port) +
                                 " already in use. Try --port <other>\nerror: AddressInUse\n"))
      << busy_err;
}

// The end of the server's start-up output.
const std::string kReady = "Ctrl+C to stop)\n\n";

// The text of the box line of `banner` that starts with `start`, its padding and border taken
// off; empty when there is none.
std::string box_text(const std::string& banner, const std::string& start) {
  const size_t at = banner.find("\n" + start);
  if (at == std::string::npos) return {};
  std::string line = banner.substr(at + 1, banner.find('\n', at + 1) - at - 1);
  if (line.ends_with('|')) line.pop_back();
  while (line.ends_with(' ')) line.pop_back();
  return line;
}

// Every line of the banner's boxes ends in its border, all at the same column.
void expect_closed_box(const std::string& banner) {
  std::istringstream lines(banner);
  std::string line;
  size_t width = 0;
  int box_lines = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || (line[0] != '|' && line[0] != '+')) continue;
    SCOPED_TRACE(line);
    ++box_lines;
    EXPECT_EQ(line.back(), line[0]);
    if (width == 0) width = line.size();
    EXPECT_EQ(line.size(), width);
  }
  EXPECT_GE(box_lines, 12) << banner;
}

// The port after "Serving on <bind>:" in the server's output; 0 when missing.
uint16_t served_port(const std::string& err, const std::string& bind = "127.0.0.1") {
  const std::string marker = "\nServing on " + bind + ":";
  size_t at = err.find(marker);
  if (at == std::string::npos) return 0;
  return static_cast<uint16_t>(std::stoul(err.substr(at + marker.size())));
}

int connect_loopback(uint16_t port, int rcvbuf = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connecting so the advertised window stays small.
  if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  // The test fails rather than hangs if the server never answers or closes.
  timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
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

// With the server bound to one address, the banner, the commands and the page name that address
// (not the LAN one `ip` reports) and the port really bound.
TEST(ServebinCommand, BannerNamesTheBoundAddressAndPort) {
  const std::string stubs = make_temp_dir();
  write_script(stubs + "/ip", "echo '1.1.1.1 via 192.0.2.1 dev eth0 src 192.0.2.7 uid 0'\n");
  ServerProcess server(0, stubs + ":/usr/bin:/bin");
  const std::string banner = server.wait_for(kReady);
  const uint16_t port = served_port(banner);
  ASSERT_NE(port, 0) << banner;
  const std::string addr = fmt::format("127.0.0.1:{}", port);
  EXPECT_EQ(box_text(banner, "|  Address:"), "|  Address: http://" + addr) << banner;
  EXPECT_EQ(box_text(banner, "|  Open"), "|  Open http://" + addr + "/ in browser for instructions")
      << banner;
  for (const std::string& part : {"  Download:\n    curl -fsSL http://" + addr + "/vmr ",
                                  "\nServing on " + addr + " ... (Ctrl+C to stop)\n\n"}) {
    EXPECT_NE(banner.find(part), std::string::npos) << part << "\n" << banner;
  }
  EXPECT_EQ(banner.find("192.0.2.7"), std::string::npos) << banner;
  EXPECT_EQ(banner.find("|  Also:"), std::string::npos) << banner;
  expect_closed_box(banner);

  Fetched page = curl(port, "/");
  EXPECT_NE(page.body.find("curl -fsSL http://" + addr + "/vmr "), std::string::npos);
  EXPECT_EQ(page.body.find("192.0.2.7"), std::string::npos);
}

// The banner names the address the server listens on, and says when that is every interface.
// On every interface (and no `ip` or `hostname` here) it names the machine's interface addresses,
// the first in the commands, or says to use this machine's address when it has none but loopback.
TEST(ServebinCommand, BannerNamesTheListeningAddress) {
  struct Case {
    std::string bind;
    std::string suffix;
  };
  const Case cases[] = {{"127.0.0.1", ""}, {"0.0.0.0", " (every interface)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bind);
    ServerProcess server(0, make_temp_dir(), 300, c.bind);
    const std::string banner = server.wait_for(kReady);
    const uint16_t port = served_port(banner, c.bind);
    ASSERT_NE(port, 0) << banner;
    const std::string listening = fmt::format("{}:{}{}", c.bind, port, c.suffix);
    const std::vector<std::string> lan =
        c.bind == "0.0.0.0" ? interface_addresses() : std::vector<std::string>{};
    const std::string shown = lan.empty() ? "127.0.0.1" : lan[0];
    EXPECT_EQ(box_text(banner, "|  Address:"), fmt::format("|  Address: http://{}:{}", shown, port))
        << banner;
    for (size_t i = 1; i < lan.size(); ++i) {
      EXPECT_NE(banner.find(fmt::format("|  Also:    http://{}:{} ", lan[i], port)),
                std::string::npos)
          << banner;
    }
    EXPECT_EQ(banner.find("|  Other devices:") != std::string::npos,
              c.bind == "0.0.0.0" && lan.empty())
        << banner;
    EXPECT_NE(banner.find("  Download:\n    curl -fsSL http://" + shown + ":"), std::string::npos)
        << banner;
    EXPECT_EQ(box_text(banner, "|  Listening on:"), "|  Listening on: " + listening) << banner;
    EXPECT_NE(banner.find("\nServing on " + listening + " ... (Ctrl+C to stop)\n\n"),
              std::string::npos)
        << banner;
    expect_closed_box(banner);
  }
}

// Line ends of a bare LF are accepted as well as CR LF.
TEST(ServebinCommand, AnswersLfOnlyRequests) {
  ServerProcess server(0, make_temp_dir());
  const uint16_t port = served_port(server.wait_for(kReady));
  ASSERT_NE(port, 0) << server.err();
  const Fetched page = curl(port, "/");
  ASSERT_FALSE(page.body.empty());
  for (const std::string request : {"GET / HTTP/1.1\n\n", "GET / HTTP/1.1\nHost: x\n\n"}) {
    int fd = connect_loopback(port);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    EXPECT_EQ(read_all(fd), page.head + page.body);
    ::close(fd);
  }
  int fd = connect_loopback(port);
  const std::string notfound = "GET /favicon.ico HTTP/1.0\n\n";
  ::send(fd, notfound.data(), notfound.size(), MSG_NOSIGNAL);
  EXPECT_EQ(read_all(fd), kNotFoundHead + "Not Found");
  ::close(fd);
}

// Ten silent clients and one that asks for the executable and stops reading hold connections;
// a normal request is still answered at once, and each silent client is dropped at its own
// time-out.
TEST(ServebinCommand, SlowAndSilentClientsHoldUpNobody) {
  char real[PATH_MAX];
  ASSERT_NE(::realpath(vmr_binary().c_str(), real), nullptr);
  const size_t image_size = fs::file_size(real);
  constexpr int kTimeoutMs = 2000;
  ServerProcess server(0, make_temp_dir(), kTimeoutMs);
  const uint16_t port = served_port(server.wait_for(kReady));
  ASSERT_NE(port, 0) << server.err();

  int stalled = connect_loopback(port, 4096);
  const std::string get_vmr = "GET /vmr HTTP/1.1\r\n\r\n";
  ASSERT_EQ(::send(stalled, get_vmr.data(), get_vmr.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(get_vmr.size()));
  std::vector<int> idle;
  for (int i = 0; i < 10; ++i) idle.push_back(connect_loopback(port));

  const auto start = std::chrono::steady_clock::now();
  Fetched page = curl(port, "/", {"--max-time", "20"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(page.head, html_head(page.body.size()));
  EXPECT_LT(took, std::chrono::milliseconds(kTimeoutMs / 2)) << "a normal request waited";

  for (int fd : idle) {
    char byte;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "a silent client was not closed";
    ::close(fd);
  }
  // The executable was under way to the stalled reader all along.
  const std::string got = read_all(stalled);
  ::close(stalled);
  EXPECT_TRUE(got.starts_with(
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: "
      "attachment; filename=\"vmr\"\r\nContent-Length: " +
      std::to_string(image_size) + "\r\n"));
  EXPECT_LE(got.size(), image_size + 200);

  const std::string err = server.err();
  const std::string log = err.substr(err.find(kReady) + kReady.size());
  EXPECT_TRUE(log == "GET /vmr HTTP/1.1\nGET / HTTP/1.1\n" ||
              log == "GET / HTTP/1.1\nGET /vmr HTTP/1.1\n")
      << log;
}

}  // namespace
}  // namespace vmr::testing
