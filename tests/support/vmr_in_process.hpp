// run_vmr's twin that runs the command line in the test's own process, through the program's
// entry function, for tables whose rows check what a line prints, refuses or sends, where a process
// per row is not what is tested: a child start of the instrumented binary costs far more than the
// row. For the length of the run the process looks as the child would: the environment is exactly
// vmr_environment(env) (which the settings, read live by a test process, take as main's snapshot
// would), standard input holds `stdin_data` or nothing, standard output and error are captured, and
// colour escapes are dropped as they are on a pipe. The process-wide state a command may change
// (environment, colour switch, umask, working folder, signal dispositions) is put back afterwards.
// The command's Context carries the settings of that environment, taken as main takes them, and
// seams that wait as a child's with VELMOR_WAIT_SCALE=0.
// Tests of main itself, signals, terminals, leaks or crashes, and of several processes, stay on
// run_vmr. Needs the program's library (vmr_app) linked.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli.hpp"
#include "core/output.hpp"
#include "core/seams.hpp"
#include "core/settings.hpp"
#include "support/in_process_run.hpp"
#include "support/piped_stdin.hpp"
#include "support/vmr_process.hpp"

extern char** environ;

namespace vmr::testing {

// Replaces the whole environment with `entries` ("NAME=value") for the life of the object.
class SwappedEnvironment {
 public:
  explicit SwappedEnvironment(const std::vector<std::string>& entries) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) saved_.emplace_back(*e);
    put(entries);
  }
  ~SwappedEnvironment() { put(saved_); }
  SwappedEnvironment(const SwappedEnvironment&) = delete;
  SwappedEnvironment& operator=(const SwappedEnvironment&) = delete;

 private:
  static void put(const std::vector<std::string>& entries) {
    ::clearenv();
    for (const std::string& e : entries) {
      const size_t eq = e.find('=');
      if (eq == std::string::npos) continue;
      ::setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
  }
  std::vector<std::string> saved_;
};

// The dispositions, umask and working folder of the process, put back when the object goes.
class SavedProcessState {
 public:
  SavedProcessState() : cwd_(std::filesystem::current_path()), umask_(::umask(0)) {
    ::umask(umask_);
    for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], nullptr, &actions_[i]);
  }
  ~SavedProcessState() {
    for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &actions_[i], nullptr);
    ::umask(umask_);
    std::error_code ec;
    std::filesystem::current_path(cwd_, ec);
    set_colour_off(false);
  }
  SavedProcessState(const SavedProcessState&) = delete;
  SavedProcessState& operator=(const SavedProcessState&) = delete;

 private:
  static constexpr std::array<int, 5> kSignals = {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT};
  std::filesystem::path cwd_;
  mode_t umask_;
  std::array<struct sigaction, kSignals.size()> actions_{};
};

// The clock and sleeper of a child started with VELMOR_WAIT_SCALE=0, as seams for one run: a sleep
// returns at once and moves the clock on by what it skipped, counted from this run's start only (a
// process-wide count would carry one row's skipped waits into the next row's deadlines).
inline Seams child_wait_seams() {
  auto skipped = std::make_shared<std::atomic<int64_t>>(0);
  Seams seams;
  seams.sleeper = [skipped](uint64_t ms) { *skipped += static_cast<int64_t>(ms); };
  seams.clock = [skipped] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() +
           skipped->load();
  };
  return seams;
}

// Runs `vmr args...` in this process as run_vmr runs it as a child; the exit status is what the
// child's would be.
inline VmrRun run_vmr_in_process(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env = {},
                                 std::optional<std::string> stdin_data = std::nullopt) {
  // Waits are those of VELMOR_WAIT_SCALE=0 (child_wait_seams); a row that needs others needs a
  // child.
  if (const auto scale = env.find("VELMOR_WAIT_SCALE");
      scale != env.end() && scale->second != "0") {
    ADD_FAILURE() << "run_vmr_in_process waits as VELMOR_WAIT_SCALE=0, not " << scale->second;
  }
  const SavedProcessState state;
  const SwappedEnvironment environment(vmr_environment(env));
  // Main's snapshot, of the environment above.
  const Settings settings = Settings::from_environment();
  const Seams seams = child_wait_seams();
  const PipedStdin input(stdin_data.value_or(""));
  const InProcessRun r = run_in_process(
      [&](std::span<const std::string_view> words) {
        const int status = app::run_entry(words, settings, seams);
        std::fflush(stdout);
        return status;
      },
      args);
  return {r.status & 0xff, r.out, strip_colour_escapes(r.err)};
}

// Runs `vmr --rpc-url <rpc_url> <command...> <words...>` in this process, as the tests of a family
// run their lines against a node: `keypair` (when given) named through VELMOR_KEYPAIR beside `env`.
inline VmrRun run_family_in_process(const std::string& rpc_url,
                                    const std::vector<std::string>& command,
                                    const std::vector<std::string>& words,
                                    const std::optional<std::string>& keypair,
                                    std::map<std::string, std::string> env = {},
                                    std::optional<std::string> stdin_data = std::nullopt) {
  std::vector<std::string> args = {"--rpc-url", rpc_url};
  args.insert(args.end(), command.begin(), command.end());
  args.insert(args.end(), words.begin(), words.end());
  if (keypair) env["VELMOR_KEYPAIR"] = *keypair;
  return run_vmr_in_process(args, env, std::move(stdin_data));
}

}  // namespace vmr::testing
