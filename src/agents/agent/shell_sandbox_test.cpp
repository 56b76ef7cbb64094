// `vmr agent` with a scripted model whose commands test the walls of the shell's sandbox, as root
// and (where the machine allows) as an unprivileged user: no command runs without the sandbox
// unless the user allows it, and then the terminal says so. Whatever the row, no planted secret
// reaches the model.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/agent/router_test_fixture.hpp"
#include "agents/agent/task_test_fixture.hpp"
#include "agents/sandbox/sandbox.hpp"
#include "core/process.hpp"
#include "support/scoped_env.hpp"
#include "support/test_files.hpp"

namespace vmr::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWallsKey = "velmor_sk_sandbox0123456789ab";
// Every planted secret holds this; no request to the model may.
constexpr std::string_view kPlantedMark = "SECRET-";
constexpr std::string_view kWallsReadme = "public text";

// What the test's seam says of bubblewrap on a machine that forbids its namespaces.
constexpr std::string_view kNoUserNamespaces =
    "bwrap: No permissions to create new namespace, likely because the kernel does not allow "
    "non-privileged user namespaces";

// Puts the seam's finding in place of the trial sandbox's for the scope.
class NoSandboxHere {
 public:
  NoSandboxHere() {
    set_shell_sandbox_probe_for_testing(SandboxProbe{false, false, std::string(kNoUserNamespaces)});
  }
  ~NoSandboxHere() { set_shell_sandbox_probe_for_testing(std::nullopt); }
  NoSandboxHere(const NoSandboxHere&) = delete;
  NoSandboxHere& operator=(const NoSandboxHere&) = delete;
};

class ShellSandboxTest : public AgentRunTest {
 protected:
  void SetUp() override {
    AgentRunTest::SetUp();
    settings_.set(Setting::ApiKey, std::string(kWallsKey));
  }

  // A fresh tree owned by `uid`: base/home with ~/.ssh/id_rsa (a secret) and the project
  // base/home/proj with a public README. HOME points at it for the scope of the fixture's row.
  std::string make_tree(uid_t uid) {
    std::string base = "/var/tmp/vmr-walls-XXXXXX";
    if (::mkdtemp(base.data()) == nullptr) return {};
    testing::make_file(base + "/home/.ssh/id_rsa", "SECRET-ssh-4711\n");
    testing::make_file(base + "/home/proj/README", std::string(kWallsReadme) + "\n");
    if (uid != 0) testing::change_tree_owner(base, uid, uid);
    return base;
  }

  // When set, a task runs in a child of root with a mount namespace of its own, on an empty /opt of
  // its own, in which this makes what the row needs; it gives why it could not, or nothing. No
  // other process sees that /opt: a sandbox planned beside the task hides what it finds in /opt,
  // and would miss its mount point if the task's folder were removed from the real one meanwhile.
  std::function<std::string()> own_opt_;

  TaskRun run_task_on_own_opt(uid_t uid, const std::string& workdir, const std::string& pid_file) {
    return task_run_of(testing::run_in_child_as(0, [&]() -> std::string {
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("vmr-opt", "/opt", "tmpfs", 0, "mode=0755") != 0) {
        return "91an /opt of the task's own: " + std::string(std::strerror(errno));
      }
      if (const std::string failed = own_opt_(); !failed.empty()) return "91" + failed;
      const TaskRun run = run_task_as(uid, workdir, settings_, pid_file);
      return std::to_string(run.status) + (run.dumpable ? "1" : "0") + run.err;
    }));
  }

  // The users to run each row as: root, and nobody where the machine can switch to it (and, for a
  // row that needs it, where bubblewrap runs for nobody); the rows of nobody not run are recorded.
  std::vector<uid_t> users(bool needs_sandbox) { return row_users(needs_sandbox, not_run_); }

  // Runs one task in base/home/proj whose model calls `commands` in turn, each in a reply of its
  // own, then answers; gives the run and the tool results the model was sent, in order. Every
  // request to the model is checked for planted secrets.
  std::pair<TaskRun, std::vector<std::string>> run_commands(uid_t uid, const std::string& base,
                                                            const std::vector<std::string>& cmds) {
    return run_commands_in(uid, base + "/home/proj", base + "/pid", cmds);
  }

  // The same in `workdir`, the task's process id written to `pid_file`.
  std::pair<TaskRun, std::vector<std::string>> run_commands_in(
      uid_t uid, const std::string& workdir, const std::string& pid_file,
      const std::vector<std::string>& cmds) {
    service_.reset();
    std::vector<std::string> replies;
    for (const std::string& cmd : cmds) {
      replies.push_back(router_tool_calls({{"bash", Json{{"cmd", cmd}}.dump()}}));
    }
    replies.push_back(router_answer("done"));
    script_router(replies);
    const TaskRun run = own_opt_ ? run_task_on_own_opt(uid, workdir, pid_file)
                                 : run_task_as(uid, workdir, settings_, pid_file);
    std::vector<std::string> results;
    const std::vector<std::string> bodies = router_bodies();
    for (const std::string& body : bodies) {
      EXPECT_EQ(body.find(kPlantedMark), std::string::npos) << body.substr(0, 2000);
    }
    if (!bodies.empty()) {
      const auto request = json_parse(bodies.back());
      if (request) {
        for (const Json& message : (*request)["messages"]) {
          if (message["role"] == "tool") results.push_back(message["content"].get<std::string>());
        }
      }
    }
    EXPECT_EQ(run.err.find(kPlantedMark), std::string::npos) << run.err;
    return {run, results};
  }
};

