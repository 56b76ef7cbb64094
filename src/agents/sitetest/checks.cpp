/*
 * Loads pages of a site in browser tabs and judges the HTML they come to hold. run_site_checks
 * walks kSections: it opens a tab, navigates, waits for the section's marker and hands the HTML to
 * the section's check function, which reports into one SitetestTally whose failed count decides
 * the result. run_site_watch instead samples a single page until its time is up and compares what
 * the samples held. Both get their tab from open_page, which leaves closing it to them once it has
 * succeeded.
 */
#include "agents/sitetest/checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "agents/sitetest/devtools.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/thread_stop.hpp"

namespace vmr {
namespace {

// A document smaller than this is a shell that never rendered.
constexpr size_t kMinDocumentBytes = 2001;
// The start of a too-small document shown as the reason.
constexpr size_t kDocumentHeadBytes = 140;

// Counts without overlap, since each search resumes after the last match: "aa" occurs twice in
// "aaaa". The needle must not be empty, because its length is what moves the search forward.
size_t count_occurrences(std::string_view text, std::string_view needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// A tab with DOM events on, and how its navigation to the page ended.
struct OpenPage {
  DevtoolsSession session;
  DevtoolsNavigation navigation;
};

// A tab that goes to `url` once it is open, so that the browser's verdict on the navigation is
// read rather than its error page.
Result<OpenPage> open_page(DevtoolsPipe& browser, const std::string& url) {
  auto tab = devtools_open_tab(browser, "about:blank");
  if (!tab) return fail(tab.error());
  // The answer is not waited for; a later wait on the pipe reads past it, because its id is a
  // different one.
  if (auto enabled = devtools_send(*tab, "DOM.enable", "{}"); !enabled) {
    return fail(enabled.error());
  }
  auto navigation = devtools_navigate(*tab, url, kNavigationTimeoutMs);
  if (!navigation) {
    // On this way out the caller gets no session to close, so the tab is closed here.
    devtools_close_tab(*tab);
    return fail(navigation.error());
  }
  return OpenPage{std::move(*tab), std::move(*navigation)};
}

// "FAIL: <url> cannot be reached (<reason>) — nothing was verified."
void print_unreachable(std::string_view url, const DevtoolsNavigation& navigation) {
  eprint("FAIL: {} cannot be reached ({}) — nothing was verified.\n",
         sanitize_outside_line(redact_url(url)), sanitize_outside_line(navigation.failure()));
}

// Reports five checks when a board is listed and six when none is, because an empty list is judged
// twice: it must name a cause, and it must not show one of the two bare messages.
void check_chan(SitetestTally& tally, std::string_view html) {
  // 2000 bytes fail and 2001 pass. The head is cut to 140 bytes, or to the whole text when that is
  // shorter, and is sanitized because it comes from the page.
  sitetest_report(tally, html.size() >= kMinDocumentBytes, "/chan rendered a document",
                  sanitize_outside_line(html.substr(0, kDocumentHeadBytes)));
  sitetest_report(tally, sitetest_contains(html, kViewText), "#view present", "");
  sitetest_report(tally, sitetest_contains(html, kStatsBarText), "stats bar rendered", "");
  if (sitetest_contains(html, kBoardItemText)) {
    sitetest_report_pass(tally, "boards rendered (relay alive)");
  } else {
    sitetest_report(tally,
                    sitetest_contains(html, "relay unreachable") ||
                        sitetest_contains(html, "cannot load boards"),
                    "empty state names a cause", "still a bare blank");
    // The angle brackets tie each message to the whole text between two tags, so a longer sentence
    // that merely contains the same words does not count as the bare message.
    sitetest_report(tally,
                    !sitetest_contains(html, ">no boards yet<") &&
                        !sitetest_contains(html, ">failed to load boards<"),
                    "empty state is not the old blank lie", "reverted to the blank message");
  }
  sitetest_report(tally, !sitetest_contains(html, "[object Object]"), "no [object Object] painted",
                  "");
}

// Reports four checks. They also run when the wait for a room item ran out, on the last HTML that
// was read, so the output shows which part of the page is missing.
void check_chat(SitetestTally& tally, std::string_view html) {
  sitetest_report(tally, html.size() >= kMinDocumentBytes, "/chat rendered a document",
                  "empty DOM");
  sitetest_report(tally, sitetest_contains(html, kRoomListText), "#roomList present", "");
  // The section's wait looks for this same text, so a count of 0 means that the time limit passed
  // without a room item in the HTML.
  const size_t rooms = count_occurrences(html, kRoomItemText);
  sitetest_report(tally, rooms > 0, "rooms listed without a click",
                  fmt::format("#roomList has {} items", rooms));
  sitetest_report(tally, sitetest_contains(html, "logged in"),
                  "auth completed (button reports logged in)", "still shows Login");
}

// One page to check, as data: run_site_checks handles every section by the same steps, and what
// differs between pages is held here.
struct Section {
  std::string_view heading;
  std::string_view path;
  // Seeing this text ends the wait early. Its absence is no verdict by itself: the check function
  // still judges the last HTML read.
  std::string_view marker;
  uint64_t limit_ms;
  std::string_view first_check;  // reported failed when no DOM comes back
  void (*check)(SitetestTally&, std::string_view html);
};

// Run in this order. Each first_check repeats the name that the section's function gives its first
// report, so a page that never loaded fails under the same name as one that loaded badly.
constexpr Section kSections[] = {
    {"\n[A] /chan renders and explains itself\n", "/chan", kStatsBarText, kChanWaitMs,
     "/chan rendered a document", check_chan},
    {"\n[B] /chat authenticates on load and lists rooms\n", "/chat", kRoomItemText, kChatWaitMs,
     "/chat rendered a document", check_chat},
};

}  // namespace

std::string sitetest_base(std::string_view base_url) {
  // A query or fragment begins at the first '?' or '#', as every URL reader takes it.
  const size_t tail = std::min(base_url.find_first_of("?#"), base_url.size());
  std::string_view head = base_url.substr(0, tail);
  while (head.ends_with('/')) head.remove_suffix(1);
  return std::string(head) + std::string(base_url.substr(tail));
}

std::string sitetest_page_url(std::string_view base_url, std::string_view path) {
  const size_t tail = std::min(base_url.find_first_of("?#"), base_url.size());
  return std::string(base_url.substr(0, tail)) + std::string(path) +
         std::string(base_url.substr(tail));
}

// Exact and case-sensitive. An empty needle is found in every text, the empty one included.
bool sitetest_contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

void sitetest_report_pass(SitetestTally& tally, std::string_view name) {
  ++tally.passed;
  eprint("  PASS  {}\n", name);
}

// Prints the detail as it is given, so a caller passing text from the page or the browser
// sanitizes it first.
void sitetest_report_fail(SitetestTally& tally, std::string_view name, std::string_view detail) {
  ++tally.failed;
  if (detail.empty()) {
    eprint("  FAIL  {}\n", name);
  } else {
    eprint("  FAIL  {}  — {}\n", name, detail);
  }
}

void sitetest_report(SitetestTally& tally, bool passed, std::string_view name,
                     std::string_view detail) {
  if (passed) {
    sitetest_report_pass(tally, name);
  } else {
    sitetest_report_fail(tally, name, detail);
  }
}

void sitetest_print_summary(const SitetestTally& tally) {
  eprint("\nsitetest: {} passed, {} failed\n", tally.passed, tally.failed);
}

// An error in opening or reading a tab returns at once without a summary, since the counts so far
// would not describe a finished run.
Result<void> run_site_checks(const Seams& seams, DevtoolsPipe& browser, std::string_view base_url) {
  SitetestTally tally;
  for (const Section& section : kSections) {
    stderr_write(section.heading);
    const std::string url = sitetest_page_url(base_url, section.path);
    auto page = open_page(browser, url);
    if (!page) return fail(page.error());
    DevtoolsSession& session = page->session;
    const DevtoolsNavigation& navigation = page->navigation;
    // Tested before failure(), because a site that cannot be reached ends the whole run, while
    // another failed navigation costs only its own section.
    if (navigation.unreachable()) {
      devtools_close_tab(session);
      print_unreachable(url, navigation);
      return fail(Error::SiteTestFailed);
    }
    if (const std::string failure = navigation.failure(); !failure.empty()) {
      // What the browser shows instead is its own page, not the site's.
      devtools_close_tab(session);
      sitetest_report_fail(tally, section.first_check,
                           "navigation failed: " + sanitize_outside_line(failure));
      // The section counts as one failed check and the next page is still tried, as one page's
      // error status says nothing about the other.
      continue;
    }
    auto html = devtools_wait_for_text(session, section.marker, section.limit_ms, seams);
    if (!html) return fail(html.error());
    if (*html) section.check(tally, **html);
    devtools_close_tab(session);
    // Not a single DOM came within the limit. The remaining sections are skipped, but the summary
    // is still printed and the failure counted above makes the run fail.
    if (!*html) {
      sitetest_report_fail(tally, section.first_check, "no DOM returned");
      break;
    }
  }
  sitetest_print_summary(tally);
  if (tally.failed > 0) return fail(Error::SiteTestFailed);
  return {};
}

Result<void> run_site_watch(const Seams& seams, DevtoolsPipe& browser, std::string_view base_url,
                            std::string_view path, uint64_t seconds,
                            std::span<const std::string_view> needles) {
  const std::string url = sitetest_page_url(base_url, path);
  auto tab = open_page(browser, url);
  if (!tab) return fail(tab.error());
  DevtoolsSession& session = tab->session;
  // Only an unreachable site stops the watch; a page answered with an HTTP error status is sampled
  // like any other.
  if (tab->navigation.unreachable()) {
    devtools_close_tab(session);
    print_unreachable(url, tab->navigation);
    return fail(Error::SiteTestFailed);
  }
  eprint("\nwatch: {}  for {}s\n\n", shown_word(path), seconds);
  // The widths 7, 8 and 14 are repeated in the sample rows below and must change together with
  // them, or the columns no longer line up.
  std::string header = fmt::format("  {:>7}  {:>8}", "t(ms)", "domLen");
  // A needle is the user's word: shown as every echoed word is, never raw.
  for (std::string_view needle : needles) header += fmt::format("  {:>14}", shown_word(needle));
  stderr_write(header + "\n");

  // Both vectors run parallel to needles: seen stays true once set, while present_last follows the
  // latest sample that had a DOM.
  std::vector<bool> seen(needles.size(), false);
  std::vector<bool> present_last(needles.size(), false);
  // Clamping before the multiplication keeps the product within int64_t: at most 9223372036854775
  // seconds, which gives 9223372036854775000 ms.
  constexpr uint64_t kLongest = std::numeric_limits<int64_t>::max() / 1000;
  const int64_t limit_ms = static_cast<int64_t>(std::min(seconds, kLongest) * 1000);
  const int64_t start = seams.now_ms();
  // Elapsed time is read from the clock, not counted in samples, so slow reads use up the limit
  // too: 2 seconds give samples near 0, 500, 1000 and 1500 ms, or fewer. With 0 seconds there is
  // no sample and each needle ends as NEVER.
  for (int64_t elapsed = 0; elapsed < limit_ms; elapsed = seams.now_ms() - start) {
    if (ThreadStopScope::requested()) return fail(Error::Interrupted);
    auto html = devtools_get_outer_html(session);
    if (!html) return fail(html.error());
    std::string line = fmt::format("  {:>7}  ", elapsed);
    // A sample without a DOM leaves seen and present_last as they were, so a failed read does not
    // pass for a needle that was cleared.
    if (!*html) {
      line += fmt::format("{:>8}", "no-dom");
    } else {
      line += fmt::format("{:>8}", (*html)->size());
      for (size_t i = 0; i < needles.size(); ++i) {
        const bool present = sitetest_contains(**html, needles[i]);
        if (present) seen[i] = true;
        present_last[i] = present;
        line += fmt::format("  {:>14}", present ? "yes" : "-");
      }
    }
    stderr_write(line + "\n");
    seams.sleep_ms(kWatchSampleMs);
  }

  std::string verdicts = "\n";
  for (size_t i = 0; i < needles.size(); ++i) {
    // The last sample with a DOM decides between the other two verdicts: yes, -, yes is STABLE
    // although the text was gone for a while, and yes, yes, - is DISAPPEARED.
    if (!seen[i]) {
      verdicts += fmt::format("  NEVER        '{}' never appeared\n", shown_word(needles[i]));
    } else if (present_last[i]) {
      verdicts += fmt::format("  STABLE       '{}' present at the end\n", shown_word(needles[i]));
    } else {
      verdicts +=
          fmt::format("  DISAPPEARED  '{}' painted and was then cleared\n", shown_word(needles[i]));
    }
  }
  stderr_write(verdicts);
  devtools_close_tab(session);
  return {};
}

}  // namespace vmr
