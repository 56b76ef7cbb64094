// The headless browser that the site checks drive: found on the PATH, started with remote
// debugging on kDevtoolsPort, and waited for until its DevTools endpoint answers.
#pragma once

#include <signal.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/process.hpp"
#include "core/seams.hpp"

namespace vmr {

// Tried in this order.
inline constexpr std::array<std::string_view, 4> kBrowserCandidates = {
    "google-chrome", "google-chrome-stable", "chromium", "chromium-browser"};
// Each new browser profile is this folder followed by the time in milliseconds.
inline constexpr std::string_view kBrowserProfilePrefix = "/tmp/.vmr-sitetest-";
// Tries and pause while the DevTools endpoint starts.
inline constexpr int kDevtoolsStartTries = 40;
inline constexpr uint64_t kDevtoolsStartPollMs = 400;

// The first candidate that `sh`'s `command -v` finds on the PATH (the name is a positional
// argument of the shell, never part of its command text), trimmed; nothing when none is found.
std::optional<std::string> find_browser();

// A browser profile folder of this run: made empty (mode 0700; an existing one is refused, so that
// no one else's folder is used) and removed with everything in it when the handle goes.
// Move-only.
class BrowserProfile {
 public:
  // Makes `kBrowserProfilePrefix` + `profile_ms`. Errors: the folder's creation error.
  static Result<BrowserProfile> create(int64_t profile_ms);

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

// A started browser and its profile. The browser (its whole process group) is ended before the
// profile is removed, so nothing writes into the folder while it goes.
struct RunningBrowser {
  BrowserProfile profile;  // declared first: destroyed last
  StartedChild child;
};

// Creates the profile folder `kBrowserProfilePrefix` + `profile_ms` and starts the browser headless
// on it, without waiting for it. The profile is removed on every way out, a failed start
// included. Errors: the folder's creation error, the start error.
Result<RunningBrowser> start_browser(const std::string& path, int64_t profile_ms);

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

// Polls "/json/version" until its reply names a debugger URL: success, or NoDevtools after
// kDevtoolsStartTries tries, waiting on the sleeper of `seams` before each; Interrupted once an
// ending signal came (EndingSignalGuard).
Result<void> wait_for_devtools(const Seams& seams);

}  // namespace vmr
