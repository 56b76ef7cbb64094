// `vmr sitetest` against a real headless browser: small fixture pages served on loopback from this
// process, some painting their markers from a script after a delay. The browser speaks DevTools on
// a pipe of its own; a stand-in listens on the port its DevTools once had (127.0.0.1:9377), so this
// binary takes turns on that port with any other run of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agents/agents.hpp"
#include "agents/sitetest/browser.hpp"
#include "agents/sitetest/checks.hpp"
#include "core/base58.hpp"
#include "core/clock.hpp"
#include "core/net/http_server.hpp"
#include "core/output.hpp"
#include "core/seams.hpp"
#include "core/settings.hpp"
#include "support/command_context.hpp"
#include "support/eventually.hpp"
#include "support/loopback_peer.hpp"
#include "support/scoped_env.hpp"
#include "support/secret_settings_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

namespace fs = std::filesystem;

// `markup` as a JavaScript string literal with every byte escaped, so that the script's own text
// holds none of the markers that the checks look for.
std::string js_literal(std::string_view markup) {
  std::string out = "'";
  for (unsigned char c : markup) out += fmt::format("\\x{:02x}", c);
  return out + "'";
}

struct PageStep {
  int at_ms;           // after the page has loaded
  std::string markup;  // what the page's late part shows from then on
};

// A page: `now` in its body at once, a part that `steps` repaint over time, and padding to make
// it a document of some size unless `short_page`.
std::string fixture_page(std::string_view title, std::string_view now,
                         const std::vector<PageStep>& steps, bool short_page = false) {
  std::string page = fmt::format(
      "<!DOCTYPE html><html><head><title>{}</title></head><body>{}<div id=\"late\"></div>", title,
      now);
  if (!short_page) page += "<p>" + std::string(2100, '.') + "</p>";
  page += "<script>";
  for (const PageStep& step : steps) {
    page +=
        fmt::format("setTimeout(function(){{document.getElementById('late').innerHTML={};}},{});",
                    js_literal(step.markup), step.at_ms);
  }
  return page + "</script></body></html>";
}

const std::string kBoards =
    R"(<div id="view"><div class="stats-bar">2 boards</div><div class="board-item">/defi/</div>)"
    R"(<div class="board-item">/alpha/</div></div>)";
const std::string kRooms =
    R"(<ul id="roomList"><li class="room-item active">a</li><li class="room-item">b</li>)"
    R"(<li class="room-item">c</li></ul><button>logged in</button>)";

// The fixture site on 127.0.0.1, one for the whole binary: each site is a path prefix.
class FixtureSite {
 public:
  static FixtureSite& instance() {
    static FixtureSite* site = new FixtureSite();  // serves until the process ends
    return *site;
  }
  std::string base(std::string_view site) const {
    return fmt::format("http://127.0.0.1:{}/{}", port_, site);
  }
  // How many requests for `path` came.
  int served(const std::string& path) const {
    std::lock_guard lock(served_mutex_);
    auto found = served_.find(path);
    return found == served_.end() ? 0 : found->second;
  }

 private:
  FixtureSite() {
    pages_ = {
        {"/pass/chan", fixture_page("boards", "", {{300, kBoards}})},
        {"/pass/chat", fixture_page("rooms", "", {{300, kRooms}})},
        {"/cause/chan",
         fixture_page("cause", "",
                      {{200, R"(<div id="view"><div class="stats-bar">0 boards</div>)"
                             R"(<p>relay unreachable: retrying</p></div>)"}})},
        {"/cause/chat",
         fixture_page("no rooms", R"(<ul id="roomList"></ul><button>Login</button>)", {})},
        // Short, with control bytes where its start is shown.
        {"/blank/chan",
         fixture_page("t\x1b]0;owned\x07x", "",
                      {{200, R"(<div id="view"><div class="stats-bar">0</div>)"
                             R"(<p>no boards yet</p><span>[object Object]</span></div>)"}},
                      true)},
        {"/blank/chat", fixture_page("rooms", "", {{100, kRooms}})},
        {"/watch/page",
         fixture_page("watch", "", {{300, "<b>needle-one</b>"}, {1000, "<i>needle-two</i>"}})},
        // Never shows a marker: a run waits on it for the whole limit.
        {"/still/chan", fixture_page("still", "", {})},
    };
    auto listener = TcpListener::open("127.0.0.1", 0);
    if (!listener) throw std::runtime_error("fixture site: no port");
    listener_ = new TcpListener(std::move(*listener));
    port_ = listener_->port();
    std::thread([this] {
      serve_connections(*listener_, {}, [this](std::string_view line) { return answer(line); });
    }).detach();
  }

