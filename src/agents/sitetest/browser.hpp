// The headless browser that the site checks drive: found on the PATH, started with remote
// debugging on kDevtoolsPort, and waited for until its DevTools endpoint answers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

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

// Creates the profile folder `kBrowserProfilePrefix` + `profile_ms` (mode 0700; an existing one
// is refused, so that no one else's folder is used) and starts the browser headless on it, without
// waiting for it. Errors: the folder's creation error, the start error.
Result<StartedChild> start_browser(const std::string& path, int64_t profile_ms);

// Polls "/json/version" until its reply names a debugger URL: success, or NoDevtools after
// kDevtoolsStartTries tries, waiting on the sleeper of `seams` before each.
Result<void> wait_for_devtools(const Seams& seams);

}  // namespace vmr
