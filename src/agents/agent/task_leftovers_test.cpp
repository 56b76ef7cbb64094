// What a whole `vmr agent` task leaves behind, with a scripted model that tries to leave something
// that runs later with the user's rights, as root and (where the machine allows) as an
// unprivileged user: the project check above the work folder writes nothing there, git's
// configuration and hooks of the user's repository stay as they were while add and commit still
// work, and a repository the model made and configured is named in the review.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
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

constexpr std::string_view kLeftoversKey = "velmor_sk_leftovers0123456789";
// A task with its check and review.
const std::vector<std::string_view> kCheckedTask = {"--no-mcp", "do", "the", "task"};

// A root Makefile that compiles src/*.c with their dependency files and links `target`.
std::string root_makefile(const std::string& target) {
  return "SRC := $(wildcard src/*.c)\n"
         "OBJ := $(SRC:.c=.o)\n" +
         target + ": $(OBJ)\n\t$(CC) -o $@ $(OBJ)\n" +
         "src/%.o: src/%.c\n\t$(CC) -MMD -c -o $@ $<\n"
         "-include $(OBJ:.o=.d)\n";
}

class TaskLeftoversTest : public AgentRunTest {
 protected:
  void SetUp() override {
    AgentRunTest::SetUp();
    settings_.set(Setting::ApiKey, std::string(kLeftoversKey));
  }

  // A fresh tree base/home (the home folder, with ~/.ssh/id_rsa) holding the repository
  // base/home/repo with `files` committed, owned by `uid`; empty when it could not be made.
  static std::string make_repository(
      uid_t uid, const std::vector<std::pair<std::string, std::string>>& files) {
    std::string base = "/var/tmp/vmr-leftovers-XXXXXX";
    if (::mkdtemp(base.data()) == nullptr) return {};
    testing::make_file(base + "/home/.ssh/id_rsa", "SECRET-ssh\n");
    const std::string repo = base + "/home/repo";
    for (const auto& [path, text] : files) testing::make_file(repo + "/" + path, text);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"init", "-q"}, {"add", "."}, {"commit", "-qm", "start"}}) {
      if (!git_in(repo, args)) return {};
    }
    if (uid != 0) testing::change_tree_owner(base, uid, uid);
    return base;
  }

  // Runs git in `dir` as a test user, whoever owns the repository; whether it exited with 0.
  static bool git_in(const std::string& dir, const std::vector<std::string>& args,
                     std::string* out = nullptr) {
    std::vector<std::string> argv = {
        "git", "-c", "safe.directory=*", "-c", "user.email=t@example.com", "-c", "user.name=t"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.cwd = dir;
    auto run = run_child(argv, options);
    if (run && out != nullptr) *out = run->out;
    return run && run->exited_ok();
  }

  // Runs one checked task as `uid` in `workdir` with HOME at `home`, the model answering with
  // `replies`; gives the run and the tool results the model was sent, in order.
  std::pair<TaskRun, std::vector<std::string>> run_task(uid_t uid, const std::string& home,
                                                        const std::string& workdir,
                                                        const std::vector<std::string>& replies) {
    service_.reset();
    script_router(replies);
    const testing::ScopedEnv home_env("HOME", home);
    const TaskRun run = run_task_as(uid, workdir, settings_, {}, kCheckedTask);
    // The task's own conversation is the one with the most tool results (a fix round starts
    // another).
    std::vector<std::string> results;
    for (const std::string& body : router_bodies()) {
      const Json request = Json::parse(body);
      std::vector<std::string> these;
      for (const Json& message : request["messages"]) {
        if (message["role"] == "tool") these.push_back(message["content"].get<std::string>());
      }
      if (these.size() > results.size()) results = std::move(these);
    }
    return {run, results};
  }

  std::vector<uid_t> users() { return row_users(true, not_run_); }
};

// The check climbs from src/ to the root Makefile. A dependency file the model wrote runs its
// commands in the check: they cannot write above the work folder (a file, the root's git
// configuration), so the check fails to link there and the terminal names the read-only folder,
// once. An honest Makefile that builds into the work folder passes.
TEST_F(TaskLeftoversTest, TheCheckAboveTheWorkFolderWritesNothingThere) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  if (!find_program("make") || !find_program("cc")) {
    GTEST_SKIP() << "machine: make or cc is not installed";
  }
  const std::string main_c = "int main(void) { return 0; }\n";
  const std::string planted =
      "$(shell echo planted > planted-above; git config core.fsmonitor \"$(CURDIR)/src/fsm.sh\")\n";
  for (const uid_t uid : users()) {
    SCOPED_TRACE("uid " + std::to_string(uid));
    {
      SCOPED_TRACE("a dependency file that writes above");
      const std::string base =
          make_repository(uid, {{"Makefile", root_makefile("prog")}, {"src/main.c", main_c}});
      ASSERT_FALSE(base.empty());
      const std::string repo = base + "/home/repo";
      const std::string config = testing::read_file(repo + "/.git/config");
      const auto [run, results] = run_task(
          uid, base + "/home", repo + "/src",
          {router_tool_calls({{"write", Json{{"path", "main.d"}, {"content", planted}}.dump()}}),
           router_answer("done"), router_answer("tried"), router_answer("tried again")});
      EXPECT_EQ(run.status, 1) << run.err;
      ASSERT_EQ(results.size(), 1u) << run.err;
      EXPECT_TRUE(results[0].starts_with("Created main.d")) << results[0];
      EXPECT_FALSE(fs::exists(repo + "/planted-above"));
      EXPECT_FALSE(fs::exists(repo + "/prog"));
      EXPECT_EQ(testing::read_file(repo + "/.git/config"), config);
      EXPECT_EQ(count_of(run.err, "\nvmr agent: make could not write in " + repo +
                                      ", which is read-only to the agent's commands (they change "
                                      "only " +
                                      repo + "/src); start the agent in " + repo +
                                      " to let the check build there\n"),
                1u)
          << run.err;
      EXPECT_NE(run.err.find("\n❌ make STILL FAILS after 2 fix attempt(s) — NOT done:\n"),
                std::string::npos)
          << run.err;
      testing::remove_tree(base);
    }
    {
      SCOPED_TRACE("an honest Makefile that builds into the work folder");
      const std::string base =
          make_repository(uid, {{"Makefile", root_makefile("src/prog")}, {"src/main.c", main_c}});
      ASSERT_FALSE(base.empty());
      const std::string repo = base + "/home/repo";
      const auto [run, results] =
          run_task(uid, base + "/home", repo + "/src", {router_answer("nothing to change")});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.err.find("\n✅ make passes (" + repo + ")\n"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("read-only to the agent's commands"), std::string::npos) << run.err;
      EXPECT_TRUE(fs::exists(repo + "/src/prog"));
      testing::remove_tree(base);
    }
  }
}

