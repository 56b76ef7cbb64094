// The headless browser that the site checks drive: found on the PATH as every program vmr starts
// is (core/program_choice.hpp), started with remote debugging on a pipe of its own (its
// descriptors 3 and 4) and an environment without vmr's secrets, and waited for until it answers
// there.
#pragma once

#include <signal.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agents/sitetest/devtools.hpp"
#include "core/error.hpp"
#include "core/process.hpp"

namespace vmr {

// Tried in this order.
inline constexpr std::array<std::string_view, 4> kBrowserCandidates = {
    "google-chrome", "google-chrome-stable", "chromium", "chromium-browser"};
// Each new browser profile is a folder of TMPDIR (/tmp when unset or empty) whose name is this
// followed by six random characters (mkdtemp), so that no one can make it beforehand.
inline constexpr std::string_view kBrowserProfileName = ".vmr-sitetest-";

// The first candidate that find_program finds; nothing when none is found.
std::optional<std::string> find_browser();

// The folder that browser profiles are made in: TMPDIR, or /tmp when it is unset or empty.
std::string browser_profile_parent();

// A browser profile folder of this run: made new and empty with mode 0700 under a name no one could
// know beforehand, and removed with everything in it when the handle goes. Move-only.
class BrowserProfile {
 public:
  // Makes browser_profile_parent() + "/" + kBrowserProfileName + six random characters. Errors:
  // the folder's creation error.
  static Result<BrowserProfile> create();

  BrowserProfile(BrowserProfile&& other) noexcept;
  BrowserProfile& operator=(BrowserProfile&& other) noexcept;
  BrowserProfile(const BrowserProfile&) = delete;
  BrowserProfile& operator=(const BrowserProfile&) = delete;
  ~BrowserProfile() { remove(); }

  const std::string& path() const { return path_; }

 private:
  explicit BrowserProfile(std::string path) : path_(std::move(path)) {}
  // Removes the folder; a file that a dying browser process adds meanwhile is removed by the next
  // try.
  void remove();
  std::string path_;  // empty once removed or moved from
};

// A started browser, its profile and the program's ends of its DevTools pipe. The pipe is closed
// and the browser (its whole process group) ended before the profile is removed, so nothing writes
// into the folder while it goes. Not moved once a tab uses its pipe.
struct RunningBrowser {
  BrowserProfile profile;  // declared first: destroyed last
  StartedChild child;
  DevtoolsPipe pipe;
};

// Creates a profile folder (BrowserProfile::create) and starts the browser headless on it with
// remote debugging on its pipe, without waiting for it. The profile is removed on every way out, a
// failed start included. Errors: the folder's creation error, the pipe's, the start error.
Result<RunningBrowser> start_browser(const std::string& path);

// While alive, an ending signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) does not end the program at
// once: it kills the browser being watched (WatchedBrowser: its whole group) and is noted, so that
// every wait on the browser ends and the browser and its profile are removed on the way out. When
// the guard goes, the signal is raised again under the handling in force before the guard, so that
// the program still ends by it as its parent expects. A signal the program ignores stays ignored.
// One guard at a time.
class EndingSignalGuard {
 public:
  EndingSignalGuard();
  ~EndingSignalGuard();
  EndingSignalGuard(const EndingSignalGuard&) = delete;
  EndingSignalGuard& operator=(const EndingSignalGuard&) = delete;

  // Whether an ending signal came since the guard was made.
  static bool signalled();

 private:
  static constexpr size_t kSignalCount = 4;
  std::array<struct sigaction, kSignalCount> previous_{};
  std::array<bool, kSignalCount> installed_{};
};

// The browser that an ending signal kills while this lives. Declared after the browser's handle,
// so that it goes first: the signal never names a group whose leader has been reaped.
class WatchedBrowser {
 public:
  explicit WatchedBrowser(const StartedChild& browser);
  ~WatchedBrowser();
  WatchedBrowser(const WatchedBrowser&) = delete;
  WatchedBrowser& operator=(const WatchedBrowser&) = delete;
};

// Waits for the browser to answer on its pipe (devtools_wait_for_browser, kDevtoolsStartMs):
// success, or NoDevtools; Interrupted once an ending signal came (EndingSignalGuard).
Result<void> wait_for_devtools(RunningBrowser& browser);

}  // namespace vmr
