/*
 * Probes for a working sandbox by running real commands through run_child and turns a failure into
 * a skip reason. Both public functions rely on fails_here() and keep the answer in a
 * function-local static, so later calls start no process.
 */
#include "support/bubblewrap.hpp"

#include <string_view>
#include <vector>

#include "core/process.hpp"
#include "support/eventually.hpp"

namespace vmr::testing {
namespace {

// Why `argv` did not run to a clean exit, or none; `what` names it in the reason.
std::optional<std::string> fails_here(const std::vector<std::string>& argv, std::string_view what) {
  ChildOptions options;
  options.max_stdout = 4096;
  options.max_stderr = 4096;
  options.time_limit_ms = static_cast<uint64_t>(kEventCeiling.count());
  const auto run = run_child(argv, options);
  if (!run) {
    if (run.error() == Error::FileNotFound) {
      return "machine: " + argv[0] + " is not installed (not found on PATH)";
    }
    return "machine: " + argv[0] + " cannot start here: " + std::string(error_name(run.error()));
  }
  if (run->exited_ok()) return std::nullopt;
  // The first line of standard error is enough for a skip reason; without a newline, find gives
  // npos and substr keeps the whole text.
  std::string why = run->err.substr(0, run->err.find('\n'));
  if (why.empty()) why = "exit " + std::to_string(run->code);
  return "machine: " + std::string(what) + " fails here: " + why;
}

}  // namespace

std::optional<std::string> machine_lacks_bubblewrap() {
  static const std::optional<std::string> why =
      fails_here({"bwrap", "--ro-bind", "/", "/", "true"}, "bwrap --ro-bind / / true");
  return why;
}

std::optional<std::string> machine_lacks_bubblewrap_for_nobody() {
  static const std::optional<std::string> why = [] {
    // The plain probe goes first, so a machine without a working bwrap reports that reason and not
    // a setpriv failure.
    if (auto lacks = machine_lacks_bubblewrap()) return lacks;
    return fails_here({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "bwrap",
                       "--ro-bind", "/", "/", "--unshare-pid", "--cap-drop", "ALL", "--", "true"},
                      "bubblewrap for the unprivileged user nobody (setpriv ... bwrap)");
  }();
  return why;
}

}  // namespace vmr::testing