  HttpAnswer answer(std::string_view request_line) {
    static const std::string kNotFound =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // An error page of the site's own, whose markers must not count.
    static const std::string kServerError =
        "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nContent-Length: " +
        std::to_string(kBoards.size()) + "\r\nConnection: close\r\n\r\n";
    const size_t path_start = request_line.find(' ') + 1;
    const std::string path(
        request_line.substr(path_start, request_line.find(' ', path_start) - path_start));
    {
      std::lock_guard lock(served_mutex_);
      ++served_[path];
    }
    // A page answers whatever query comes with it.
    const std::string page_path = path.substr(0, path.find('?'));
    if (page_path == "/down/chan") {
      return {kServerError, {reinterpret_cast<const uint8_t*>(kBoards.data()), kBoards.size()}};
    }
    auto page = pages_.find(page_path);
    if (page == pages_.end()) return {kNotFound, {}};
    const auto& body = page->second;
    return http_ok_answer("text/html; charset=utf-8",
                          {reinterpret_cast<const uint8_t*>(body.data()), body.size()});
  }

  std::map<std::string, std::string> pages_;
  mutable std::mutex served_mutex_;
  std::map<std::string, int> served_;
  TcpListener* listener_ = nullptr;
  uint16_t port_ = 0;
};

// Virtual time for in-process runs, as the seams of the command's Context: every wait moves the
// clock on by its whole length but sleeps only a fiftieth of it, so a 40 s limit costs under a
// second.
class QuickWaits {
 public:
  QuickWaits() : virtual_ms_(now_ms()) {
    seams_.clock = [this] { return virtual_ms_.load(); };
    seams_.sleeper = [this](uint64_t ms) {
      virtual_ms_ += static_cast<int64_t>(ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms / 50));
    };
  }
  QuickWaits(const QuickWaits&) = delete;
  QuickWaits& operator=(const QuickWaits&) = delete;
  const Seams& seams() const { return seams_; }

 private:
  std::atomic<int64_t> virtual_ms_;
  Seams seams_;
};

// The browser profiles in `dir`.
std::set<std::string> profiles(const std::string& dir) {
  std::set<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(kBrowserProfileName)) {
      found.insert(it->path());
    }
  }
  return found;
}

// The folders this process made to be a run's TMPDIR, where its browsers' profiles are: the
// browsers of another run of these tests beside it are not its own.
std::mutex g_run_tmpdirs_mutex;
std::vector<std::string> g_run_tmpdirs;

std::string run_tmpdir() {
  std::string dir = testing::make_temp_dir();
  const std::lock_guard lock(g_run_tmpdirs_mutex);
  g_run_tmpdirs.push_back(dir);
  return dir;
}

// Processes whose command line names a browser profile of this process's runs. A process may end
// while it is read.
std::vector<std::string> browser_processes() {
  std::vector<std::string> profiles;
  {
    const std::lock_guard lock(g_run_tmpdirs_mutex);
    for (const std::string& dir : g_run_tmpdirs) {
      profiles.push_back(dir + "/" + std::string(kBrowserProfileName));
    }
  }
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const int fd = ::open((it->path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string cmdline;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) cmdline.append(buffer, got);
    ::close(fd);
    if (std::any_of(profiles.begin(), profiles.end(), [&](const std::string& profile) {
          return cmdline.find(profile) != std::string::npos;
        })) {
      found.push_back(it->path().filename().string());
    }
  }
  return found;
}

// Waits for killed processes to leave the process table: a killed browser may take a busy machine
// a while to tear down, and one left running never does.
bool no_browser_left() {
  return testing::eventually([] { return browser_processes().empty(); });
}

struct Outcome {
  CommandResult result;
  std::string err;       // what the command printed
  std::string requests;  // the request lines the fixture site printed meanwhile
};

// One in-process run, waiting on `seams`, with TMPDIR a folder of its own (`tmpdir` when given):
// what it printed and returned. No browser and no profile outlive it.
Outcome sitetest(std::vector<std::string_view> args, const Seams& seams = {},
                 const std::string& tmpdir = run_tmpdir()) {
  Outcome outcome;
  std::string printed;
  {
    testing::ScopedEnv tmp("TMPDIR", tmpdir);
    set_stderr_capture(&printed);
    Context ctx = testing::command_context();
    ctx.set_seams(seams);
    outcome.result = run_sitetest(ctx, args);
    set_stderr_capture(nullptr);
  }
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    (line.starts_with("GET /") ? outcome.requests : outcome.err) += line + "\n";
  }
  EXPECT_TRUE(no_browser_left());
  EXPECT_EQ(profiles(tmpdir), std::set<std::string>());
  // Nor anything else the browser made in TMPDIR.
  EXPECT_TRUE(fs::is_empty(tmpdir));
  return outcome;
}

