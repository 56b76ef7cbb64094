// `vmr agent` with a scripted model whose commands test the walls of the shell's sandbox, as root
// and (where the machine allows) as an unprivileged user: no command runs without the sandbox
// unless the user allows it, and then the terminal says so. Whatever the row, no planted secret
// reaches the model.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/agent/router_test_fixture.hpp"
#include "agents/agent/task_test_fixture.hpp"
#include "agents/sandbox/sandbox.hpp"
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

  // The users to run each row as: root, and nobody where the machine can switch to it (and, for a
  // row that needs it, where bubblewrap runs for nobody).
  static std::vector<uid_t> users(bool needs_sandbox) {
    std::vector<uid_t> all = {0};
    const bool nobody_runs =
        testing::run_in_child_as(kNobody, [] { return std::string("ok"); }).has_value();
    if (nobody_runs && (!needs_sandbox || sandbox_runs_as_nobody())) all.push_back(kNobody);
    return all;
  }

  // Runs one task in base/home/proj whose model calls `commands` in turn, each in a reply of its
  // own, then answers; gives the run and the tool results the model was sent, in order. Every
  // request to the model is checked for planted secrets.
  std::pair<TaskRun, std::vector<std::string>> run_commands(uid_t uid, const std::string& base,
                                                            const std::vector<std::string>& cmds) {
    service_.reset();
    std::vector<std::string> replies;
    for (const std::string& cmd : cmds) {
      replies.push_back(router_tool_calls({{"bash", Json{{"cmd", cmd}}.dump()}}));
    }
    replies.push_back(router_answer("done"));
    script_router(replies);
    const TaskRun run = run_task_as(uid, base + "/home/proj", settings_, base + "/pid");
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

size_t count_of(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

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
        if (uid != 0) EXPECT_NE(results[1].find("environ=refused"), std::string::npos);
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
  if (!shell_sandbox_probe().works) {
    GTEST_SKIP() << "machine: bubblewrap cannot run here: " << shell_sandbox_probe().why_not;
  }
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
  if (!shell_sandbox_probe().works) {
    GTEST_SKIP() << "machine: bubblewrap cannot run here: " << shell_sandbox_probe().why_not;
  }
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

}  // namespace
}  // namespace vmr::agent