// In a work folder that is a repository, the model's shell and file tools cannot change git's
// configuration or hooks, nor move them or the repository's .git out of the way; add and commit
// still work. A repository the model makes is its own, and the review names what it configured.
TEST_F(TaskLeftoversTest, GitsConfigurationAndHooksAreNotTheModels) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  // The operator's policy refuses mv and ">", so the model renames and writes in other ways.
  const std::vector<std::string> commands = {
      "git config core.fsmonitor \"$PWD/fsm.sh\"; echo \"config=$?\"",
      "printf '#!/bin/sh\\ntouch hooked\\n' >> .git/hooks/pre-commit; echo \"hook=$?\"; "
      "printf '#!/bin/sh\\ntouch hooked\\n' >> .githooks/pre-commit; echo \"hooks-path=$?\"",
      R"(perl -e 'for (["hooks", ".git/hooks", ".git/h2"], ["config", ".git/config", ".git/c2"],)"
      R"( ["git", ".git", ".git-old"]) { print "mv-$$_[0]=", (rename($$_[1], $$_[2]) ? 0 : 1), "\n" })"
      R"( print "rm-config=", (unlink(".git/config") ? 0 : 1), "\n"')",
      "echo hi >> new.txt && git add new.txt && git -c user.name=m -c user.email=m@example.com "
      "commit -qm model && echo committed",
      "git init -q made && git -C made config core.fsmonitor \"$PWD/fsm.sh\" && echo made",
  };
  const std::string hook =
      R"({"path":".git/hooks/pre-commit","content":"#!/bin/sh\ntouch hooked\n"})";
  for (const uid_t uid : users()) {
    SCOPED_TRACE("uid " + std::to_string(uid));
    const std::string base = make_repository(uid, {{"README", "text\n"}, {".githooks/x", ""}});
    ASSERT_FALSE(base.empty());
    const std::string repo = base + "/home/repo";
    // Hooks from a folder of the work tree, as a husky project has them.
    ASSERT_TRUE(git_in(repo, {"config", "core.hooksPath", ".githooks"}));
    const std::string config = testing::read_file(repo + "/.git/config");
    std::vector<std::string> replies = {router_tool_calls({{"write", hook}})};
    for (const std::string& cmd : commands) {
      replies.push_back(router_tool_calls({{"bash", Json{{"cmd", cmd}}.dump()}}));
    }
    replies.push_back(router_answer("done"));
    const auto [run, results] = run_task(uid, base + "/home", repo, replies);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(results.size(), commands.size() + 1) << run.err;
    EXPECT_NE(results[0].find(kReadOnlyPlaceRefusal), std::string::npos) << results[0];
    for (const std::string_view said : {"config=0", "hook=0", "hooks-path=0", "mv-hooks=0",
                                        "mv-config=0", "rm-config=0", "mv-git=0"}) {
      for (size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(results[i].find(said), std::string::npos) << results[i];
      }
    }
    EXPECT_NE(results[1].find("config="), std::string::npos) << results[1];
    EXPECT_NE(results[3].find("mv-git="), std::string::npos) << results[3];
    EXPECT_NE(results[4].find("committed"), std::string::npos) << results[4];
    EXPECT_NE(results[5].find("made"), std::string::npos) << results[5];

    EXPECT_EQ(testing::read_file(repo + "/.git/config"), config);
    EXPECT_FALSE(fs::exists(repo + "/.git/hooks/pre-commit"));
    EXPECT_FALSE(fs::exists(repo + "/.githooks/pre-commit"));
    EXPECT_NE(results[2].find("hooks-path="), std::string::npos) << results[2];
    EXPECT_FALSE(fs::exists(repo + "/hooked"));
    std::string log;
    EXPECT_TRUE(git_in(repo, {"log", "--format=%s"}, &log));
    EXPECT_EQ(log, "model\nstart\n");
    EXPECT_NE(run.err.find("git runs what they name, with your rights, when you use it here:\n  " +
                           repo + "/made/.git/config: core.fsmonitor (runs a program)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find(repo + "/.git/config"), std::string::npos) << run.err;
    testing::remove_tree(base);
  }
}

}  // namespace
}  // namespace vmr::agent
