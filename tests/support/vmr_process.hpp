// Runs the built `vmr` binary as a user would, with a clean environment and a temporary HOME.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vmr::testing {

struct VmrRun {
  int exit_code = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Path of the `vmr` binary under test.
std::string vmr_binary();

// A fresh, empty temporary directory that lives until the process exits.
std::string make_temp_dir();

// Runs vmr with `args`. The environment holds PATH, a temporary HOME, VELMOR_WAIT_SCALE=0 and the
// given variables; nothing else of the parent's (no stray VELMOR_* setting leaks in).
VmrRun run_vmr(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {},
               std::optional<std::string> stdin_data = std::nullopt);

// run_vmr for a command that must not wait (on a FIFO, say): a run still going after `limit_ms`
// is killed and gives exit code -1, so that the test fails instead of hanging.
VmrRun run_vmr_within(uint64_t limit_ms, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {});

// How a test runs a line: run_vmr, or its in-process twin (support/vmr_in_process.hpp).
using VmrRunner = VmrRun (*)(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env,
                             std::optional<std::string> stdin_data);

// The environment run_vmr gives vmr ("NAME=value" entries): PATH, a temporary HOME,
// VELMOR_WAIT_SCALE=0, the sanitizer's options, then `env` over them.
std::vector<std::string> vmr_environment(const std::map<std::string, std::string>& env = {});

// Starts vmr with `args` and vmr_environment(env), its standard streams set up by `actions`,
// without waiting for it; its process id, or -1 when it could not start.
pid_t spawn_vmr(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                const posix_spawn_file_actions_t& actions);

}  // namespace vmr::testing
