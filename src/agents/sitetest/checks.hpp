// What the site checks assert on the rendered pages, and the watch that samples one page over
// time. Both run on a browser whose DevTools endpoint is up.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "agents/sitetest/devtools.hpp"
#include "core/error.hpp"
#include "core/seams.hpp"

namespace vmr {

// Texts searched for in the rendered HTML.
inline constexpr std::string_view kStatsBarText = R"(class="stats-bar")";
inline constexpr std::string_view kViewText = R"(id="view")";
inline constexpr std::string_view kBoardItemText = R"(class="board-item")";
inline constexpr std::string_view kRoomListText = R"(id="roomList")";
// No closing quote: a room item may carry further classes.
inline constexpr std::string_view kRoomItemText = R"(class="room-item)";

// How long the browser may take to reach a page (real time): a site that does not answer by then
// is reported unreachable.
inline constexpr uint64_t kNavigationTimeoutMs = 30000;
// How long each page may take to show its marker, in (scaled) milliseconds.
inline constexpr uint64_t kChanWaitMs = 40000;
inline constexpr uint64_t kChatWaitMs = 60000;
// Pause between two watch samples.
inline constexpr uint64_t kWatchSampleMs = 500;
// Needles a watch keeps; further ones are ignored.
inline constexpr size_t kWatchMaxNeedles = 16;

// The checks' counts of one run.
struct SitetestTally {
  int passed = 0;
  int failed = 0;
};

// `base_url` without the "/" characters that end its path; its query ("?...") and fragment
// ("#...") stay as they are.
std::string sitetest_base(std::string_view base_url);
// The address of the page `path` (which begins with "/") on the site of `base_url` (as
// sitetest_base gives it): the path is joined to the base's own path, before its query and
// fragment, which follow it.
std::string sitetest_page_url(std::string_view base_url, std::string_view path);

bool sitetest_contains(std::string_view text, std::string_view needle);
// "  PASS  " + name.
void sitetest_report_pass(SitetestTally& tally, std::string_view name);
// "  FAIL  " + name, then "  — " + detail when there is one.
void sitetest_report_fail(SitetestTally& tally, std::string_view name, std::string_view detail);
void sitetest_report(SitetestTally& tally, bool passed, std::string_view name,
                     std::string_view detail);
// "\nsitetest: <passed> passed, <failed> failed\n"
void sitetest_print_summary(const SitetestTally& tally);

// Checks /chan ([A]) and then /chat ([B]) under `base_url` (sitetest_base's) in the browser that
// `browser` speaks to. A page that the browser could not load (an HTTP error status) fails its
// first check with the reason and its other checks are not run; a site that answers nothing at all
// ends the run at once with one line that says so. SiteTestFailed when a check failed or the site
// could not be reached; the error of opening a tab or reading a page ends the run, as does
// Interrupted once the thread's stop scope says stop. Waits and times on `seams`.
Result<void> run_site_checks(const Seams& seams, DevtoolsPipe& browser, std::string_view base_url);

// Samples the page at `base_url` + `path` every kWatchSampleMs for `seconds` and says of each
// needle whether it never appeared, stayed, or appeared and was cleared. Errors: those of opening
// the tab or reading the page, SiteTestFailed (after one line) when the site answers nothing;
// Interrupted once the thread's stop scope says stop; otherwise success, whatever it saw. Waits
// and times on `seams`.
Result<void> run_site_watch(const Seams& seams, DevtoolsPipe& browser, std::string_view base_url,
                            std::string_view path, uint64_t seconds,
                            std::span<const std::string_view> needles);

}  // namespace vmr