void expect_lines(const std::string& err, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    EXPECT_NE(err.find(line + "\n"), std::string::npos) << "missing: " << line << "\nin:\n" << err;
  }
}

std::string check_output(const std::string& err) { return err.substr(err.find("\n[A]")); }

// Boards and rooms painted late: every check passes, and a base URL's trailing "/" are dropped
// before the pages' paths are appended.
TEST(SiteChecks, RenderedPagesPassEveryCheck) {
  QuickWaits waits;
  const std::string base = FixtureSite::instance().base("pass");
  const std::string given = base + "///";
  auto run = sitetest({given}, waits.seams());
  ASSERT_TRUE(run.result) << error_name(run.result.error()) << run.err;
  EXPECT_NE(run.err.find("\nsitetest: " + base + "  (/"), std::string::npos) << run.err;
  EXPECT_NE(run.requests.find("GET /pass/chan HTTP/1.1\n"), std::string::npos) << run.requests;
  EXPECT_NE(run.requests.find("GET /pass/chat HTTP/1.1\n"), std::string::npos) << run.requests;
  EXPECT_EQ(run.requests.find("//"), std::string::npos) << run.requests;
  EXPECT_EQ(check_output(run.err),
            "\n[A] /chan renders and explains itself\n"
            "  PASS  /chan rendered a document\n"
            "  PASS  #view present\n"
            "  PASS  stats bar rendered\n"
            "  PASS  boards rendered (relay alive)\n"
            "  PASS  no [object Object] painted\n"
            "\n[B] /chat authenticates on load and lists rooms\n"
            "  PASS  /chat rendered a document\n"
            "  PASS  #roomList present\n"
            "  PASS  rooms listed without a click\n"
            "  PASS  auth completed (button reports logged in)\n"
            "\nsitetest: 9 passed, 0 failed\n");
}

// An empty board list that names its cause passes; a room list with no rooms and a login button
// fail, after the whole wait for a room.
TEST(SiteChecks, EmptyStateWithACauseAndNoRooms) {
  QuickWaits waits;
  auto run = sitetest({FixtureSite::instance().base("cause")}, waits.seams());
  EXPECT_EQ(run.result, fail(Error::SiteTestFailed));
  EXPECT_EQ(check_output(run.err),
            "\n[A] /chan renders and explains itself\n"
            "  PASS  /chan rendered a document\n"
            "  PASS  #view present\n"
            "  PASS  stats bar rendered\n"
            "  PASS  empty state names a cause\n"
            "  PASS  empty state is not the old blank lie\n"
            "  PASS  no [object Object] painted\n"
            "\n[B] /chat authenticates on load and lists rooms\n"
            "  PASS  /chat rendered a document\n"
            "  PASS  #roomList present\n"
            "  FAIL  rooms listed without a click  — #roomList has 0 items\n"
            "  FAIL  auth completed (button reports logged in)  — still shows Login\n"
            "\nsitetest: 8 passed, 2 failed\n");
}

