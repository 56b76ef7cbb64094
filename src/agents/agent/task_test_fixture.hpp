// Test fixture of a whole `vmr agent` task run in a child process, as root or as an unprivileged
// user: what it printed, how it ended, and whether it left itself undumpable.
#pragma once

#include <sys/prctl.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agents.hpp"
#include "core/process.hpp"
#include "core/settings.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/unprivileged.hpp"

namespace vmr::agent {

inline constexpr uid_t kNobody = 65534;

struct TaskRun {
  int status = -1;       // the child's exit status
  bool dumpable = true;  // the child's dumpable flag after the task
  std::string err;       // what the task printed
};

// The run a child's text tells of: its status digit, its dumpable flag, then what it printed.
inline TaskRun task_run_of(const std::optional<std::string>& text) {
  TaskRun run;
  if (!text || text->size() < 2) return run;
  run.status = (*text)[0] - '0';
  run.dumpable = (*text)[1] == '1';
  run.err = text->substr(2);
  return run;
}

// The words of a task run without its check.
inline const std::vector<std::string_view> kUncheckedTask = {"--no-verify", "--no-mcp", "do", "the",
                                                             "task"};

// Runs `vmr agent <words>` (by default `--no-verify --no-mcp <task>`) in-process in a child process
// as `uid` (with the group of the same number; 0 stays root) in `workdir`; the child writes its
// process id to `pid_file` first, when one is given.
inline TaskRun run_task_as(uid_t uid, const std::string& workdir, const Settings& settings,
                           const std::string& pid_file = {},
                           const std::vector<std::string_view>& words = kUncheckedTask) {
  // The child's text: its status digit, its dumpable flag, then what the task printed.
  const std::optional<std::string> text = testing::run_in_child_as(uid, [&] {
    // As a freshly started program is, whatever the switch of user did to it.
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    if (!pid_file.empty()) std::ofstream(pid_file) << ::getpid() << "\n";
    if (::chdir(workdir.c_str()) != 0) return std::string("91cannot enter " + workdir);
    testing::CapturedStderr err;
    const bool done = run_agent_command(testing::command_context_with(settings), words).has_value();
    const bool dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0;
    return std::string(done ? "0" : "1") + (dumpable ? "1" : "0") + err.text;
  });
  return task_run_of(text);
}

}  // namespace vmr::agent
