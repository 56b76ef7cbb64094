// The child runner: how programs are found and started, what they receive, and the time limit
// that leaves no child behind.
#include "core/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_stop.hpp"
#include "support/eventually.hpp"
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

// A memory file reaches the child as its descriptor 3 only when the run names it, with or without
// the collector; every other descriptor is closed at exec, and more descriptors than a child may
// be given are refused before anything starts.
TEST(RunChild, InheritedDescriptorsOnlyReachTheChild) {
  auto data = memory_file("from memory\n");
  ASSERT_TRUE(data) << error_name(data.error());
  auto other = memory_file("not passed\n");
  ASSERT_TRUE(other) << error_name(other.error());
  const std::string script = "cat <&3; cat <&" + std::to_string(other->get()) +
                             " 2>/dev/null || echo closed; echo x >&3 || echo sealed";
  for (const bool collect : {false, true}) {
    SCOPED_TRACE(collect ? "under the collector" : "alone");
    ASSERT_EQ(::lseek(data->get(), 0, SEEK_SET), 0);
    ChildOptions opt;
    opt.collect_descendants = collect;
    opt.inherited_fds = {data->get()};
    auto r = run_child(sh(script), opt);
    ASSERT_TRUE(r) << error_name(r.error());
    EXPECT_EQ(r->out, "from memory\nclosed\nsealed\n");
    opt.inherited_fds.clear();
    r = run_child(sh("cat <&3 2>/dev/null || echo closed"), opt);
    ASSERT_TRUE(r) << error_name(r.error());
    EXPECT_EQ(r->out, "closed\n");
  }
  ChildOptions opt;
  opt.inherited_fds.assign(kMaxInheritedFds + 1, data->get());
  auto r = run_child(sh("echo ran"), opt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::InvalidArgument);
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
  // Without an execute bit no one may run a file, root included.
  EXPECT_EQ(run_child(std::vector<std::string>{"plain"}), fail(Error::AccessDenied));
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
    // Killed at the limit: not before, and long before its own 30 seconds end.
    EXPECT_GE(took, milliseconds(200));
    EXPECT_LT(took, std::chrono::seconds(30));
    const pid_t pid = std::stoi(r->out);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

// How the child ended, as the reap step records it: its exit status, or the signal that ended it
// when no time limit was involved.
TEST(RunChild, HowTheChildEnded) {
  struct Case {
    const char* script;
    ChildResult::Ending ending;
    int code;
  };
  const Case cases[] = {
      {"exit 0", ChildResult::Ending::Exited, 0},
      {"exit 201", ChildResult::Ending::Exited, 201},
      {"kill -TERM $$", ChildResult::Ending::Signaled, SIGTERM},
      {"kill -KILL $$", ChildResult::Ending::Signaled, SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto r = run_child(sh(c.script));
    ASSERT_TRUE(r) << error_name(r.error());
    EXPECT_EQ(r->ending, c.ending);
    EXPECT_EQ(r->code, c.code);
    EXPECT_FALSE(r->timed_out);
  }
}

// Input far larger than a pipe holds, to a child that echoes it as it reads: the input is fed
// only as the pipe takes it and the output drained in between, so neither side waits on the
// other.
TEST(RunChild, InputLargerThanThePipeWhileOutputFlows) {
  std::string input(4 * 1048576, 'i');
  for (size_t i = 0; i < input.size(); i += 4099) input[i] = static_cast<char>('a' + i % 26);
  ChildOptions opt;
  opt.stdin_data = input;
  opt.time_limit_ms = 20000;
  auto r = run_child(std::vector<std::string>{"cat"}, opt);
  ASSERT_TRUE(r) << error_name(r.error());
  EXPECT_TRUE(r->exited_ok());
  EXPECT_FALSE(r->timed_out);
  EXPECT_TRUE(r->out == input);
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

// Standard output handed over piece by piece: every byte in order, with no cap (the consumer
// bounds what it keeps), while standard error is still captured.
TEST(RunChild, StdoutSinkGetsEveryByteInOrder) {
  ChildOptions opt;
  opt.max_stdout = 10;
  std::string got;
  size_t pieces = 0;
  opt.stdout_sink = [&](std::string_view bytes) -> Result<void> {
    got.append(bytes);
    ++pieces;
    return {};
  };
  // Three megabytes written in small pieces with pauses, then a tail.
  auto r = run_child(sh("for i in $(seq 1 3); do head -c 1048576 /dev/zero | tr '\\0' \"$i\"; "
                        "sleep 0.01; done; printf end; echo e >&2"),
                     opt);
  ASSERT_TRUE(r) << error_name(r.error());
  EXPECT_TRUE(r->exited_ok());
  EXPECT_TRUE(r->out.empty());
  EXPECT_EQ(r->err, "e\n");
  ASSERT_EQ(got.size(), 3 * 1048576u + 3);
  EXPECT_EQ(got.substr(0, 1048576), std::string(1048576, '1'));
  EXPECT_EQ(got.substr(2 * 1048576, 1048576), std::string(1048576, '3'));
  EXPECT_EQ(got.substr(3 * 1048576), "end");
  EXPECT_GT(pieces, 3u);
}

// A consumer that refuses ends the run at once: the child is killed and reaped, and its error is
// the run's.
TEST(RunChild, AStdoutSinkRefusalKillsTheChild) {
  ChildOptions opt;
  opt.time_limit_ms = 20000;
  std::string got;
  opt.stdout_sink = [&](std::string_view bytes) -> Result<void> {
    got.append(bytes);
    if (got.find('\n') != std::string::npos) return fail(Error::InvalidData);
    return {};
  };
  const auto start = steady_clock::now();
  auto r = run_child(sh("echo $$; exec sleep 30"), opt);
  EXPECT_LT(steady_clock::now() - start, milliseconds(5000));
  EXPECT_EQ(r, fail(Error::InvalidData));
  const pid_t pid = std::stoi(got);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// A stop asked for ends a run that sends nothing: the child is killed and reaped.
TEST(RunChild, AStopRequestEndsASilentChild) {
  ChildOptions opt;
  opt.time_limit_ms = 20000;
  std::string got;
  opt.stdout_sink = [&](std::string_view bytes) -> Result<void> {
    got.append(bytes);
    return {};
  };
  const auto start = steady_clock::now();
  opt.stop_requested = [&] { return steady_clock::now() - start > milliseconds(300); };
  auto r = run_child(sh("echo $$; exec sleep 30"), opt);
  EXPECT_LT(steady_clock::now() - start, milliseconds(3000));
  EXPECT_EQ(r, fail(Error::EndOfStream));
  const pid_t pid = std::stoi(got);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  // Never asked to stop, a child runs to its end.
  opt.stop_requested = [] { return false; };
  auto whole = run_child(sh("sleep 0.3; echo done"), opt);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->exited_ok());
}

// A thread's stop scope ends every run of that thread as a run's own stop does, captured output
// and group alike, and a run asked for once it says stop starts no child; other threads and the
// thread after the scope are not touched.
TEST(RunChild, TheThreadsStopScopeEndsItsRuns) {
  const std::string dir = testing::make_temp_dir();
  struct Case {
    const char* name;
    int stop_after_ms;
    bool group;
  };
  for (const Case c : {Case{"captured", 300, false}, Case{"a group", 300, true},
                       Case{"stopped before the run", 0, false}}) {
    SCOPED_TRACE(c.name);
    const std::string started = dir + "/" + c.name;
    ChildOptions opt;
    opt.time_limit_ms = 20000;
    opt.new_process_group = c.group;
    const auto start = steady_clock::now();
    const ThreadStopScope outer([] { return false; });
    const ThreadStopScope scope(
        [&] { return steady_clock::now() - start >= milliseconds(c.stop_after_ms); });
    // Another thread's run is not this scope's.
    std::optional<Result<ChildResult>> other;
    std::thread beside([&] { other = run_child(sh("sleep 0.4; echo done")); });
    auto r = run_child(sh("touch '" + started + "'; exec sleep 30"), opt);
    EXPECT_LT(steady_clock::now() - start, milliseconds(3000));
    EXPECT_EQ(r, fail(Error::EndOfStream));
    EXPECT_EQ(::access(started.c_str(), F_OK) == 0, c.stop_after_ms > 0);
    beside.join();
    ASSERT_TRUE(other && *other);
    EXPECT_EQ((*other)->out, "done\n");
  }
  // Outside every scope nothing stops a run.
  EXPECT_FALSE(ThreadStopScope::active());
  auto whole = run_child(sh("echo ok"));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->out, "ok\n");
}

// The time limit holds for a child whose output goes to a consumer.
TEST(RunChild, TimeLimitWithAStdoutSink) {
  ChildOptions opt;
  opt.time_limit_ms = 200;
  std::string got;
  opt.stdout_sink = [&](std::string_view bytes) -> Result<void> {
    got.append(bytes);
    return {};
  };
  auto r = run_child(sh("echo $$; while :; do printf x; sleep 0.01; done"), opt);
  ASSERT_TRUE(r) << error_name(r.error());
  EXPECT_TRUE(r->timed_out);
  const pid_t pid = std::stoi(got);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// Whether the process `pid` is gone: no such process, or a zombie that only waits to be reaped.
bool gone(pid_t pid) {
  return testing::eventually([pid] {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
  });
}

// A child that leads its own process group takes everything it started with it: at the time limit
// (whether the child itself still runs or a background process holds its output open) and when it
// ends with a background process still running. Without the option, that process outlives the run.
TEST(RunChild, ProcessGroupIsKilledWhole) {
  struct Case {
    const char* name;
    std::string script;
    bool group;
    bool times_out;
    bool background_survives;
  };
  const Case cases[] = {
      {"runs past the limit", "sleep 30 & echo $!; sleep 30", true, true, false},
      {"ends, the background process holds the output", "sleep 30 & echo $!", true, true, false},
      {"ends, the background process let go of the output", "sleep 30 >/dev/null 2>&1 & echo $!",
       true, false, false},
      {"no group: the background process lives on", "sleep 30 >/dev/null 2>&1 & echo $!", false,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildOptions opt;
    // A row that ends by itself has the suite's ceiling, which no start of a shell on a busy
    // machine meets; each row ends long before the background's 30 seconds.
    opt.time_limit_ms = c.times_out ? 300 : testing::kEventCeiling.count();
    opt.new_process_group = c.group;
    const auto start = steady_clock::now();
    auto r = run_child(sh(c.script), opt);
    ASSERT_TRUE(r) << error_name(r.error());
    EXPECT_LT(steady_clock::now() - start, testing::kEventCeiling);
    EXPECT_EQ(r->timed_out, c.times_out);
    if (c.times_out) {
      EXPECT_EQ(r->code, SIGKILL);
    }
    const pid_t background = std::stoi(r->out);
    if (c.background_survives) {
      EXPECT_EQ(::kill(background, 0), 0);
      ::kill(background, SIGKILL);
    } else {
      EXPECT_TRUE(gone(background));
    }
  }
}

// Under a collector the child takes everything it started with it, also what left its process
// group and session (setsid, a double fork): at the time limit and once the child has ended, when
// the run returns nothing is left, not even a zombie. The child's own ending is reported.
TEST(RunChild, CollectorEndsEverythingTheChildStarted) {
  using Ending = ChildResult::Ending;
  struct Case {
    const char* name;
    std::string script;  // prints the id of a process it leaves behind
    bool times_out;
    Ending ending;
    int code;
  };
  const Case cases[] = {
      {"setsid, past the limit", "setsid sleep 30 & echo $!; sleep 30", true, Ending::Signaled,
       SIGKILL},
      {"a double fork, the child exits", "(setsid sleep 30 >/dev/null 2>&1 & echo $!); exit 3",
       false, Ending::Exited, 3},
      {"the child ends, setsid holds its output", "setsid sleep 30 & echo $!", false,
       Ending::Exited, 0},
      {"the child is killed", "setsid sleep 30 >/dev/null 2>&1 & echo $!; kill -TERM $$", false,
       Ending::Signaled, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildOptions opt;
    opt.time_limit_ms = 500;
    opt.collect_descendants = true;
    const auto start = steady_clock::now();
    auto r = run_child(sh(c.script), opt);
    ASSERT_TRUE(r) << error_name(r.error());
    EXPECT_LT(steady_clock::now() - start, milliseconds(3000));
    EXPECT_EQ(r->timed_out, c.times_out);
    EXPECT_EQ(r->ending, c.ending);
    EXPECT_EQ(r->code, c.code);
    EXPECT_TRUE(r->descendants_collected);
    const pid_t left = std::stoi(r->out);
    EXPECT_EQ(::kill(left, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    if (::kill(left, 0) == 0) ::kill(left, SIGKILL);
  }
  // A start that fails under the collector is the run's error, as without one.
  ChildOptions in_missing_folder;
  in_missing_folder.collect_descendants = true;
  in_missing_folder.cwd = testing::make_temp_dir() + "/nowhere";
  EXPECT_EQ(run_child(sh("true"), in_missing_folder), fail(Error::FileNotFound));
}

// A child started without waiting is killed and reaped when its handle ends, with its whole group
// when it leads one; moving the handle hands the child over.
TEST(StartedChild, KilledAndReapedWhenItsHandleEnds) {
  for (const bool group : {false, true}) {
    SCOPED_TRACE(group ? "group" : "alone");
    const std::string mark = testing::make_temp_dir() + "/background";
    pid_t leader = -1;
    {
      StartedChild::Options options;
      options.new_process_group = group;
      auto started =
          StartedChild::start(sh("sleep 30 & echo $! > " + mark + "; exec sleep 30"), options);
      ASSERT_TRUE(started) << error_name(started.error());
      StartedChild held = std::move(*started);
      EXPECT_EQ(started->pid(), -1);
      leader = held.pid();
      ASSERT_GT(leader, 0);
      EXPECT_EQ(::kill(leader, 0), 0);
      const auto until = steady_clock::now() + milliseconds(3000);
      while (std::ifstream(mark).peek() == EOF && steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(10));
      }
    }
    // Reaped, not merely killed: no zombie keeps the process id.
    EXPECT_EQ(::kill(leader, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    int background = 0;
    std::ifstream(mark) >> background;
    ASSERT_GT(background, 0);
    if (group) {
      EXPECT_TRUE(gone(background));
    } else {
      EXPECT_EQ(::kill(background, 0), 0);
      ::kill(background, SIGKILL);
    }
  }
  EXPECT_EQ(StartedChild::start(std::vector<std::string>{"no-such-program-here"}, {}).error(),
            Error::FileNotFound);
}

// A started child gets the descriptors it is given as 3 and 4, in order: a browser reads its
// commands on the one and writes its answers on the other.
TEST(StartedChild, GetsTheGivenDescriptorsAsThreeAndFour) {
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  StartedChild::Options options;
  options.inherited_fds = {to_child[0], from_child[1]};
  auto started = StartedChild::start(sh("read line <&3; echo \"got $line\" >&4"), options);
  ASSERT_TRUE(started) << error_name(started.error());
  ::close(to_child[0]);
  ::close(from_child[1]);
  ASSERT_EQ(::write(to_child[1], "ping\n", 5), 5);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(from_child[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  EXPECT_EQ(got, "got ping\n");
  ::close(to_child[1]);
  ::close(from_child[0]);
  options.inherited_fds.assign(kMaxInheritedFds + 1, 0);
  EXPECT_EQ(StartedChild::start(sh("exit 0"), options).error(), Error::InvalidArgument);
}

// Standard error too can go to a consumer; what it refuses ends the run as for standard output.
TEST(RunChild, StderrSinkGetsEveryByte) {
  ChildOptions opt;
  opt.max_stderr = 4;
  std::string got;
  opt.stderr_sink = [&](std::string_view bytes) -> Result<void> {
    got.append(bytes);
    return {};
  };
  auto r = run_child(sh("head -c 100000 /dev/zero | tr '\\0' e >&2; echo out"), opt);
  ASSERT_TRUE(r) << error_name(r.error());
  EXPECT_TRUE(r->exited_ok());
  EXPECT_EQ(r->out, "out\n");
  EXPECT_TRUE(r->err.empty());
  EXPECT_EQ(got, std::string(100000, 'e'));

  opt.stderr_sink = [](std::string_view) -> Result<void> { return fail(Error::InvalidData); };
  EXPECT_EQ(run_child(sh("echo e >&2; exec sleep 30"), opt), fail(Error::InvalidData));
}

}  // namespace
}  // namespace vmr