// Every process of the browser gets vmr's environment without the settings marked secret, as
// their /proc/<pid>/environ shows while the pages are checked.
TEST(SiteChecks, TheBrowserGetsNoSecretSetting) {
  const testing::SecretSettingsEnv secrets;
  QuickWaits waits;
  std::map<std::string, std::string> environs;  // by process id, those that could be read
  Seams seams = waits.seams();
  seams.sleeper = [&, sleep = seams.sleeper](uint64_t ms) {
    for (const std::string& pid : browser_processes()) {
      if (environs.contains(pid)) continue;
      std::ifstream file("/proc/" + pid + "/environ", std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      if (!text.empty()) environs[pid] = std::move(text);
    }
    sleep(ms);
  };
  auto run = sitetest({FixtureSite::instance().base("pass")}, seams);
  ASSERT_TRUE(run.result) << error_name(run.result.error()) << run.err;
  ASSERT_FALSE(environs.empty());
  // The browser's helpers may write their titles over the block their environment was in; the
  // browser itself shows the environment it was given.
  size_t whole = 0;
  for (const auto& [pid, environ] : environs) {
    SCOPED_TRACE(pid);
    whole +=
        environ.find(std::string(testing::SecretSettingsEnv::kPlain) + '\0') != std::string::npos;
    EXPECT_EQ(testing::SecretSettingsEnv::secret_in(environ), "");
  }
  EXPECT_GT(whole, 0u);
}

// The program as a user runs it: the old blank message, "[object Object]" and a document too
// small fail, the document's start is shown with its control bytes replaced, and the run exits 1.
TEST(SiteChecks, FailingChecksEndTheProgramWithAnError) {
  const std::string tmpdir = run_tmpdir();
  auto run = testing::run_vmr({"sitetest", FixtureSite::instance().base("blank")},
                              {{"VELMOR_WAIT_SCALE", "0.25"}, {"TMPDIR", tmpdir}});
  EXPECT_TRUE(no_browser_left());
  EXPECT_EQ(profiles(tmpdir), std::set<std::string>());
  EXPECT_EQ(run.exit_code, 1) << run.err;
  expect_lines(run.err, {
                            "  PASS  #view present",
                            "  PASS  stats bar rendered",
                            "  FAIL  empty state names a cause  — still a bare blank",
                            "  FAIL  empty state is not the old blank lie  — reverted to the "
                            "blank message",
                            "  FAIL  no [object Object] painted",
                            "  PASS  rooms listed without a click",
                            "\nsitetest: 6 passed, 4 failed",
                            "error: SiteTestFailed",
                        });
  const size_t shown = run.err.find("  FAIL  /chan rendered a document  — ");
  ASSERT_NE(shown, std::string::npos) << run.err;
  const std::string line = run.err.substr(shown, run.err.find('\n', shown) - shown);
  EXPECT_NE(line.find("<title>t?]0;owned?x</title>"), std::string::npos) << line;
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
}

// A needle painted and cleared, one painted for good and one never painted.
TEST(SiteWatch, SaysWhichNeedlesStayedWhichWereClearedAndWhichNeverCame) {
  QuickWaits waits;
  auto run =
      sitetest({"--watch", "/watch/page", "--seconds", "150", "--needle", "needle-one", "--needle",
                "needle-two", "--needle", "needle-three", FixtureSite::instance().base("")},
               waits.seams());
  ASSERT_TRUE(run.result) << error_name(run.result.error()) << run.err;
  expect_lines(run.err, {
                            "\nwatch: /watch/page  for 150s\n",
                            "    t(ms)    domLen      needle-one      needle-two    needle-three",
                        });
  EXPECT_NE(run.err.find("\n"
                         "  DISAPPEARED  'needle-one' painted and was then cleared\n"
                         "  STABLE       'needle-two' present at the end\n"
                         "  NEVER        'needle-three' never appeared\n"),
            std::string::npos)
      << run.err;
  // Some sample saw the first needle alone.
  EXPECT_NE(run.err.find(fmt::format("  {:>14}  {:>14}  {:>14}\n", "yes", "-", "-")),
            std::string::npos)
      << run.err;
}

// Sixteen needles are kept of seventeen, and "--seconds" that is not a number watches 12 s:
// 24 samples, the last at 11500 ms.
TEST(SiteWatch, SixteenNeedlesAndTwelveSecondsByDefault) {
  QuickWaits waits;
  std::vector<std::string> words = {"--watch", "/pass/chan", "--seconds", "x"};
  for (int i = 1; i <= 17; ++i) {
    words.push_back("--needle");
    words.push_back(fmt::format("n{}", i));
  }
  words.push_back(FixtureSite::instance().base(""));
  auto run = sitetest({words.begin(), words.end()}, waits.seams());
  ASSERT_TRUE(run.result) << error_name(run.result.error()) << run.err;
  EXPECT_NE(run.err.find("for 12s\n"), std::string::npos);
  EXPECT_NE(run.err.find(fmt::format("  {:>14}\n", "n16")), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("n17"), std::string::npos);
  const std::regex sample(R"(\n +[0-9]+ +([0-9]+|no-dom))");
  const auto samples = std::distance(std::sregex_iterator(run.err.begin(), run.err.end(), sample),
                                     std::sregex_iterator());
  EXPECT_EQ(samples, 24) << run.err;
  EXPECT_NE(run.err.find("\n    11500  "), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("\n    12000  "), std::string::npos);
  EXPECT_NE(run.err.find("  NEVER        'n16' never appeared\n"), std::string::npos);
}

// A needle is the user's word: shown as every echoed word is, in the header and in the verdicts,
// its title sequence and bidirectional override escaped and a key pasted as one not shown.
TEST(SiteWatch, NeedlesAreShownAsTypedWordsAre) {
  QuickWaits waits;
  const std::string key = base58_encode(std::vector<uint8_t>(64, 7));
  const std::vector<std::string> needles = {"t\x1b]0;PWNED\x07", "n\xe2\x80\xaeo", key};
  std::vector<std::string> words = {"--watch", "/watch/page", "--seconds", "1"};
  for (const std::string& needle : needles) {
    words.push_back("--needle");
    words.push_back(needle);
  }
  words.push_back(FixtureSite::instance().base(""));
  auto run = sitetest({words.begin(), words.end()}, waits.seams());
  ASSERT_TRUE(run.result) << error_name(run.result.error()) << run.err;
  for (const std::string& needle : needles) {
    EXPECT_NE(run.err.find("  NEVER        '" + shown_word(needle) + "' never appeared\n"),
              std::string::npos)
        << run.err;
  }
  for (const std::string& raw :
       {std::string("\x1b"), std::string("\x07"), std::string("\xe2\x80\xae"), key.substr(0, 24)}) {
    EXPECT_EQ(run.err.find(raw), std::string::npos) << run.err;
  }
}

// A port on 127.0.0.1 that nothing listens on.
uint16_t closed_port() {
  auto listener = TcpListener::open("127.0.0.1", 0);
  return listener ? listener->port() : 0;
}

// A page the browser cannot load fails with the browser's reason and its other checks are not
// run; a site that answers nothing ends the run at once with one line. Neither waits for a page.
TEST(SiteChecks, PagesThatCannotBeLoaded) {
  const uint16_t closed = closed_port();
  ASSERT_NE(closed, 0);
  const std::string closed_base = fmt::format("http://127.0.0.1:{}", closed);
  // Its certificate is trusted by nobody but the tests' own clients.
  const std::string tls_base = testing::ServiceStandIn::instance().tls_url();
  struct LoadCase {
    std::string name;
    std::string base;
    std::string output;  // from the first section's heading on
  };
  const std::vector<LoadCase> cases = {
      {"an HTTP error on each page", FixtureSite::instance().base("down"),
       "\n[A] /chan renders and explains itself\n"
       "  FAIL  /chan rendered a document  — navigation failed: HTTP 500\n"
       "\n[B] /chat authenticates on load and lists rooms\n"
       "  FAIL  /chat rendered a document  — navigation failed: HTTP 404\n"
       "\nsitetest: 0 passed, 2 failed\n"},
      {"a closed port", closed_base,
       "\n[A] /chan renders and explains itself\n"
       "FAIL: " +
           closed_base +
           "/chan cannot be reached (net::ERR_CONNECTION_REFUSED) — nothing "
           "was verified.\n"},
      {"a certificate nobody trusts", tls_base,
       "\n[A] /chan renders and explains itself\n"
       "FAIL: " +
           tls_base +
           "/chan cannot be reached (net::ERR_CERT_AUTHORITY_INVALID) — nothing "
           "was verified.\n"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    QuickWaits waits;
    const int64_t start = waits.seams().now_ms();
    auto run = sitetest({c.base}, waits.seams());
    EXPECT_EQ(run.result, fail(Error::SiteTestFailed));
    EXPECT_EQ(check_output(run.err), c.output);
    EXPECT_LT(waits.seams().now_ms() - start, static_cast<int64_t>(kNavigationTimeoutMs));
  }
}

// A folder holding `sh` and, when given, a stand-in browser named "chromium"; for use as PATH.
std::string path_with(std::optional<std::string> browser_script) {
  const std::string dir = testing::make_temp_dir();
  fs::create_symlink("/bin/sh", dir + "/sh");
  fs::create_symlink("/usr/bin/curl", dir + "/curl");
  if (browser_script) {
    std::ofstream(dir + "/chromium") << *browser_script;
    fs::permissions(dir + "/chromium", fs::perms::owner_all);
  }
  return dir;
}

// No browser on the PATH: the run says nothing was verified and starts nothing.
TEST(SiteChecks, NoBrowserOnThePath) {
  const std::string tmpdir = run_tmpdir();
  testing::ScopedEnv path("PATH", path_with(std::nullopt));
  auto run = sitetest({"http://127.0.0.1:1"}, {}, tmpdir);
  EXPECT_EQ(run.result, fail(Error::NoBrowser));
  EXPECT_EQ(run.err, "FAIL: no chrome/chromium on PATH — nothing was verified.\n");
  EXPECT_TRUE(fs::is_empty(tmpdir));
}

// A browser that never answers on its pipe. It was started headless on a new profile under
// TMPDIR with remote debugging on its pipe, which it holds as its descriptors 3 and 4.
TEST(SiteChecks, DevtoolsThatNeverComeUp) {
  const std::string out = testing::make_temp_dir();
  const std::string tmpdir = run_tmpdir();
  // Writes its arguments and, when its descriptors 3 and 4 are open, "3 4"; then `rest`.
  const auto browser = [&](const std::string& rest) {
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + out +
           "/args\n{ true <&3 && true >&4 && echo '3 4'; } 2>/dev/null > " + out + "/fds\n" + rest;
  };
  // One that ended, and one that only ever says other things.
  const std::string chatty =
      "while :; do printf '{\"method\":\"Target.targetCreated\"}\\000'; done >&4\n";
  for (const std::string& rest : {std::string("exit 0\n"), chatty}) {
    SCOPED_TRACE(rest);
    const std::string dir = path_with(browser(rest));
    testing::ScopedEnv path("PATH", dir);
    QuickWaits waits;
    auto run = sitetest({"http://127.0.0.1:1/"}, waits.seams(), tmpdir);
    EXPECT_EQ(run.result, fail(Error::NoDevtools));
    EXPECT_EQ(run.err,
              "\nsitetest: http://127.0.0.1:1  (" + dir +
                  "/chromium)\nFAIL: chrome DevTools endpoint never came up on its pipe\n");
    std::ifstream file(out + "/args");
    std::vector<std::string> args;
    for (std::string line; std::getline(file, line);) args.push_back(line);
    ASSERT_EQ(args.size(), 12u);
    EXPECT_EQ(args[0], "--headless");
    EXPECT_TRUE(
        args[9].starts_with("--user-data-dir=" + tmpdir + "/" + std::string(kBrowserProfileName)))
        << args[9];
    EXPECT_EQ(args[10], "--remote-debugging-pipe");
    EXPECT_EQ(args[11], "about:blank");
    EXPECT_EQ(testing::read_file(out + "/fds"), "3 4\n");
  }
}

TEST(SiteChecks, HelpPrintsTheUsageAndStartsNothing) {
  for (std::string_view word : {"--help", "-h"}) {
    auto run = sitetest({"http://127.0.0.1:1", word});
    EXPECT_TRUE(run.result);
    EXPECT_TRUE(
        run.err.starts_with("vmr sitetest [base-url]\n"
                            "vmr sitetest --watch <path> [base-url] [--seconds N] "
                            "[--needle S]...\n\n"))
        << run.err;
    EXPECT_NE(run.err.find("opposite fixes. Asserts nothing; always exits 0.\n"),
              std::string::npos);
  }
}

// A base URL or watched page that the endpoint check refuses opens nothing: no browser, no
// profile, and a listener behind the address sees no connection.
TEST(SiteChecks, AddressesThatCannotBeOpenedAreRefused) {
  testing::LoopbackPeer peer(testing::PeerMode::Echo);
  const std::string base = "127.0.0.1:" + std::to_string(peer.port());
  const std::string site = testing::make_temp_dir();
  std::ofstream(site + "/chan") << fixture_page("local", kBoards, {});
  const std::string scheme = ". Must start with http:// or https://";
  const std::string controls = ". Must not contain spaces or control characters";
  const std::string at =
      ". Must not hold '/', '?', '#' or '@' in a user name or password, nor '@' after the host: "
      "write them as %2F, %3F, %23 and %40";
  // The refusal of an address `what` names, shown as `shown`.
  const auto refused = [](std::string_view what, const std::string& shown,
                          const std::string& fault) {
    return fmt::format("Error: Invalid {} URL '{}'{}\n", what, shown, fault);
  };
  struct Row {
    std::string name;
    std::vector<std::string> args;
    std::string err;
  };
  const std::string http = "http://" + base;
  const std::vector<Row> rows = {
      {"file", {"file://" + site}, refused("site", "file://" + site, scheme)},
      {"FILE in capitals",
       {"FILE://" + site + "/"},
       refused("site", "FILE://" + site + "/", scheme)},
      {"ftp", {"ftp://" + base + "/"}, refused("site", "ftp://" + base + "/", scheme)},
      {"no scheme", {base}, refused("site", base, scheme)},
      {"control bytes",
       {http + "/\x1b]0;owned\x07"},
       refused("site", http + "/\\x1b]0;owned\\x07", controls)},
      {"a space", {http + "/a b"}, refused("site", http + "/a b", controls)},
      {"a password with '/'",
       {"http://u:SECRET/PW@" + base + "/"},
       refused("site", "<address not shown: an @ after its host>", at)},
      {"a watched page with control bytes",
       {"--watch", "/x\x1b[2J", http},
       refused("--watch", http + "/x\\x1b[2J", controls)},
      {"a watched page that names another host",
       {"--watch", "@" + base + "/x", "http://127.0.0.1:1"},
       "Error: --watch takes a path that begins with '/', not '***@" + base + "/x'\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string_view> args(row.args.begin(), row.args.end());
    auto run = sitetest(args);
    EXPECT_EQ(run.result, fail(Error::InvalidArgument));
    // The refusal alone: no browser was looked for or started.
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.err.find("SECRET"), std::string::npos);
  }
  EXPECT_EQ(peer.connections(), 0);
}

// The browser's profile goes when the run ends, however it ends: checks passed or failed, a
// DevTools endpoint that never came up, a browser that could not start.
TEST(SiteChecks, TheProfileIsRemovedOnEveryEnding) {
  struct Row {
    std::string name;
    std::string base;
    std::optional<std::string> browser;  // a stand-in for chromium; the real one when none
    std::optional<Error> error;          // none: success
  };
  const std::vector<Row> rows = {
      {"checks passed", FixtureSite::instance().base("pass"), std::nullopt, std::nullopt},
      {"checks failed", FixtureSite::instance().base("cause"), std::nullopt, Error::SiteTestFailed},
      // Notes the profile it was given when it is a folder (in `seen`), then ends.
      {"DevTools never came up", "http://127.0.0.1:1",
       "#!/bin/sh\nfor a; do case \"$a\" in --user-data-dir=*) [ -d \"${a#*=}\" ] && "
       "echo \"${a#*=}\" >> \"$SEEN\";; esac; done\nexit 0\n",
       Error::NoDevtools},
      {"the browser could not start", "http://127.0.0.1:1", "#!/nonexistent/interpreter\n",
       Error::FileNotFound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<testing::ScopedEnv> path;
    if (row.browser) path.emplace("PATH", path_with(row.browser));
    QuickWaits waits;
    const std::string tmpdir = run_tmpdir();
    const std::string seen = testing::make_temp_dir() + "/seen";
    testing::ScopedEnv seen_file("SEEN", seen);
    std::set<std::string> seen_during_run;
    Seams seams = waits.seams();
    seams.sleeper = [&, sleep = seams.sleeper](uint64_t ms) {
      for (const std::string& profile : profiles(tmpdir)) seen_during_run.insert(profile);
      sleep(ms);
    };
    auto run = sitetest({row.base}, seams, tmpdir);
    if (std::ifstream noted(seen); noted) {
      for (std::string line; std::getline(noted, line);) seen_during_run.insert(line);
    }
    if (!row.error) {
      EXPECT_TRUE(run.result) << error_name(run.result.error()) << run.err;
    } else {
      EXPECT_EQ(run.result, fail(*row.error)) << run.err;
    }
    if (row.error != Error::FileNotFound) {
      EXPECT_EQ(seen_during_run.size(), 1u);
      for (const std::string& profile : seen_during_run) EXPECT_FALSE(fs::exists(profile));
    }
  }
}

// A stand-in for a DevTools endpoint on the port a browser's DevTools once had, 127.0.0.1:9377:
// it accepts and echoes whatever comes. Another run of these tests (another build tree) may hold
// the port a while, so it is taken in turns: waited for, with a ceiling for a run of this binary.
std::unique_ptr<testing::LoopbackPeer> old_devtools_port_stand_in() {
  std::unique_ptr<testing::LoopbackPeer> peer;
  testing::eventually(
      [&] {
        try {
          peer = std::make_unique<testing::LoopbackPeer>(testing::PeerMode::Echo, 20000, 9377);
          return true;
        } catch (const std::runtime_error&) {
          return false;
        }
      },
      std::chrono::minutes(5));
  return peer;
}

// The browser's DevTools is its own: a listener on the port its DevTools once had hears nothing
// while a run checks every page, and the pages' paths go before the base URL's query and fragment.
TEST(SiteChecks, NothingConnectsToTheOldDevtoolsPort) {
  const auto stand_in = old_devtools_port_stand_in();
  ASSERT_TRUE(stand_in) << "127.0.0.1:9377 stayed taken";
  QuickWaits waits;
  auto run = sitetest({FixtureSite::instance().base("pass/?v=1#top")}, waits.seams());
  ASSERT_TRUE(run.result) << error_name(run.result.error()) << run.err;
  EXPECT_NE(run.requests.find("GET /pass/chan?v=1 HTTP/1.1\n"), std::string::npos) << run.requests;
  EXPECT_NE(run.requests.find("GET /pass/chat?v=1 HTTP/1.1\n"), std::string::npos) << run.requests;
  EXPECT_NE(run.err.find("\nsitetest: 9 passed, 0 failed\n"), std::string::npos) << run.err;
  EXPECT_EQ(stand_in->connections(), 0);
}

// A stand-in browser whose end of the DevTools pipe outlives its process group (a helper that
// left it), ignores the ending signals and never answers; it writes the helper's id to `pid_file`.
std::string pipe_holder_script(const std::string& pid_file) {
  return "#!/bin/sh\n"
         "/usr/bin/setsid sh -c 'echo $$ > \"$1\"; trap \"\" HUP INT TERM; exec /bin/sleep 60' "
         "sh " +
         pid_file + " &\nexec /bin/sleep 60\n";
}

// While alive, the ending signals that this process ignores go back to their default, so that a
// child started meanwhile does not inherit them ignored.
class EndingSignalsNotIgnored {
 public:
  EndingSignalsNotIgnored() {
    for (size_t i = 0; i < kSignals.size(); ++i) {
      struct sigaction now {};
      ::sigaction(kSignals[i], nullptr, &now);
      if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_IGN) continue;
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      changed_[i] = ::sigaction(kSignals[i], &dfl, &saved_[i]) == 0;
    }
  }
  ~EndingSignalsNotIgnored() {
    for (size_t i = 0; i < kSignals.size(); ++i) {
      if (changed_[i]) ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
  }

 private:
  static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
  std::array<struct sigaction, 3> saved_{};
  std::array<bool, 3> changed_{};
};

// Ctrl-C, a kill or a closed terminal while the browser works ends the program within a second of
// the signal, whatever the browser's end of the pipe does meanwhile: the browser is ended, its
// profile (made under TMPDIR, named so that no one could know it beforehand) removed, and the
// program still ends by that signal. Nothing connects to the port a browser's DevTools once had.
// The second is the program's own work, shown where the browser is a stand-in that dies at once;
// a real browser's end takes what the machine needs to tear its processes down, so those rows end
// before the wait that a run which missed the signal would still be in.
TEST(SiteChecks, AnEndingSignalEndsTheRunWithinASecond) {
  const auto stand_in = old_devtools_port_stand_in();
  ASSERT_TRUE(stand_in) << "127.0.0.1:9377 stayed taken";
  struct Row {
    std::string name;
    int sig;
    bool real_browser;  // else a stand-in that holds its pipe open and never answers
  };
  // By when the run ends: the program's second with the stand-in; with a real browser, before the
  // run's wait for the page (it never shows its marker), which the signal must cut short.
  const auto bound = [](const Row& row) -> std::chrono::milliseconds {
    return row.real_browser ? std::chrono::milliseconds(kChanWaitMs) : std::chrono::seconds(1);
  };
  const std::vector<Row> rows = {
      {"SIGINT while a page renders", SIGINT, true},
      {"SIGTERM while a page renders", SIGTERM, true},
      {"SIGHUP while a page renders", SIGHUP, true},
      {"SIGTERM while a browser's end holds its pipe", SIGTERM, false},
  };
  std::set<std::string> names;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string tmpdir = run_tmpdir();
    const std::string work = testing::make_temp_dir();
    const std::string pid_file = work + "/holder";
    std::map<std::string, std::string> env = {{"VELMOR_WAIT_SCALE", "1"}, {"TMPDIR", tmpdir}};
    if (!row.real_browser) env["PATH"] = path_with(pipe_holder_script(pid_file));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (work + "/err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int served_before = FixtureSite::instance().served("/still/chan");
    // Real waits: the page never shows its marker, so the run waits on it for 40 s; the stand-in
    // keeps the run waiting for its first answer.
    pid_t pid = -1;
    {
      const EndingSignalsNotIgnored defaults;
      pid = testing::spawn_vmr({"sitetest", FixtureSite::instance().base("still")}, env, actions);
    }
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(pid, 0);
    // The browser works: its profile is there, and it asked for the page (or the helper holds the
    // pipe).
    std::set<std::string> made;
    const bool working = testing::eventually(
        [&] {
          made = profiles(tmpdir);
          return made.size() == 1 &&
                 (row.real_browser ? FixtureSite::instance().served("/still/chan") > served_before
                                   : fs::exists(pid_file) && fs::file_size(pid_file) > 0);
        },
        std::chrono::seconds(60));
    const std::string profile = made.empty() ? std::string() : *made.begin();
    struct stat st {};
    const bool private_folder =
        ::stat(profile.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700;
    ::kill(pid, working ? row.sig : SIGKILL);
    const auto signalled = std::chrono::steady_clock::now();
    int status = 0;
    testing::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                        std::chrono::seconds(60));
    const auto took = std::chrono::steady_clock::now() - signalled;
    if (fs::exists(pid_file)) {
      pid_t holder = 0;
      std::ifstream(pid_file) >> holder;
      if (holder > 0) ::kill(holder, SIGKILL);
    }
    const std::string err = testing::read_file(work + "/err");
    ASSERT_TRUE(working) << err;
    EXPECT_LT(took, bound(row)) << err;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.sig) << status << "\n" << err;
    EXPECT_TRUE(private_folder) << profile;
    // mkdtemp's name: the fixed start and six characters no one could know beforehand.
    const std::string name = fs::path(profile).filename();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.vmr-sitetest-[A-Za-z0-9]{6})"))) << name;
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_FALSE(fs::exists(profile)) << profile;
    EXPECT_TRUE(no_browser_left());
  }
  EXPECT_EQ(stand_in->connections(), 0);
}

}  // namespace
}  // namespace vmr
