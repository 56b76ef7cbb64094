#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agents/agents.hpp"
#include "agents/sitetest/browser.hpp"
#include "agents/sitetest/checks.hpp"
#include "agents/sitetest/devtools.hpp"
#include "core/args.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/thread_stop.hpp"

namespace vmr {
namespace {

constexpr uint64_t kDefaultWatchSeconds = 12;

constexpr std::array kOptions = {
    OptionSpec{"--watch", OptionKind::Value},
    OptionSpec{"--seconds", OptionKind::Value},
    OptionSpec{"--needle", OptionKind::Value},
    kHelpOption,
};

// The command has no subcommands: every word is an option or the base URL, so the table holds
// only its usage text.
constexpr std::string_view kUsage = R"(vmr sitetest [base-url]
vmr sitetest --watch <path> [base-url] [--seconds N] [--needle S]...

Renders /chan and /chat in headless Chrome over the DevTools
Protocol and asserts on the resulting DOM. Exits non-zero on
any failure. The base URL defaults to VELMOR_SITE_URL, else VELMOR_SERVICE_URL.

--watch samples one page's DOM twice a second and prints which
needles are present at each moment, then says whether each one
never appeared, is still there, or PAINTED AND WAS CLEARED.
A one-shot assertion cannot tell those apart, and they need
opposite fixes. Asserts nothing; always exits 0.
)";

const SubcommandTable& sitetest_table() {
  static const SubcommandTable table{"sitetest", {}, kUsage, {}};
  return table;
}

// Whether the watched page `path` opens on the site of `base_url`: a path that begins with "/" and
// makes, after the base URL, an address the endpoint check takes. Says why not when it does not.
bool watch_path_opens_on(std::string_view base_url, std::string_view path) {
  if (!path.starts_with('/')) {
    eprint("Error: --watch takes a path that begins with '/', not '{}'\n", shown_word(path));
    return false;
  }
  const std::string url = sitetest_page_url(base_url, path);
  if (is_endpoint_url(url)) return true;
  stderr_write(invalid_url_text("--watch", url));
  return false;
}

}  // namespace

CommandResult run_sitetest(const Context& ctx, Args args) {
  auto scanned = scan_options(args, 0, kOptions, PositionalWords::NoDash);
  if (!scanned) return fail(scanned.error());
  if (scanned->has("--help")) {
    stderr_write(subcommand_usage_text(sitetest_table()));
    return {};
  }
  // The setting was checked when the program started; a base URL given here is checked as it is.
  const std::string given = scanned->positional().empty()
                                ? ctx.settings().value(Setting::SiteUrl)
                                : std::string(scanned->positional().back());
  if (!is_endpoint_url(given)) {
    stderr_write(invalid_url_text("site", given));
    return fail(Error::InvalidArgument);
  }
  const std::string base_url = sitetest_base(given);
  const std::optional<std::string_view> watch_path = scanned->value("--watch");
  if (watch_path && !watch_path_opens_on(base_url, *watch_path))
    return fail(Error::InvalidArgument);

  auto browser_path = find_browser();
  if (!browser_path) {
    stderr_write("FAIL: no chrome/chromium on PATH — nothing was verified.\n");
    return fail(Error::NoBrowser);
  }
  eprint("\nsitetest: {}  ({})\n", redact_url(base_url), *browser_path);
  // Declared before the browser: on a signal the browser and its profile go first, then the
  // signal ends the program. Every wait of the run ends within a slice once the signal came,
  // whatever the browser's end does meanwhile.
  const EndingSignalGuard signals;
  const ThreadStopScope stop_on_signal([] { return EndingSignalGuard::signalled(); });
  auto browser = start_browser(*browser_path);
  if (!browser) return fail(browser.error());
  const WatchedBrowser watched(browser->child);
  if (auto up = wait_for_devtools(*browser); !up) {
    if (up.error() != Error::Interrupted) {
      stderr_write("FAIL: chrome DevTools endpoint never came up on its pipe\n");
    }
    return fail(up.error());
  }

  // The browser handle ends the browser and removes its profile on every way out.
  if (const auto path = watch_path) {
    const uint64_t seconds = scanned->number_or("--seconds", kDefaultWatchSeconds);
    std::span<const std::string_view> needles = scanned->values("--needle");
    needles = needles.first(std::min(needles.size(), kWatchMaxNeedles));
    return run_site_watch(ctx.seams(), browser->pipe, base_url, *path, seconds, needles);
  }
  return run_site_checks(ctx.seams(), browser->pipe, base_url);
}

}  // namespace vmr