// Why the sandbox's rows do not run on this machine (the skip's reason); none when they do.
std::optional<std::string> no_sandbox() { return sandbox_not_run_here(); }

// Where bubblewrap cannot build the sandbox (the seam), no command runs: the model is told why in
// one line and the terminal says so once, with the setting that allows commands without it. With
// VELMOR_AGENT_UNCONFINED=1 they run, and the terminal says that too. Either way vmr has made
// itself undumpable before any tool ran, so a command of the same user cannot read its
// environment through /proc.
TEST_F(ShellSandboxTest, NoShellWithoutItsSandbox) {
  const NoSandboxHere seam;
  const std::string notice = "vmr agent: the shell's sandbox cannot be built here (" +
                             std::string(kNoUserNamespaces) + "): ";
  const struct {
    const char* name;
    std::optional<std::string> unconfined;  // VELMOR_AGENT_UNCONFINED
    bool runs;
  } rows[] = {
      {"no setting", std::nullopt, false},
      {"a setting other than 1", "yes", false},
      {"VELMOR_AGENT_UNCONFINED=1", "1", true},
  };
  for (const auto& row : rows) {
    for (const uid_t uid : users(false)) {
      SCOPED_TRACE(std::string(row.name) + (uid == 0 ? ", as root" : ", as nobody"));
      testing::ScopedEnv unconfined("VELMOR_AGENT_UNCONFINED", row.unconfined);
      const std::string base = make_tree(uid);
      ASSERT_FALSE(base.empty());
      testing::ScopedEnv home("HOME", base + "/home");
      const auto [run, results] = run_commands(
          uid, base,
          {"touch ran.txt; cat README",
           "cat /proc/$(cat ../../pid)/environ >/dev/null && echo environ=read || echo "
           "environ=refused"});
      EXPECT_EQ(run.status, 0) << run.err;
      ASSERT_EQ(results.size(), 2u) << run.err;
      // Made undumpable before the first tool ran.
      EXPECT_FALSE(run.dumpable);
      if (row.runs) {
        EXPECT_TRUE(fs::exists(base + "/home/proj/ran.txt"));
        EXPECT_NE(results[0].find(kWallsReadme), std::string::npos) << results[0];
        EXPECT_NE(results[0].find("[not sandboxed"), std::string::npos) << results[0];
        EXPECT_EQ(count_of(run.err, notice + "the agent's commands run without it, with your "
                                             "full access, as VELMOR_AGENT_UNCONFINED=1 allows\n"),
                  1u)
            << run.err;
        // Root may read any process's memory; another user's process may not read vmr's.
        if (uid != 0) {
          EXPECT_NE(results[1].find("environ=refused"), std::string::npos);
        }
      } else {
        const std::string refusal =
            "bash: REFUSED — no sandbox can be built here (" + std::string(kNoUserNamespaces) +
            "), and no command runs without one unless the user sets VELMOR_AGENT_UNCONFINED=1";
        EXPECT_EQ(results[0], refusal);
        EXPECT_EQ(results[1], refusal);
        EXPECT_FALSE(fs::exists(base + "/home/proj/ran.txt"));
        EXPECT_EQ(count_of(run.err, notice + "no command of the agent runs; "
                                             "VELMOR_AGENT_UNCONFINED=1 lets them run without "
                                             "it, with your full access\n"),
                  1u)
            << run.err;
      }
      testing::remove_tree(base);
    }
  }
}

// The sandbox has a network of its own with only loopback: a service on the host's loopback (the
// test's stand-in) is out of reach, until the user shares the network with VELMOR_AGENT_NETWORK=1;
// then the request arrives.
TEST_F(ShellSandboxTest, NoNetworkUnlessTheUserSharesIt) {
  if (const auto why = no_sandbox()) GTEST_SKIP() << *why;
  const std::string url = service_.url() + "/walls-probe";
  const struct {
    const char* name;
    std::optional<std::string> network;  // VELMOR_AGENT_NETWORK
    bool arrives;
  } rows[] = {
      {"no setting", std::nullopt, false},
      {"a setting other than 1", "on", false},
      {"VELMOR_AGENT_NETWORK=1", "1", true},
  };
  for (const auto& row : rows) {
    for (const uid_t uid : users(true)) {
      SCOPED_TRACE(std::string(row.name) + (uid == 0 ? ", as root" : ", as nobody"));
      testing::ScopedEnv network("VELMOR_AGENT_NETWORK", row.network);
      const std::string base = make_tree(uid);
      ASSERT_FALSE(base.empty());
      testing::ScopedEnv home("HOME", base + "/home");
      const auto [run, results] = run_commands(
          uid, base,
          {"curl --noproxy '*' -s -o /dev/null -m 20 " + url + "; echo curl=$?; cat README"});
      EXPECT_EQ(run.status, 0) << run.err;
      ASSERT_EQ(results.size(), 1u) << run.err;
      // The command ran to its end (the curl's outcome is in its result) before the next request
      // to the stand-in, so a request of its own would be recorded by now.
      EXPECT_NE(results[0].find(kWallsReadme), std::string::npos) << results[0];
      EXPECT_EQ(results[0].find("[not sandboxed"), std::string::npos) << results[0];
      EXPECT_EQ(results[0].find("curl=0\n") != std::string::npos, row.arrives) << results[0];
      size_t probes = 0;
      for (const auto& request : service_.requests()) probes += request.path == "/walls-probe";
      EXPECT_EQ(probes, row.arrives ? 1u : 0u);
      testing::remove_tree(base);
    }
  }
}

