#include "agents/sitetest/browser.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "agents/sitetest/devtools.hpp"
#include "core/strings.hpp"

namespace vmr {

std::optional<std::string> find_browser() {
  for (std::string_view name : kBrowserCandidates) {
    const std::vector<std::string> argv = {"sh", "-c", "command -v \"$1\"", "sh",
                                           std::string(name)};
    ChildOptions options;
    options.max_stdout = 4096;
    options.max_stderr = 4096;
    auto found = run_child(argv, options);
    if (!found || !found->exited_ok() || found->out.size() < 2) continue;
    return std::string(trim(found->out, " \n\r\t"));
  }
  return std::nullopt;
}

Result<StartedChild> start_browser(const std::string& path, int64_t profile_ms) {
  const std::string profile = std::string(kBrowserProfilePrefix) + std::to_string(profile_ms);
  if (::mkdir(profile.c_str(), 0700) != 0) return fail(error_from_errno(errno));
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
      "--user-data-dir=" + profile,
      "--remote-debugging-port=" + std::to_string(kDevtoolsPort),
      "about:blank",
  };
  // The browser's helper processes stay in its group, and go with it.
  StartedChild::Options options;
  options.new_process_group = true;
  return StartedChild::start(argv, options);
}

Result<void> wait_for_devtools(const Seams& seams) {
  const std::string url = devtools_http_url("/json/version");
  for (int i = 0; i < kDevtoolsStartTries; ++i) {
    seams.sleep_ms(kDevtoolsStartPollMs);
    auto reply = sitetest_http_get("GET", url);
    if (reply && reply->find("webSocketDebuggerUrl") != std::string::npos) return {};
  }
  return fail(Error::NoDevtools);
}

}  // namespace vmr
