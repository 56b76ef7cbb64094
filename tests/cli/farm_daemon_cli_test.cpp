// `vmr farm daemon`: the daemon is run from the directory of the running executable only. A copy
// of vmr with a stub daemon beside it runs the stub with the words after `daemon`; without one it
// refuses, naming where it looked, and runs no file of that name from the working directory,
// PATH, or the directory of a symbolic link to vmr.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

namespace fs = std::filesystem;

// A shell script that reports its arguments on both streams and leaves a marker file, so a test
// can tell whether it ran.
void write_stub(const std::string& path, const std::string& marker, int exit_code) {
  std::ofstream f(path);
  f << "#!/bin/sh\n"
    << "echo \"daemon out:$*\"\n"
    << "echo \"daemon err\" >&2\n"
    << "touch '" << marker << "'\n"
    << "exit " << exit_code << "\n";
  f.close();
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// vmr as another file in `dir`: a hard link where the file system allows one, else a copy.
std::string place_vmr_in(const std::string& dir) {
  const std::string target = dir + "/vmr";
  std::error_code ec;
  fs::create_hard_link(vmr_binary(), target, ec);
  if (ec) fs::copy_file(vmr_binary(), target);
  return target;
}

struct DaemonRun {
  int exit_code = -1;
  std::string err;
};

// Runs `binary farm daemon <words>` from `cwd` with PATH = `path`.
DaemonRun run_daemon(const std::string& binary, const std::vector<std::string>& words,
                     const std::string& cwd, const std::string& path) {
  ChildOptions opt;
  opt.cwd = cwd;
  opt.env =
      std::vector<std::string>{"PATH=" + path, "HOME=" + make_temp_dir(), "VELMOR_WAIT_SCALE=0"};
  if (const char* asan = std::getenv("ASAN_OPTIONS"))
    opt.env->push_back(std::string("ASAN_OPTIONS=") + asan);
  std::vector<std::string> argv = {binary, "farm", "daemon"};
  argv.insert(argv.end(), words.begin(), words.end());
  auto r = run_child(argv, opt);
  DaemonRun run;
  if (!r) return run;
  if (r->ending == ChildResult::Ending::Exited) run.exit_code = r->code;
  run.err = r->err;
  return run;
}

std::string system_path() {
  const char* p = std::getenv("PATH");
  return p != nullptr ? p : "/usr/bin:/bin";
}

TEST(FarmDaemonCli, RunsTheDaemonBesideTheExecutable) {
  const std::string dir = make_temp_dir();
  const std::string binary = place_vmr_in(dir);
  const std::string marker = dir + "/ran";
  write_stub(dir + "/velmor-daemon", marker, 0);

  DaemonRun r = run_daemon(binary, {"--once", "two words", ""}, make_temp_dir(), system_path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "daemon out:--once two words \ndaemon err\n");
  EXPECT_TRUE(fs::exists(marker));
}

TEST(FarmDaemonCli, ADaemonThatFailsFailsTheCommand) {
  const std::string dir = make_temp_dir();
  const std::string binary = place_vmr_in(dir);
  write_stub(dir + "/velmor-daemon", dir + "/ran", 3);
  DaemonRun r = run_daemon(binary, {}, dir, system_path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "daemon out:\ndaemon err\nerror: DaemonFailed\n");
}

TEST(FarmDaemonCli, NoDaemonBesideTheExecutableIsRefused) {
  const std::string dir = make_temp_dir();
  const std::string binary = place_vmr_in(dir);
  // Planted where a lookup by name or by relative path would find it.
  const std::string cwd = make_temp_dir();
  const std::string path_dir = make_temp_dir();
  write_stub(cwd + "/velmor-daemon", cwd + "/ran", 0);
  write_stub(path_dir + "/velmor-daemon", path_dir + "/ran", 0);

  DaemonRun r = run_daemon(binary, {"--once"}, cwd, path_dir + ":" + system_path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: Failed to execute daemon: error.FileNotFound\nTried to run: " +
                       fs::canonical(dir).string() + "/velmor-daemon\nerror: ExecutionFailed\n");
  EXPECT_FALSE(fs::exists(cwd + "/ran"));
  EXPECT_FALSE(fs::exists(path_dir + "/ran"));
}

TEST(FarmDaemonCli, ASymbolicLinkDoesNotMoveTheDaemon) {
  // The kernel names the executable behind a link, so a daemon beside the link is never run.
  const std::string real_dir = make_temp_dir();
  const std::string binary = place_vmr_in(real_dir);
  const std::string link_dir = make_temp_dir();
  fs::create_symlink(binary, link_dir + "/vmr");
  write_stub(link_dir + "/velmor-daemon", link_dir + "/ran", 0);

  DaemonRun r = run_daemon(link_dir + "/vmr", {}, link_dir, system_path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Tried to run: " + fs::canonical(real_dir).string() + "/velmor-daemon\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(link_dir + "/ran"));
}

TEST(FarmDaemonCli, OutputPastTheLimitIsRefused) {
  const std::string dir = make_temp_dir();
  const std::string binary = place_vmr_in(dir);
  {
    std::ofstream f(dir + "/velmor-daemon");
    // 60,000 bytes on standard output: past the 51,200 kept.
    f << "#!/bin/sh\nhead -c 60000 /dev/zero | tr '\\0' 'x'\n";
  }
  fs::permissions(dir + "/velmor-daemon", fs::perms::owner_all);
  DaemonRun r = run_daemon(binary, {}, dir, system_path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(
      r.err.starts_with("Error: Failed to execute daemon: error.StdoutStreamTooLong\n"
                        "Tried to run: "))
      << r.err.substr(0, 200);
}

}  // namespace
}  // namespace vmr::testing