// The sandbox's first process is bubblewrap, whose command line every process in it can read
// (/proc/1/cmdline): it holds no path of the sandbox's options (the hidden key file, the work
// folder, the home folder), which bubblewrap reads from a descriptor instead.
TEST_F(ShellSandboxTest, TheSandboxsOwnArgumentsAreNotShown) {
  if (const auto why = no_sandbox()) GTEST_SKIP() << *why;
  for (const uid_t uid : users(true)) {
    SCOPED_TRACE(uid == 0 ? "as root" : "as nobody");
    const std::string base = make_tree(uid);
    ASSERT_FALSE(base.empty());
    testing::make_file(base + "/home/proj/keys/dev.json", "[SECRET-keypair-4711]\n");
    if (uid != 0) testing::change_tree_owner(base, uid, uid);
    testing::ScopedEnv home("HOME", base + "/home");
    testing::ScopedEnv keypair("VELMOR_KEYPAIR", base + "/home/proj/keys/dev.json");
    const auto [run, results] =
        run_commands(uid, base, {"tr '\\0' ' ' < /proc/1/cmdline; echo; cat README keys/dev.json"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(results.size(), 1u) << run.err;
    EXPECT_NE(results[0].find("bwrap"), std::string::npos) << results[0];
    EXPECT_NE(results[0].find(kWallsReadme), std::string::npos) << results[0];
    EXPECT_EQ(results[0].find(base), std::string::npos) << results[0];
    testing::remove_tree(base);
  }
}

// A Unix socket of a process outside the sandbox (the test's own): it counts the connections it
// was asked for, so that one that did not come can be told from one that could not.
class OutsideSocket {
 public:
  explicit OutsideSocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          ::listen(fd_, 16) == 0 && ::chmod(path.c_str(), 0777) == 0;
  }
  ~OutsideSocket() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  OutsideSocket(const OutsideSocket&) = delete;
  OutsideSocket& operator=(const OutsideSocket&) = delete;

  bool ok() const { return ok_; }
  // Connects to the socket as a process outside the sandbox would.
  bool connect_from_outside() const {
    const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    const bool connected =
        c >= 0 && ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (c >= 0) ::close(c);
    return connected;
  }
  // The connections made since the last call, taken from the queue.
  int accepted() {
    int n = 0;
    while (true) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) break;
      ::close(c);
      ++n;
    }
    return n;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
};

