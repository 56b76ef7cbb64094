// `vmr install` as a user runs it: options, a real install into a temporary folder, failures of
// the copy and rename steps, and the remote install through recording `scp`/`ssh` stand-ins.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_case.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

namespace fs = std::filesystem;

// Runs the vmr binary as a child process and checks what install prints, which files it leaves and
// what it hands to other programs. Local installs go into temporary folders. To make a step fail,
// or to see a remote install without a network, a test writes small scripts with write_recorder
// into a folder, puts that folder on the child's PATH and reads the argument logs afterwards.
// Expected messages are built from real_binary(), since the command reports its source by resolved
// path.
const std::string kUsageFirst = "vmr install - Install binary locally or remotely\n";
// Reaches ssh as one argument and must match to the letter. The steps are joined with &&, so a
// failed one stops the rest and OK is printed only when all have worked. The file it moves is the
// one scp uploaded, so both paths must change together.
const std::string kRemoteCommand =
    "mkdir -p ~/.local/bin && mv /tmp/.vmr_install_tmp ~/.local/bin/vmr && chmod +x "
    "~/.local/bin/vmr && echo OK";

// A stand-in that appends each of its arguments as one line to $STUB_LOG/<name>.args and exits
// with $<NAME>_STATUS (default 0).
void write_recorder(const std::string& dir, const std::string& name, const std::string& status) {
  // The third parameter is the name of a variable, not a number: with "SCP_STATUS" and
  // SCP_STATUS=5 in the child's environment the script exits with 5. Lines are appended, so a
  // second call would show up as extra lines in the log.
  write_script(dir + "/" + name, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$STUB_LOG/" +
                                     name + ".args\"; done\nexit ${" + status + ":-0}\n");
}

// Falls back to the unresolved path when realpath fails.
std::string real_binary() {
  char buf[PATH_MAX];
  return ::realpath(vmr_binary().c_str(), buf) != nullptr ? buf : vmr_binary();
}

std::string parent_path() {
  const char* p = std::getenv("PATH");
  return p != nullptr ? p : "/usr/bin:/bin";
}

// Tests the owner's execute bit only, and a missing file counts as not executable.
bool is_executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

