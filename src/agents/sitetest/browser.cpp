#include "agents/sitetest/browser.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "core/unique_fd.hpp"

namespace vmr {
namespace {

// Tries, and the pause between them, at removing a profile that a dying browser still writes to.
constexpr int kProfileRemoveTries = 50;
constexpr int kProfileRemovePauseMs = 20;

// The signals that end a run: Ctrl-C, kill, a terminal that went away, Ctrl-\.
constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The first ending signal under the guard (0: none), and the process group of the browser it kills
// (0: none). Lock-free, so that the handler may use them.
std::atomic<int> g_ending_signal{0};
std::atomic<int> g_watched_group{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void end_browser_on_signal(int sig) {
  int none = 0;
  g_ending_signal.compare_exchange_strong(none, sig);
  if (const int group = g_watched_group.load(); group > 0) ::kill(-group, SIGKILL);
}

}  // namespace

EndingSignalGuard::EndingSignalGuard() {
  static_assert(kEndingSignals.size() == kSignalCount);
  g_ending_signal.store(0);
  struct sigaction sa {};
  sa.sa_handler = end_browser_on_signal;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    ::sigaction(kEndingSignals[i], nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
    installed_[i] = ::sigaction(kEndingSignals[i], &sa, &previous_[i]) == 0;
  }
}

EndingSignalGuard::~EndingSignalGuard() {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (installed_[i]) ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }
  if (const int sig = g_ending_signal.exchange(0); sig != 0) ::raise(sig);
}

bool EndingSignalGuard::signalled() { return g_ending_signal.load() != 0; }

WatchedBrowser::WatchedBrowser(const StartedChild& browser) {
  // The browser leads its own group.
  g_watched_group.store(browser.pid());
  // A signal that came while it was starting did not reach it.
  if (EndingSignalGuard::signalled()) ::kill(-browser.pid(), SIGKILL);
}

WatchedBrowser::~WatchedBrowser() { g_watched_group.store(0); }

std::optional<std::string> find_browser() {
  for (std::string_view name : kBrowserCandidates) {
    if (auto found = find_program(name)) return std::move(*found);
  }
  return std::nullopt;
}

std::string browser_profile_parent() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

Result<BrowserProfile> BrowserProfile::create() {
  std::string path = browser_profile_parent() + "/" + std::string(kBrowserProfileName) + "XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) return fail(error_from_errno(errno));
  return BrowserProfile(std::move(path));
}

BrowserProfile::BrowserProfile(BrowserProfile&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

BrowserProfile& BrowserProfile::operator=(BrowserProfile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void BrowserProfile::remove() {
  if (path_.empty()) return;
  // The browser's helpers may still be on their way out when their group was killed.
  for (int i = 0; i < kProfileRemoveTries; ++i) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (!ec) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kProfileRemovePauseMs));
  }
  path_.clear();
}

namespace {

// A child's environment (no secret in it) with TMPDIR inside the profile: the browser, killed at
// the end, leaves its temporary files behind, and they go with the profile.
std::vector<std::string> browser_environment(const BrowserProfile& profile) {
  std::vector<std::string> env = child_environment();
  std::erase_if(env, [](const std::string& entry) { return entry.starts_with("TMPDIR="); });
  const std::string tmp = profile.path() + "/tmp";
  if (::mkdir(tmp.c_str(), 0700) == 0) env.push_back("TMPDIR=" + tmp);
  return env;
}

}  // namespace

Result<RunningBrowser> start_browser(const std::string& path) {
  auto profile = BrowserProfile::create();
  if (!profile) return fail(profile.error());
  // The browser reads commands on its descriptor 3 and writes on its descriptor 4.
  int commands[2], answers[2];
  if (::pipe2(commands, O_CLOEXEC) != 0) return fail(error_from_errno(errno));
  UniqueFd commands_read(commands[0]), commands_write(commands[1]);
  if (::pipe2(answers, O_CLOEXEC) != 0) return fail(error_from_errno(errno));
  UniqueFd answers_read(answers[0]), answers_write(answers[1]);
  const std::vector<std::string> argv = {
      path,
      "--headless",
      "--disable-gpu",
      "--no-sandbox",
      "--hide-scrollbars",
      "--no-first-run",
      // Without these the browser keeps calling home (updates, sync, field trials), which on a
      // closed network breaks its own connections.
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-quic",
      "--user-data-dir=" + profile->path(),
      "--remote-debugging-pipe",
      "about:blank",
  };
  // The browser's helper processes stay in its group, and go with it.
  StartedChild::Options options;
  options.new_process_group = true;
  options.env = browser_environment(*profile);
  options.inherited_fds = {commands_read.get(), answers_write.get()};
  auto child = StartedChild::start(argv, options);
  if (!child) return fail(child.error());
  // The browser holds its own ends now; the end of its answers shows once it has gone.
  return RunningBrowser{std::move(*profile), std::move(*child),
                        DevtoolsPipe(std::move(commands_write), std::move(answers_read))};
}

Result<void> wait_for_devtools(RunningBrowser& browser) {
  if (EndingSignalGuard::signalled()) return fail(Error::Interrupted);
  auto up = devtools_wait_for_browser(browser.pipe, kDevtoolsStartMs);
  if (!up && EndingSignalGuard::signalled()) return fail(Error::Interrupted);
  return up;
}

}  // namespace vmr
