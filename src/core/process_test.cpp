// The child runner: how programs are found and started, what they receive, and the time limit
// that leaves no child behind.
#include "core/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::vector<std::string> sh(const std::string& script) { return {"sh", "-c", script}; }

TEST(RunChild, StartsFromPathWithItsInputEnvironmentAndFolder) {
  ChildOptions opt;
  opt.stdin_data = "in\"put\n";
  opt.env = std::vector<std::string>{"ONLY=this", "PATH=/usr/bin:/bin"};
  opt.cwd = "/tmp";
  auto r = run_child(sh("cat; printf '%s|%s|' \"$ONLY\" \"$HOME\"; pwd; echo e >&2; exit 3"), opt);
  ASSERT_TRUE(r) << error_name(r.error());
  EXPECT_EQ(r->ending, ChildResult::Ending::Exited);
  EXPECT_EQ(r->code, 3);
  EXPECT_EQ(r->out, "in\"put\nthis||/tmp\n");
  EXPECT_EQ(r->err, "e\n");
  EXPECT_FALSE(r->timed_out);
}

TEST(RunChild, StartErrors) {
  const std::string dir = testing::make_temp_dir();
  std::ofstream(dir + "/plain") << "#!/bin/sh\necho hi\n";
  ::chmod((dir + "/plain").c_str(), 0644);
  std::ofstream(dir + "/runs") << "#!/bin/sh\necho ran\n";
  ::chmod((dir + "/runs").c_str(), 0755);
  testing::ScopedEnv path("PATH", dir + ":/usr/bin:/bin");

  auto runs = run_child(std::vector<std::string>{"runs"});
  ASSERT_TRUE(runs);
  EXPECT_EQ(runs->out, "ran\n");
  EXPECT_EQ(run_child(std::vector<std::string>{"no-such-program-here"}), fail(Error::FileNotFound));
  EXPECT_EQ(run_child(std::vector<std::string>{dir + "/missing"}), fail(Error::FileNotFound));
  if (::geteuid() != 0) {  // root may run any file with an execute bit, and reads past 0644
    EXPECT_EQ(run_child(std::vector<std::string>{"plain"}), fail(Error::AccessDenied));
  }
  ChildOptions in_missing_folder;
  in_missing_folder.cwd = dir + "/nowhere";
  EXPECT_EQ(run_child(std::vector<std::string>{"runs"}, in_missing_folder),
            fail(Error::FileNotFound));
}

// Past its time limit a child is killed and reaped, whether it still holds its output open or
// has closed it and runs on.
TEST(RunChild, TimeLimitKillsAndReaps) {
  struct Case {
    const char* name;
    std::string script;
  };
  const Case cases[] = {
      {"writes, then sleeps with its output open", "echo $$; exec sleep 30"},
      {"closes its output, then sleeps", "echo $$; exec sleep 30 >&- 2>&-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildOptions opt;
    opt.time_limit_ms = 200;
    const auto start = steady_clock::now();
    auto r = run_child(sh(c.script), opt);
    const auto took = steady_clock::now() - start;
    ASSERT_TRUE(r) << error_name(r.error());
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->ending, ChildResult::Ending::Signaled);
    EXPECT_EQ(r->code, SIGKILL);
    EXPECT_GE(took, milliseconds(200));
    EXPECT_LT(took, milliseconds(1500));
    const pid_t pid = std::stoi(r->out);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

TEST(RunChild, AChildWithinItsLimitEndsNormally) {
  ChildOptions opt;
  opt.time_limit_ms = 5000;
  auto r = run_child(sh("sleep 0.1; echo done"), opt);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->exited_ok());
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->out, "done\n");
}

}  // namespace
}  // namespace vmr