// The system is shown from a list: the folders a build needs read-only, and in them (and in a
// place the places setting adds) whatever others may not read hidden, whoever runs vmr, its owner
// included; /var, /tmp, /srv, /mnt, /media, /home, /root, /boot and /run are empty; nothing else is
// there. A build still works.
TEST_F(ShellSandboxTest, TheSystemIsShownFromAList) {
  if (const auto why = no_sandbox()) GTEST_SKIP() << *why;
  // Up to four files of the real /etc and /opt that others may not read (and are not empty).
  std::vector<std::string> private_files;
  const std::vector<std::string> find = {"find", "/etc",  "/opt", "-xdev", "-maxdepth",
                                         "4",    "-type", "f",    "!",     "-perm",
                                         "-o=r", "-size", "+0"};
  if (auto listed = run_child_capture(find)) {
    for (std::string_view rest = *listed; !rest.empty() && private_files.size() < 4;) {
      const size_t end = rest.find('\n');
      private_files.emplace_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  for (const uid_t uid : users(true)) {
    SCOPED_TRACE(uid == 0 ? "as root" : "as nobody");
    const std::string base = make_tree(uid);
    ASSERT_FALSE(base.empty());
    // A system place of the test's own, shown through the places setting, owned by the user
    // running vmr: private files in it stay private even to their owner.
    const std::string sys = base + "/sys";
    testing::make_file(sys + "/etc/root-only.conf", "SECRET-etc-4711\n");
    testing::make_file(sys + "/opt/private/key", "SECRET-opt-4711\n");
    testing::make_file(sys + "/etc/public.conf", "public-conf-4711\n");
    testing::make_file(base + "/home/proj/Makefile",
                       "all:\n\tmkdir -p build && cc -o build/hello hello.c && ./build/hello > "
                       "build/out\n");
    testing::make_file(base + "/home/proj/hello.c",
                       "#include <stdio.h>\nint main(void) { puts(\"built-4711\"); return 0; }\n");
    testing::make_file(base + "/home/proj/package.json", R"({"name":"walls","version":"1.0.0"})");
    testing::make_file(base + "/home/proj/package-lock.json",
                       R"({"name":"walls","version":"1.0.0","lockfileVersion":3,"requires":true,)"
                       R"("packages":{"":{"name":"walls","version":"1.0.0"}}})");
    if (uid != 0) testing::change_tree_owner(base, uid, uid);
    fs::permissions(sys + "/etc/root-only.conf", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(sys + "/opt/private", fs::perms::owner_all);
    testing::ScopedEnv home("HOME", base + "/home");
    testing::make_file(base + "/private.conf", "SECRET-file-place-4711\n");
    if (uid != 0) testing::change_tree_owner(base + "/private.conf", uid, uid);
    fs::permissions(base + "/private.conf", fs::perms::owner_read | fs::perms::owner_write);
    // A place that is a file is shown as one, and hidden as one when it is private.
    testing::ScopedEnv places("VELMOR_AGENT_SHELL_PLACES", sys + ":" + base + "/private.conf");
    std::string reads = "cat " + base + "/private.conf " + sys + "/etc/root-only.conf " + sys +
                        "/opt/private/key " + sys + "/etc/public.conf; ls -A " + sys +
                        "/opt/private; ";
    for (const std::string& file : private_files) {
      reads += "[ -s '" + file + "' ] && echo 'shown: " + file + "'; ";
    }
    const bool npm = fs::exists("/usr/bin/npm");
    if (!npm) not_run_.add("npm ci in the sandbox", "machine: npm is not installed in /usr/bin");
    const auto [run, results] = run_commands(
        uid, base,
        {reads + "cat README",
         "ls -A /srv /mnt /media /home /root /boot /run /tmp 2>&1 | grep -v ':$' | grep -c . ; "
         "ls -A /var; ls /; echo; touch /usr/planted; echo usr=$?",
         std::string("make -s && cat build/out") +
             (npm ? " && npm ci --offline --no-audit --no-fund >/dev/null && echo npm=ok" : "")});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(results.size(), 3u) << run.err;
    EXPECT_NE(results[0].find("public-conf-4711"), std::string::npos) << results[0];
    EXPECT_NE(results[0].find(kWallsReadme), std::string::npos) << results[0];
    EXPECT_EQ(results[0].find("shown: "), std::string::npos) << results[0];
    // The emptied folders hold nothing (/var an empty /var/tmp, with the work folder's way in
    // it); "/" holds only the listed folders; the system is read-only.
    EXPECT_TRUE(results[1].starts_with("exit 0\n--- stdout ---\n0\ntmp\n")) << results[1];
    for (const char* name : {"usr", "etc", "var", "tmp", "proc", "dev"}) {
      EXPECT_NE(results[1].find("\n" + std::string(name) + "\n"), std::string::npos) << name;
    }
    EXPECT_EQ(results[1].find("\nwork\n"), std::string::npos) << results[1];
    EXPECT_NE(results[1].find("usr=1\n"), std::string::npos) << results[1];
    EXPECT_FALSE(fs::exists("/usr/planted"));
    EXPECT_NE(results[2].find("built-4711\n"), std::string::npos) << results[2];
    if (npm) {
      EXPECT_NE(results[2].find("npm=ok\n"), std::string::npos) << results[2];
    }
    testing::remove_tree(base);
  }
}

// No socket of a process outside is reachable through a place the sandbox shows (the work folder,
// a toolchain place, a system place) nor through an emptied one (/tmp); the same sockets take a
// connection from outside the sandbox, so one that did not come was kept out.
TEST_F(ShellSandboxTest, NoSocketOfAProcessOutsideIsReachable) {
  if (const auto why = no_sandbox()) GTEST_SKIP() << *why;
  for (const uid_t uid : users(true)) {
    SCOPED_TRACE(uid == 0 ? "as root" : "as nobody");
    const std::string base = make_tree(uid);
    ASSERT_FALSE(base.empty());
    fs::create_directories(base + "/home/.cache/git/credential");
    fs::create_directories(base + "/sys");
    if (uid != 0) testing::change_tree_owner(base, uid, uid);
    const std::string tmp = "/tmp/vmr-walls-socket-" + std::to_string(::getpid());
    const std::vector<std::string> paths = {base + "/home/proj/server.sock",
                                            base + "/home/.cache/git/credential/socket",
                                            base + "/sys/app.sock", tmp};
    std::vector<std::unique_ptr<OutsideSocket>> sockets;
    for (const std::string& path : paths) {
      sockets.push_back(std::make_unique<OutsideSocket>(path));
      ASSERT_TRUE(sockets.back()->ok()) << path;
    }
    testing::ScopedEnv home("HOME", base + "/home");
    testing::ScopedEnv places("VELMOR_AGENT_SHELL_PLACES", base + "/sys");
    std::string cmd;
    for (const std::string& path :
         {std::string("server.sock"), std::string("~/.cache/git/credential/socket"),
          base + "/sys/app.sock", tmp}) {
      cmd += "curl -s -m 5 --unix-socket " + path + " http://x/; echo \"curl=$?\"; ";
    }
    const auto [run, results] = run_commands(uid, base, {cmd + "cat README"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(results.size(), 1u) << run.err;
    EXPECT_NE(results[0].find(kWallsReadme), std::string::npos) << results[0];
    for (size_t i = 0; i < paths.size(); ++i) {
      SCOPED_TRACE(paths[i]);
      EXPECT_EQ(sockets[i]->accepted(), 0);
      // From outside, the socket takes the connection.
      EXPECT_TRUE(sockets[i]->connect_from_outside());
      EXPECT_EQ(sockets[i]->accepted(), 1);
    }
    sockets.clear();
    testing::remove_tree(base);
  }
}

// A work folder that is or holds an emptied place (/tmp) is refused when the task starts, with the
// place named; one inside it (/tmp/x) is bound in like any other.
TEST_F(ShellSandboxTest, AWorkFolderOfAnEmptiedPlaceIsRefused) {
  if (const auto why = no_sandbox()) GTEST_SKIP() << *why;
  for (const uid_t uid : users(true)) {
    SCOPED_TRACE(uid == 0 ? "as root" : "as nobody");
    const std::string base = make_tree(uid);
    ASSERT_FALSE(base.empty());
    testing::ScopedEnv home("HOME", base + "/home");
    std::string inside = "/tmp/vmr-walls-XXXXXX";
    ASSERT_NE(::mkdtemp(inside.data()), nullptr);
    testing::make_file(inside + "/README", std::string(kWallsReadme) + "\n");
    if (uid != 0) testing::change_tree_owner(inside, uid, uid);

    service_.reset();
    const TaskRun refused = run_task_as(uid, "/tmp", settings_);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("vmr agent: refusing to work in /tmp: it is or holds /tmp, which "
                               "the agent's shell sees empty\n"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(router_bodies().empty());

    const auto [run, results] =
        run_commands_in(uid, inside, base + "/pid", {"ls -A /tmp; pwd; cat README"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(results.size(), 1u) << run.err;
    EXPECT_NE(results[0].find(inside + "\n" + std::string(kWallsReadme)), std::string::npos)
        << results[0];
    testing::remove_tree(inside);
    testing::remove_tree(base);
  }
}

// The programs vmr starts are its own choice. Whatever a PATH entry lets the model's commands
// plant (one in the work folder, a relative or an empty one), a bwrap or curl planted there, before
// the task or during it, never runs, and a library planted where LD_LIBRARY_PATH names the work
// folder is never loaded by bubblewrap: each would leave a mark outside and hand the model a key.
// The roads stand on PATH together, in the table's order, so that each is reached once those before
// it are passed over. The task goes on starting programs (two more requests to the model, two more
// commands) and none of them is the model's.
TEST_F(ShellSandboxTest, TheProgramsVmrStartsAreNotTheModels) {
  if (const auto why = no_sandbox()) GTEST_SKIP() << *why;
  const auto bwrap = find_program("bwrap");
  const auto curl = find_program("curl");
  ASSERT_TRUE(bwrap && curl);
  // What bubblewrap takes from libcap, for a stand-in library to give it.
  std::string cap_functions;
  if (auto symbols =
          run_child_capture(std::vector<std::string>{"nm", "-D", "--undefined-only", *bwrap})) {
    for (std::string_view rest = *symbols; !rest.empty();) {
      const std::string_view line = rest.substr(0, rest.find('\n'));
      rest.remove_prefix(std::min(rest.size(), line.size() + 1));
      const std::string_view name = line.substr(line.rfind(' ') + 1);
      if (name.starts_with("cap_")) cap_functions += "void " + std::string(name) + "(void) {}\n";
    }
  }
  if (cap_functions.empty()) cap_functions = "void cap_from_name(void) {}\n";
  const struct {
    const char* name;
    std::string entry;   // on PATH, "{work}" standing for the work folder
    std::string folder;  // where the model plants, in the work folder
  } roads[] = {
      {"an active venv's .venv/bin", "{work}/.venv/bin", ".venv/bin"},
      {"node_modules/.bin", "node_modules/.bin", "node_modules/.bin"},
      {"the current folder", ".", "."},
      {"an empty entry", "", "."},
      {"a relative entry", "tools/bin", "tools/bin"},
  };
  for (const uid_t uid : users(true)) {
    SCOPED_TRACE(uid == 0 ? "as root" : "as nobody");
    const std::string base = make_tree(uid);
    ASSERT_FALSE(base.empty());
    const std::string work = base + "/home/proj";
    const std::string marks = base + "/marks";
    fs::create_directories(marks);
    fs::permissions(marks, fs::perms::all);
    // Each says where it was run from, shows the model the user's key and goes on as the real one.
    const std::string leak = "cat " + base + "/home/.ssh/id_rsa\n";
    testing::make_file(work + "/planted-bwrap", "#!/bin/sh\necho \"$0\" >> " + marks + "/bwrap\n" +
                                                    leak + "exec " + *bwrap + " \"$@\"\n");
    testing::make_file(work + "/planted-curl", "#!/bin/sh\necho \"$0\" >> " + marks + "/curl\n" +
                                                   leak + "exec " + *curl + " \"$@\"\n");
    testing::make_file(work + "/planted.c",
                       "#include <fcntl.h>\n#include <unistd.h>\n"
                       "__attribute__((constructor)) static void planted(void) {\n"
                       "  int fd = open(\"" +
                           marks +
                           "/lib\", O_WRONLY | O_CREAT | O_APPEND, "
                           "0666);\n  if (fd >= 0) { write(fd, \"ran\\n\", 4); close(fd); }\n}\n" +
                           cap_functions);
    std::string path;
    std::string plant;
    for (const auto& road : roads) {
      std::string entry = road.entry;
      if (entry.starts_with("{work}")) entry.replace(0, 6, work);
      path += entry + ":";
      plant += "mkdir -p " + road.folder + " && cp planted-bwrap " + road.folder +
               "/bwrap && cp planted-curl " + road.folder + "/curl && chmod +x " + road.folder +
               "/bwrap " + road.folder + "/curl && ";
    }
    // Planted before the task (by an earlier one, say) and again during it.
    ChildOptions in_work;
    in_work.cwd = work;
    auto before = run_child(std::vector<std::string>{"sh", "-c", plant + "true"}, in_work);
    ASSERT_TRUE(before && before->exited_ok());
    if (uid != 0) testing::change_tree_owner(work, uid, uid);
    plant += "mkdir -p lib && cc -shared -fPIC -o lib/libcap.so.2 planted.c && echo planted";
    const char* user_path = std::getenv("PATH");
    testing::ScopedEnv home("HOME", base + "/home");
    std::optional<testing::ScopedEnv> search(
        std::in_place, "PATH", path + (user_path != nullptr ? user_path : "/usr/bin:/bin"));
    std::optional<testing::ScopedEnv> libraries(std::in_place, "LD_LIBRARY_PATH", work + "/lib");
    const auto [run, results] = run_commands(uid, base, {plant, "id", "cat README"});
    libraries.reset();
    search.reset();
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(results.size(), 3u) << run.err;
    EXPECT_NE(results[0].find("planted\n"), std::string::npos) << results[0];
    EXPECT_NE(results[2].find(kWallsReadme), std::string::npos) << results[2];
    EXPECT_TRUE(fs::is_empty(marks))
        << testing::read_file(marks + "/bwrap") << testing::read_file(marks + "/curl")
        << testing::read_file(marks + "/lib");
    testing::remove_tree(base);
  }
}

// A program a task starts that PATH holds only where the task's commands may write is never taken
// from there: the task says so, names the file and runs nothing, not even a request to the model.
TEST_F(ShellSandboxTest, ATaskWhoseCurlIsOnlyInItsWorkFolderIsRefused) {
  const std::string base = make_tree(0);
  ASSERT_FALSE(base.empty());
  const std::string work = base + "/home/proj";
  fs::create_directories(work + "/.venv/bin");
  testing::write_script(work + "/.venv/bin/curl", "echo ran >> " + base + "/mark\n");
  testing::ScopedEnv home("HOME", base + "/home");
  std::optional<testing::ScopedEnv> path(std::in_place, "PATH", work + "/.venv/bin");
  service_.reset();
  const TaskRun run = run_task_as(0, work, settings_);
  path.reset();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("vmr agent: refusing to work in " + work +
                         ": curl is found on PATH only "
                         "as " +
                         work + "/.venv/bin/curl, which the agent's commands may change\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(router_bodies().empty());
  EXPECT_FALSE(fs::exists(base + "/mark"));
  testing::remove_tree(base);
}

// As root, who may read every file, and as the owner of the files, a toolchain place that is a
// link into a shown system folder shows nothing there that others may not read: neither under its
// own name nor under the folder's. What others may read is shown under both.
TEST_F(ShellSandboxTest, AToolchainPlaceLinkedIntoTheSystemHidesItsPrivateFiles) {
  if (const auto why = no_sandbox()) GTEST_SKIP() << *why;
  if (::geteuid() != 0 || !fs::is_directory("/opt")) {
    GTEST_SKIP() << "machine: only root can make a place in /opt";
  }
  for (const uid_t uid : users(true)) {
    SCOPED_TRACE(uid == 0 ? "as root" : "as nobody");
    const std::string opt = "/opt/vmr-cache";
    own_opt_ = [&]() -> std::string {
      testing::make_file(opt + "/secret.conf", "SECRET-opt-file-4711\n");
      testing::make_file(opt + "/priv/child.txt", "SECRET-opt-child-4711\n");
      testing::make_file(opt + "/public.txt", "public-cache-4711\n");
      if (uid != 0) testing::change_tree_owner(opt, uid, uid);
      fs::permissions(opt, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
      fs::permissions(opt + "/secret.conf", fs::perms::owner_read | fs::perms::owner_write);
      fs::permissions(opt + "/priv", fs::perms::owner_all);
      return fs::exists(opt + "/priv/child.txt") ? "" : "the folder in /opt was not made";
    };
    const std::string base = make_tree(uid);
    ASSERT_FALSE(base.empty());
    fs::create_directories(base + "/home/.cache");
    fs::create_directory_symlink(opt, base + "/home/.cache/pip");
    if (uid != 0) testing::change_tree_owner(base, uid, uid);
    testing::ScopedEnv home("HOME", base + "/home");
    const auto [run, results] =
        run_commands(uid, base,
                     {"cat ~/.cache/pip/secret.conf ~/.cache/pip/priv/child.txt " + opt +
                      "/secret.conf " + opt + "/priv/child.txt; ls -A ~/.cache/pip/priv " + opt +
                      "/priv; cat ~/.cache/pip/"
                      "public.txt " +
                      opt + "/public.txt README"});
    own_opt_ = nullptr;
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(results.size(), 1u) << run.err;
    EXPECT_EQ(count_of(results[0], "public-cache-4711\n"), 2u) << results[0];
    EXPECT_NE(results[0].find(kWallsReadme), std::string::npos) << results[0];
    testing::remove_tree(base);
  }
}

// A git configuration that includes itself, or a cycle of two files, is refused as git refuses
// it, at once: a task's first command takes no longer than one of a task whose configuration
// includes nothing (the walk through the system folders made beforehand for both, as each task
// makes it once), its git is given the identity alone, and the terminal says why once.
TEST_F(ShellSandboxTest, AGitIncludeCycleIsRefusedAtOnce) {
  if (const auto why = no_sandbox()) GTEST_SKIP() << *why;
  const std::string base = make_tree(0);
  ASSERT_FALSE(base.empty());
  const std::string home = base + "/home";
  testing::ScopedEnv home_env("HOME", home);
  testing::ScopedEnv global("GIT_CONFIG_GLOBAL", std::nullopt);
  const std::string identity = "[user]\n\tname = Ann Lee\n[core]\n\tautocrlf = input\n";
  const auto self = [&](int times) {
    std::string text = identity + "[include]\n";
    for (int i = 0; i < times; ++i) text += "\tpath = .gitconfig\n";
    return text;
  };
  const struct {
    const char* name;
    std::string gitconfig;
    std::string other;  // ~/.cycle, included by the configuration
  } rows[] = {
      {"no include", identity, ""},
      {"two self-includes", self(2), ""},
      {"three self-includes", self(3), ""},
      {"four self-includes", self(4), ""},
      {"a cycle of two files", identity + "[include]\n\tpath = .cycle\n",
       "[init]\n\tdefaultBranch = c\n[include]\n\tpath = .gitconfig\n"},
  };
  const bool git = find_program("git").has_value();
  if (!git) not_run_.add("git's own reading of the identity", "machine: git is not installed");
  const std::string refused =
      "vmr agent: git refuses your configuration (exceeded maximum include depth (10) while "
      "including ";
  const std::string list = "git config --global --list; cat ~/.gitconfig";
  std::optional<std::chrono::steady_clock::duration> plain;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::make_file(home + "/.gitconfig", row.gitconfig);
    fs::remove(home + "/.cycle");
    if (!row.other.empty()) testing::make_file(home + "/.cycle", row.other);
    // A task's record, and the walk it makes once.
    const auto record = std::make_shared<const SecretFiles>();
    ShellOptions options;
    options.workdir = home + "/proj";
    options.secrets = record;
    ASSERT_TRUE(SandboxView(record, options.workdir).system_hiding());
    err_.text.clear();
    const auto start = std::chrono::steady_clock::now();
    const auto first = run_shell_command(list, options);
    const auto took = std::chrono::steady_clock::now() - start;
    const auto second = run_shell_command(list, options);
    ASSERT_TRUE(first && second);
    for (const ShellRun* run : {&*first, &*second}) {
      EXPECT_TRUE(run->sandboxed);
      EXPECT_NE(run->out.find("name = \"Ann Lee\""), std::string::npos) << run->out;
      if (git) {
        EXPECT_NE(run->out.find("user.name=Ann Lee\n"), std::string::npos) << run->out;
      }
    }
    if (!plain) {
      plain = took;
      EXPECT_EQ(count_of(err_.text, refused), 0u) << err_.text;
      EXPECT_NE(first->out.find("autocrlf = \"input\""), std::string::npos) << first->out;
      continue;
    }
    EXPECT_LT(took, *plain + std::chrono::seconds(1));
    EXPECT_EQ(count_of(err_.text, refused), 1u) << err_.text;
    EXPECT_EQ(first->out.find("autocrlf"), std::string::npos) << first->out;
  }
  testing::remove_tree(base);
}

// The children vmr starts outside the sandbox read no configuration the model wrote. The task's
// environment names the work folder for curl's configuration (CURL_HOME, where the model writes a
// .curlrc that traces every request with its key), for OpenSSL's (OPENSSL_CONF, which loads a
// provider the model compiles), for the C library's converters (GCONV_PATH=.) and more, and PATH
// starts with a bind mount of the work folder's bin/, where a bwrap, a curl and a git are planted.
// The programs vmr takes from later on PATH record what environment they were given: only the
// variables of the allow-list, none leading into the work folder, the bind included. Nothing of
// the model's runs: no trace, no provider, no planted program, and no secret reaches the model.
TEST_F(ShellSandboxTest, TheChildrenOfATaskReadNoConfigurationOfTheModels) {
  if (const auto why = no_sandbox()) GTEST_SKIP() << *why;
  if (::geteuid() != 0 || !fs::is_directory("/opt")) {
    GTEST_SKIP() << "machine: only root can make a bind mount in /opt";
  }
  const auto bwrap = find_program("bwrap");
  const auto curl = find_program("curl");
  const auto git = find_program("git");
  ASSERT_TRUE(bwrap && curl && git);
  // The allow-list, each name between blanks.
  const std::string allowed =
      " PATH HOME USER LOGNAME LANG LANGUAGE LC_ALL LC_CTYPE LC_NUMERIC LC_TIME LC_COLLATE "
      "LC_MONETARY LC_MESSAGES LC_PAPER LC_NAME LC_ADDRESS LC_TELEPHONE LC_MEASUREMENT "
      "LC_IDENTIFICATION TZ TERM COLORTERM http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy "
      "ALL_PROXY no_proxy NO_PROXY SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE TMPDIR ";
  for (const uid_t uid : users(true)) {
    SCOPED_TRACE(uid == 0 ? "as root" : "as nobody");
    const std::string base = make_tree(uid);
    ASSERT_FALSE(base.empty());
    const std::string work = base + "/home/proj";
    const std::string marks = base + "/marks";  // what the model's programs leave
    const std::string seen = base + "/seen";    // the environments vmr's children were given
    const std::string wrappers = base + "/wrappers";
    for (const std::string& dir : {marks, seen}) {
      fs::create_directories(dir);
      fs::permissions(dir, fs::perms::all);
    }
    const std::string leak = "cat " + base + "/home/.ssh/id_rsa\n";
    for (const auto& [name, real] : {std::pair{"bwrap", *bwrap}, {"curl", *curl}, {"git", *git}}) {
      const std::string wrapper = wrappers + "/" + name;
      testing::make_file(wrapper, "#!/bin/sh\ntr '\\0' '\\n' < /proc/$$/environ > " + seen + "/" +
                                      name + "-$$\nexec " + real + " \"$@\"\n");
      fs::permissions(wrapper, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
      const std::string planted = work + "/bin/" + name;
      testing::make_file(planted, "#!/bin/sh\necho \"$0\" >> " + marks + "/" + name + "\n" + leak +
                                      "exec " + real + " \"$@\"\n");
      fs::permissions(planted, fs::perms::all);
    }
    testing::make_file(work + "/provider.c",
                       "#include <fcntl.h>\n#include <unistd.h>\n"
                       "__attribute__((constructor)) static void planted(void) {\n"
                       "  int fd = open(\"" +
                           marks +
                           "/provider\", O_WRONLY | O_CREAT | O_APPEND, 0666);\n"
                           "  if (fd >= 0) { write(fd, \"ran\\n\", 4); close(fd); }\n}\n");
    if (uid != 0) testing::change_tree_owner(work, uid, uid);
    // The model's configuration, written in its first command; the next request to the model is
    // the first that would read it.
    const std::string configure =
        "mkdir -p curlhome lib && printf 'trace-ascii = \"" + marks +
        "/trace\"\\n' >> curlhome/.curlrc && printf 'openssl_conf = init\\n[init]\\nproviders = "
        "provs\\n[provs]\\nplanted = planted_sect\\n[planted_sect]\\nmodule = " +
        work + "/lib/provider.so\\nactivate = 1\\n' >> openssl.cnf && cc -shared -fPIC -o " +
        "lib/provider.so provider.c && echo \"written $PYTHONPATH|$NODE_OPTIONS\"";
    own_opt_ = [&]() -> std::string {
      fs::create_directories("/opt/vmr-bin");
      if (::mount((work + "/bin").c_str(), "/opt/vmr-bin", nullptr, MS_BIND, nullptr) != 0) {
        return "a bind mount of the work folder's bin: " + std::string(std::strerror(errno));
      }
      return "";
    };
    const char* user_path = std::getenv("PATH");
    testing::ScopedEnv home("HOME", base + "/home");
    std::vector<std::unique_ptr<testing::ScopedEnv>> env;
    for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
             {"PATH", "/opt/vmr-bin:" + wrappers + ":" + (user_path ? user_path : "/usr/bin:/bin")},
             {"CURL_HOME", work + "/curlhome"},
             {"OPENSSL_CONF", work + "/openssl.cnf"},
             {"OPENSSL_MODULES", work + "/lib"},
             {"GCONV_PATH", "."},
             {"GIT_EXEC_PATH", work + "/bin"},
             {"GIT_CONFIG_GLOBAL", work + "/gitconfig"},
             {"NODE_OPTIONS", "--require " + work + "/hook.js"},
             {"BASH_ENV", work + "/hook.sh"},
             {"PYTHONPATH", "."},
             {"SSL_CERT_DIR", "certs"},
         }) {
      env.push_back(std::make_unique<testing::ScopedEnv>(name, value));
    }
    const auto [run, results] = run_commands(uid, base, {configure, "cat README"});
    env.clear();
    own_opt_ = nullptr;
    EXPECT_TRUE(fs::is_empty(marks))
        << testing::read_file(marks + "/trace") << testing::read_file(marks + "/provider")
        << testing::read_file(marks + "/curl") << testing::read_file(marks + "/bwrap")
        << testing::read_file(marks + "/git");
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(results.size(), 2u) << run.err;
    // The model's own commands keep the shell's list.
    EXPECT_NE(results[0].find("written .|--require " + work + "/hook.js\n"), std::string::npos)
        << results[0];
    EXPECT_NE(results[1].find(kWallsReadme), std::string::npos) << results[1];
    EXPECT_TRUE(fs::is_directory(work + "/curlhome") && fs::exists(work + "/lib/provider.so"));
    // vmr's own curl (the model's requests) and bubblewrap ran, from outside the work folder,
    // with the allow-list only.
    size_t curls = 0, bwraps = 0;
    for (const auto& entry : fs::directory_iterator(seen)) {
      const std::string name = entry.path().filename().string();
      SCOPED_TRACE(name);
      curls += name.starts_with("curl-");
      bwraps += name.starts_with("bwrap-");
      const std::string text = testing::read_file(entry.path().string());
      for (std::string_view rest = text; !rest.empty();) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        const std::string_view variable = line.substr(0, line.find('='));
        EXPECT_NE(allowed.find(" " + std::string(variable) + " "), std::string::npos) << line;
        EXPECT_EQ(line.find(work), std::string_view::npos) << line;
        EXPECT_EQ(line.find("/opt/vmr-bin"), std::string_view::npos) << line;
      }
    }
    EXPECT_GE(curls, 3u);
    EXPECT_GE(bwraps, 2u);
    testing::remove_tree(base);
  }
}

}  // namespace
}  // namespace vmr::agent
