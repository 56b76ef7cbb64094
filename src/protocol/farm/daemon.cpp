// `vmr farm daemon [args]`: runs the farming daemon, a separate program installed beside vmr.
//
// The daemon acts with the user's keys, so it is taken only from the directory of the running
// executable as the kernel names it (/proc/self/exe, symbolic links resolved): never from the
// current directory or PATH, where anyone who can write a file could plant one.
#include "protocol/farm/daemon.hpp"

#include <string>
#include <vector>

#include "core/output.hpp"
#include "core/process.hpp"
#include "core/sanitize.hpp"
#include "core/self_exe.hpp"

namespace vmr {
namespace {

constexpr std::string_view kDaemonName = "velmor-daemon";
// Each of the daemon's output streams is kept up to this size.
constexpr size_t kDaemonOutputMax = 51'200;

void print_execute_failed(Error e, std::string_view path) {
  eprint("Error: Failed to execute daemon: error.{}\nTried to run: {}\n", error_name(e), path);
}

}  // namespace

CommandResult farm_daemon(const Context&, Args words) {
  auto self = running_executable_path();
  if (!self) return fail(self.error());
  const size_t slash = self->rfind('/');
  if (slash == std::string::npos) {
    // The kernel names the executable by an absolute path; anything else is not trusted.
    eprint("Error: Failed to execute daemon: cannot tell the directory of {}\n", *self);
    return fail(Error::ExecutionFailed);
  }
  // "/vmr" lies in the root directory: its daemon is "/velmor-daemon".
  std::string path = self->substr(0, slash) + "/" + std::string(kDaemonName);

  std::vector<std::string> argv;
  argv.reserve(words.size() + 1);
  argv.push_back(path);
  for (std::string_view w : words) argv.emplace_back(w);

  ChildOptions options;
  options.max_stdout = kDaemonOutputMax;
  options.max_stderr = kDaemonOutputMax;
  auto child = run_child(argv, options);
  if (!child) {
    print_execute_failed(child.error(), path);
    return fail(Error::ExecutionFailed);
  }
  if (!child->out.empty()) stderr_write(sanitize_outside_text(child->out));
  if (!child->err.empty()) stderr_write(sanitize_outside_text(child->err));
  if (!child->exited_ok()) return fail(Error::DaemonFailed);
  return {};
}

}  // namespace vmr