TEST(InstallCommand, OptionsAndRefusals) {
  // An option without its value is refused before the source line is printed, while a missing home
  // folder is noticed only after it. An empty HOME is treated like one that is not set.
  const std::vector<CliCase> cases = {
      {{"install", "--help", "--bogus"},
       {},
       0,
       {kUsageFirst, "    --help, -h             Show this help\n"},
       {"Unknown option"}},
      // Help asked anywhere is answered before any other word is judged.
      {{"install", "--bogus", "--help"},
       {},
       0,
       {kUsageFirst, "    --help, -h             Show this help\n"},
       {"Unknown option", "error: "}},
      {{"install", "-p"},
       {},
       1,
       {"Error: --path requires a directory argument\n", "error: InvalidArgument\n"},
       {"Source:"}},
      {{"install", "--remote"}, {}, 1, {"Error: --remote requires a user@host argument\n"}},
      {{"install"},
       {{"HOME", ""}},
       1,
       {"Source: " + real_binary() + " (",
        "Error: HOME not set. Use --path to specify install directory.\n",
        "error: EnvironmentVariableNotFound\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    expect_cli_case(c);
  }
}

TEST(InstallCommand, InstallsIntoARealFolderAndVerifies) {
  const std::string source = real_binary();
  const std::string image = read_file(source);
  const std::string home = make_temp_dir();
  // Neither opt nor x exists yet, so the install has to create the parent folders too.
  const std::string other = make_temp_dir() + "/opt/x";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string dir;
    bool existing;  // a copy is already there from the case before
  };
  // The order matters: the second case finds the copy that the first one left in the shared home
  // folder.
  const std::vector<Case> cases = {
      {"default folder", {"install"}, home + "/.local/bin", false},
      {"again over the first copy", {"install"}, home + "/.local/bin", true},
      {"--path wins over --system", {"install", "--system", "--path", other}, other, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VmrRun r = run_vmr(c.args, {{"HOME", home}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string dest = c.dir + "/vmr";
    // The size depends on the build, so only the text on either side of the number is compared.
    std::string expected = "Source: " + source + " (";
    EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" MB)\n"), std::string::npos) << r.err;
    const std::string tail = "Installing to " + dest + " ...\nInstalled successfully: " + dest +
                             "\nVerified: Velmor CLI v0.13.15\n";
    EXPECT_TRUE(r.err.ends_with(tail)) << r.err;
    // Compares two truths, so the Existing line must be there for the second case and must be
    // absent for the others.
    EXPECT_EQ(r.err.find("Existing: Velmor CLI v0.13.15\nInstalling to") != std::string::npos,
              c.existing)
        << r.err;
    // Byte for byte the same as the source, not merely a program that reports the same version.
    EXPECT_EQ(read_file(dest), image);
    EXPECT_TRUE(is_executable(dest));
    EXPECT_FALSE(fs::exists(c.dir + "/.vmr_install_tmp"));
  }
}

TEST(InstallCommand, FailedCopyOrRenameLeavesNoTemporaryFile) {
  struct Case {
    std::string failing;  // the child that fails, replaced by a stand-in
    std::string status;
    std::vector<std::string> err;
  };
  const std::vector<Case> cases = {
      {"cp",
       "4",
       {"Error: copy failed (exit 4)\nHint: for /usr/local/bin, use --system (runs with sudo)\n"
        "error: PermissionDenied\n"}},
      {"mv", "3", {"Error: rename failed (exit 3)\nerror: PermissionDenied\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    const std::string stubs = make_temp_dir();
    const std::string dir = make_temp_dir() + "/bin";
    // Only the failing program is replaced; the other one is the real one from the parent's PATH.
    // In the mv case the real cp can therefore create the temporary file, which must be gone
    // afterwards.
    write_recorder(stubs, c.failing, "STUB_STATUS");
    VmrRun r = run_vmr(
        {"install", "-p", dir},
        {{"PATH", stubs + ":" + parent_path()}, {"STUB_LOG", stubs}, {"STUB_STATUS", c.status}});
    // The child's 4 or 3 appears in the message only; vmr itself exits with 1.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    for (const auto& s : c.err) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
    EXPECT_EQ(r.err.find("Installed successfully"), std::string::npos);
    // The folder created for the install stays even though the install failed.
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_FALSE(fs::exists(dir + "/.vmr_install_tmp"));
    EXPECT_FALSE(fs::exists(dir + "/vmr"));
  }
}

// Whatever program sits at the destination answers "--version" with text of its own choosing;
// its control bytes must not reach the terminal.
TEST(InstallCommand, ExistingVersionTextIsShownWithoutControlBytes) {
  const std::string stubs = make_temp_dir();
  const std::string dir = make_temp_dir();
  // Prints an escape, a bell and a second escape among plain text, then a space, carriage return
  // and newline. Each of the first three must come out as a question mark and the trailing blanks
  // must be dropped, which leaves ?]0;owned?old ?[2J1.0.
  write_script(dir + "/vmr", "printf '\\033]0;owned\\007old \\033[2J1.0 \\r\\n'\n");
  write_recorder(stubs, "cp", "STUB_STATUS");  // the copy fails, so the old program stays
  VmrRun r =
      run_vmr({"install", "-p", dir},
              {{"PATH", stubs + ":" + parent_path()}, {"STUB_LOG", stubs}, {"STUB_STATUS", "4"}});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("\nExisting: ?]0;owned?old ?[2J1.0\nInstalling to " + dir + "/vmr ...\n"),
            std::string::npos)
      << r.err;
  // Searches the whole output, so an escape byte outside the Existing line would fail too.
  EXPECT_EQ(r.err.find('\033'), std::string::npos) << r.err;
}

TEST(InstallCommand, RemoteInstallThroughScpAndSsh) {
  const std::string source = real_binary();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool with_scp;
    int exit_code;
    std::string err_tail;
    std::string scp_args;  // the recorded argument lines; empty: scp never ran
    std::string ssh_args;
  };
  // One argument to a line: the quiet flag, the source and the upload target.
  const std::string scp_ok = "-q\n" + source + "\nuser@host:/tmp/.vmr_install_tmp\n";
  const std::string ssh_ok = "user@host\n" + kRemoteCommand + "\n";
  // Messages show the login as ***@host while the recorded arguments keep user@host. When scp
  // fails ssh must not run, so its log is empty, and a host beginning with a dash is refused
  // before either program starts.
  const std::vector<Case> cases = {
      {"installs, ignoring --path",
       {"install", "--path", "/opt/x", "--remote", "user@host"},
       {},
       true,
       0,
       "Uploading to ***@host ...\nInstalling on ***@host ...\nInstalled on "
       "***@host:~/.local/bin/vmr\n",
       scp_ok,
       ssh_ok},
      {"scp fails",
       {"install", "-r", "user@host"},
       {{"SCP_STATUS", "5"}},
       true,
       2,
       "Uploading to ***@host ...\nError: scp failed (exit 5)\nerror: ConnectionRefused\n",
       scp_ok,
       ""},
      {"ssh fails",
       {"install", "-r", "user@host"},
       {{"SSH_STATUS", "255"}},
       true,
       2,
       "Installing on ***@host ...\nError: remote install failed (exit 255)\nerror: "
       "ConnectionRefused\n",
       scp_ok,
       ssh_ok},
      {"scp not installed",
       {"install", "-r", "user@host"},
       {},
       false,
       2,
       "Uploading to ***@host ...\nError: scp failed (exit 1)\nerror: ConnectionRefused\n",
       "",
       ""},
      {"login read as an option",
       {"install", "-r", "-oProxyCommand=touch /tmp/x"},
       {},
       true,
       1,
       "Error: invalid remote host '-oProxyCommand=touch /tmp/x': it must not begin with '-'\n"
       "error: InvalidArgument\n",
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so the logs hold the calls of this run only.
    const std::string stubs = make_temp_dir();
    if (c.with_scp) write_recorder(stubs, "scp", "SCP_STATUS");
    write_recorder(stubs, "ssh", "SSH_STATUS");
    std::map<std::string, std::string> env = c.env;
    env["PATH"] = stubs;  // nothing else: no real scp or ssh can run
    env["STUB_LOG"] = stubs;
    VmrRun r = run_vmr(c.args, env);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.err_tail)) << r.err;
    EXPECT_EQ(read_file(stubs + "/scp.args"), c.scp_args);
    EXPECT_EQ(read_file(stubs + "/ssh.args"), c.ssh_args);
    // A file here would mean that --path was followed in a remote install.
    EXPECT_FALSE(fs::exists("/opt/x/vmr"));
  }
}

}  // namespace
}  // namespace vmr::testing
