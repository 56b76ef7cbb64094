// Build verification with stand-in build tools, the fix rounds against the scripted router, and
// the change review in and out of a git repository.
#include "agents/agent/verification.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "agents/agent/router_loop.hpp"
#include "agents/agent/router_test_fixture.hpp"
#include "agents/sandbox/sandbox.hpp"
#include "core/process.hpp"
#include "core/sanitize.hpp"

namespace vmr::agent {
namespace {

constexpr std::string_view kVerifyKey = "velmor_sk_0123456789abcdef";

class VerificationTest : public AgentRunTest {
 protected:
  void SetUp() override {
    AgentRunTest::SetUp();
    // Stand-in tools live inside the project: the sandbox shows only the project's folder of
    // /tmp.
    const char* path = std::getenv("PATH");
    path_.emplace("PATH", at("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  }

  // A stand-in build tool named `name`.
  void tool(const std::string& name, const std::string& body) const {
    std::filesystem::create_directories(at("bin"));
    testing::write_script(at("bin/" + name), body);
  }

  Result<bool> verify() {
    return verify_with_fix_rounds(run_context(), kVerifyKey, std::nullopt, false, false, false);
  }

  // What git shows as the diff under the working directory.
  static std::string git_diff() {
    ChildOptions options;
    auto run = run_child(std::vector<std::string>{"git", "--no-pager", "diff", "--no-ext-diff",
                                                  "--no-textconv", "--", "."},
                         options);
    return run ? run->out : std::string();
  }

 private:
  std::optional<testing::ScopedEnv> path_;
};

TEST_F(VerificationTest, MarkersInTheirOrderFromTheFolderUp) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string start;              // relative
    std::vector<std::string> argv;  // "@" stands for the marker's folder
    std::string label;
    std::string directory;  // relative
  };
  const std::vector<Case> cases = {
      {"Makefile", {"Makefile"}, ".", {"make"}, "make", "."},
      {"Cargo.toml before Makefile",
       {"Makefile", "Cargo.toml"},
       ".",
       {"cargo", "check"},
       "cargo check",
       "."},
      {"build.zig first of the rest",
       {"Makefile", "CMakeLists.txt", "dub.sdl", "dub.json", "go.mod", "Cargo.toml", "build.zig"},
       ".",
       {"zig", "build"},
       "zig build",
       "."},
      {"go.mod", {"go.mod", "dub.json"}, ".", {"go", "build", "./..."}, "go build ./...", "."},
      {"dub.json before dub.sdl", {"dub.sdl", "dub.json"}, ".", {"dub", "build"}, "dub build", "."},
      {"CMakeLists.txt",
       {"CMakeLists.txt", "Makefile"},
       ".",
       {"cmake", "--build", "build"},
       "cmake --build build",
       "."},
      {"tsconfig.json with the local tsc",
       {"tsconfig.json", "node_modules/.bin/tsc", "Makefile"},
       ".",
       {"@/node_modules/.bin/tsc", "--noEmit"},
       "tsc --noEmit",
       "."},
      {"tsconfig.json without it is no marker",
       {"tsconfig.json", "go.mod"},
       ".",
       {"go", "build", "./..."},
       "go build ./...",
       "."},
      {"the root Makefile from a subfolder",
       {"Makefile", "sub/deeper/tsconfig.json", "sub/deeper/x.c"},
       "sub/deeper",
       {"make"},
       "make",
       "."},
      {"the nearest marker wins",
       {"Makefile", "sub/go.mod"},
       "sub",
       {"go", "build", "./..."},
       "go build ./...",
       "sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = std::filesystem::canonical(testing::make_temp_dir()).string();
    for (const std::string& f : c.files) {
      std::filesystem::create_directories(std::filesystem::path(root + "/" + f).parent_path());
      testing::write_script(root + "/" + f, "");
    }
    const std::string dir = c.directory == "." ? root : root + "/" + c.directory;
    std::filesystem::create_directories(root + "/" + c.start);
    auto check = detect_project_check(c.start == "." ? root : root + "/" + c.start);
    ASSERT_TRUE(check);
    std::vector<std::string> argv;
    for (const std::string& word : c.argv)
      argv.push_back(word[0] == '@' ? dir + word.substr(1) : word);
    EXPECT_EQ(check->argv, argv);
    EXPECT_EQ(check->label, c.label);
    EXPECT_EQ(check->directory, dir);
  }
  // No marker in the folder or above it (the temporary folder's own parents have none).
  const std::string empty = testing::make_temp_dir();
  auto none = detect_project_check(empty);
  EXPECT_TRUE(!none || !none->directory.starts_with(empty));
}

// The check runs in its marker's folder above the working directory, and may change only the
// working directory, as the agent's commands may.
TEST_F(VerificationTest, APassingCheckRunsInTheMarkersFolder) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  put("Makefile", "");
  put("sub/x.txt", "");
  tool("make", "pwd > sub/made-in\necho above > above 2>/dev/null\necho built\n");
  ASSERT_EQ(::chdir(at("sub").c_str()), 0);
  auto passed = verify();
  ASSERT_TRUE(passed) << error_name(passed.error());
  EXPECT_TRUE(*passed);
  EXPECT_EQ(err_.text, "\n✅ make passes (" + workdir_ + ")\n");
  EXPECT_EQ(testing::read_file(at("sub/made-in")), workdir_ + "\n");
  EXPECT_FALSE(std::filesystem::exists(at("above")));
  EXPECT_TRUE(router_bodies().empty());
}

// A marker in the home folder, above the working directory, is where the check would run; the
// agent's commands do not see the home folder, so the check is not run and the command ends.
TEST_F(VerificationTest, ACheckInTheHomeFolderIsNotRun) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  const testing::ScopedEnv home("HOME", workdir_);
  put("Makefile", "");
  put("proj/x.c", "");
  tool("make", "echo made > proj/made\n");
  ASSERT_EQ(::chdir(at("proj").c_str()), 0);
  auto passed = verify();
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error(), Error::AccessDenied);
  EXPECT_EQ(err_.text, "vmr agent: make was not run: the command would run in " + workdir_ +
                           ", which the shell does not see\n");
  EXPECT_FALSE(std::filesystem::exists(at("proj/made")));
  EXPECT_TRUE(router_bodies().empty());
}

TEST_F(VerificationTest, NoMarkerPassesSilently) {
  auto passed = verify();
  ASSERT_TRUE(passed);
  EXPECT_TRUE(*passed);
  EXPECT_EQ(err_.text, "");
}

// A failing check goes back to the agent twice; still failing, the work is not done.
TEST_F(VerificationTest, TwoFixRoundsThenNotDone) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  put("Makefile", "");
  tool("make", "echo compiling\necho 'main.c:3: error: x' >&2\nexit 2\n");
  script_router({router_answer("tried"), router_answer("tried again")});
  auto passed = verify();
  ASSERT_TRUE(passed);
  EXPECT_FALSE(*passed);
  const std::string output = "compiling\nmain.c:3: error: x\n";
  const std::string expected_rounds =
      "\n⚠ make failed — feeding errors back to the agent (fix 1/2)\n\n"
      "vmr agent (native harness, vmr-pro)\n\ntried\n"
      "\n[1 iteration(s), 0 tool call(s), 10 prompt + 5 completion tokens]\n"
      "\n⚠ make failed — feeding errors back to the agent (fix 2/2)\n\n"
      "vmr agent (native harness, vmr-pro)\n\ntried again\n"
      "\n[1 iteration(s), 0 tool call(s), 10 prompt + 5 completion tokens]\n"
      "\n❌ make STILL FAILS after 2 fix attempt(s) — NOT done:\n" +
      output + "\n";
  EXPECT_EQ(err_.text, expected_rounds);
  const auto bodies = router_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(Json::parse(bodies[0])["messages"][1]["content"],
            "Your change does NOT pass `make` (run in " + workdir_ + "):\n" + output +
                "\nFix the code so it passes cleanly (don't silence the errors). Then stop.");
}

// The end of a task: the agent's tools fix the build in the first round, the check passes, and
// the review shows the change.
TEST_F(VerificationTest, AFixRoundThatMakesTheCheckPass) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  put("Makefile", "");
  put(".gitignore", "bin/\n");
  git({"init", "-q"});
  git({"add", "."});
  git({"commit", "-qm", "start"});
  tool("make", "if [ -f fixed.c ]; then echo ok; else echo 'no fixed.c' >&2; exit 1; fi\n");
  script_router({router_tool_calls({{"write", R"({"path":"fixed.c","content":"int x;\n"})"}}),
                 router_answer("wrote fixed.c")});
  auto passed = verify();
  ASSERT_TRUE(passed);
  EXPECT_TRUE(*passed);
  EXPECT_NE(err_.text.find("  [1] write(fixed.c)\n"), std::string::npos) << err_.text;
  EXPECT_NE(err_.text.find("\n✅ make passes (" + workdir_ + ")\n"), std::string::npos);
  err_.text.clear();
  run_change_review(settings_);
  EXPECT_EQ(err_.text, "\n── changes under cwd (review the coding) ──\n?? fixed.c\n\n");
}

// A whole task: the run's tools change the project, its check passes, and the review shows it.
TEST_F(VerificationTest, ATaskEndToEnd) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  put("Makefile", "");
  put("main.c", "int main(void) { return 1; }\n");
  put(".gitignore", "bin/\n");
  git({"init", "-q"});
  git({"add", "."});
  git({"commit", "-qm", "start"});
  tool("make", "grep -q 'return 0' main.c || { echo 'main returns 1' >&2; exit 1; }\n");
  script_router(
      {router_tool_calls({{"read", R"({"path":"main.c"})"}}),
       router_tool_calls(
           {{"edit", R"({"path":"main.c","old_string":"return 1","new_string":"return 0"})"},
            {"bash", R"({"cmd":"make"})"}}),
       router_answer("main now returns 0; make passes")});
  ASSERT_EQ(agent_run_default(run_context(), kVerifyKey, "make main succeed", std::nullopt, false,
                              false, false),
            0);
  auto passed = verify();
  ASSERT_TRUE(passed);
  EXPECT_TRUE(*passed);
  run_change_review(settings_);
  EXPECT_EQ(testing::read_file(at("main.c")), "int main(void) { return 0; }\n");
  const std::string tail =
      "\n[3 iteration(s), 3 tool call(s), 210 prompt + 45 completion tokens]\n"
      "\n✅ make passes (" +
      workdir_ + ")\n\n── changes under cwd (review the coding) ──\n M main.c\n\n" + git_diff() +
      "\n";
  EXPECT_TRUE(err_.text.ends_with(tail)) << err_.text;
  EXPECT_NE(err_.text.find("  [1] read(main.c)\n  [2] edit(main.c)\n  [2] bash(make)\n"),
            std::string::npos)
      << err_.text;
  EXPECT_EQ(router_bodies().size(), 3u);
}

TEST_F(VerificationTest, AHangingCheckIsEndedAtTheLimit) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  settings_.set(Setting::AgentCommandTimeout, "1");
  put("Makefile", "");
  tool("make", "echo started\nsleep 30\n");
  script_router({router_answer("a"), router_answer("b")});
  auto passed = verify();
  ASSERT_TRUE(passed);
  EXPECT_FALSE(*passed);
  EXPECT_NE(err_.text.find("\n❌ make STILL FAILS after 2 fix attempt(s) — NOT done:\nstarted\n"
                           "[timed out after 1 s: the check and everything it started were "
                           "killed]\n\n"),
            std::string::npos)
      << err_.text;
}

TEST_F(VerificationTest, ACheckThatCannotRunEndsTheCommand) {
  put("build.zig", "");
  {
    testing::ScopedEnv path("PATH", at("bin"));
    std::filesystem::create_directories(at("bin"));
    auto passed = verify();
    ASSERT_FALSE(passed);
    EXPECT_EQ(passed.error(), Error::FileNotFound);
  }
  // The rest runs the check, in the sandbox.
  if (const auto why = sandbox_not_run_here()) {
    not_run_.add("a check whose output passes its cap", *why);
    return;
  }
  std::filesystem::remove(at("build.zig"));
  put("Makefile", "");
  tool("make", "head -c 4194305 /dev/zero\n");
  auto passed = verify();
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error(), Error::StdoutStreamTooLong);
  EXPECT_EQ(err_.text.find("✅"), std::string::npos);
  EXPECT_TRUE(router_bodies().empty());
}

// A check and the review run in the sandbox as the agent's commands do: a link of a secret where
// the sandbox does not look (in the home folder, which it does not show) stops nothing; when a
// secret has a link the sandbox cannot hide, neither runs, and each says why in one line.
TEST_F(VerificationTest, NeitherCheckNorReviewRunsWithALinkOfASecretInSight) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  const std::string home = std::filesystem::canonical(std::getenv("HOME")).string();
  std::filesystem::create_directories(home + "/.ssh");
  std::filesystem::create_directories(home + "/elsewhere");
  std::ofstream(home + "/.ssh/id_rsa") << "key";
  std::filesystem::create_hard_link(home + "/.ssh/id_rsa", home + "/elsewhere/k.txt");
  put("Makefile", "");
  tool("make", "exit 0\n");
  auto unseen = verify();
  ASSERT_TRUE(unseen) << err_.text;
  EXPECT_TRUE(*unseen) << err_.text;
  err_.text.clear();

  // A system folder is shown read-only and its names are not searched, unlike the emptied /tmp,
  // where the home folder of these tests lies. Removed on every ending of the test.
  std::string outside = "/opt/vmr-elsewhere-XXXXXX";
  if (::mkdtemp(outside.data()) == nullptr) {
    GTEST_SKIP() << "machine: no folder can be made in /opt here (" << std::strerror(errno) << ")";
  }
  struct RemovedAtTheEnd {
    std::string path;
    ~RemovedAtTheEnd() { std::filesystem::remove_all(path); }
  } removed{outside};
  std::filesystem::create_hard_link(home + "/.ssh/id_rsa", outside + "/k.txt");
  auto passed = verify();
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error(), Error::AccessDenied);
  const std::string why =
      home + "/.ssh/id_rsa has 3 links and 1 was not found; remove the extra links";
  EXPECT_EQ(err_.text, "vmr agent: make was not run: " + why + "\n");
  err_.text.clear();
  run_change_review(settings_);
  EXPECT_EQ(err_.text, "\n── changes under cwd (review the coding) ──\n(no review: " + why + ")\n");
  std::filesystem::remove_all(outside);
}

TEST_F(VerificationTest, ReviewOutsideARepository) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  run_change_review(settings_);
  EXPECT_EQ(err_.text,
            "\n── changes under cwd (review the coding) ──\n"
            "(not a git repository — no diff available. The agent's file changes are\n"
            " NOT shown below, so review them by hand before trusting this run.)\n");
}

TEST_F(VerificationTest, ReviewInsideARepository) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  put("big.txt", text);
  put("sub/a.txt", "a\n");
  put("other/b.txt", "b\n");
  git({"init", "-q"});
  git({"add", "."});
  git({"commit", "-qm", "start"});

  ASSERT_EQ(::chdir(at("sub").c_str()), 0);
  run_change_review(settings_);
  EXPECT_EQ(err_.text, "\n── changes under cwd (review the coding) ──\n(no changes under cwd)\n");

  put("other/b.txt", "changed elsewhere\n");
  put("sub/a.txt", "a\x1b[2J\n");
  err_.text.clear();
  run_change_review(settings_);
  const std::string diff = git_diff();
  EXPECT_TRUE(diff.starts_with("diff --git a/sub/a.txt b/sub/a.txt\n")) << diff;
  EXPECT_TRUE(diff.ends_with("-a\n+a\x1b[2J\n")) << diff;
  EXPECT_EQ(err_.text, "\n── changes under cwd (review the coding) ──\n M a.txt\n\n" +
                           sanitize_outside_text(diff) + "\n");

  // A diff past 12,288 bytes is cut there.
  ASSERT_EQ(::chdir(workdir_.c_str()), 0);
  std::string changed;
  for (int i = 0; i < 2000; ++i) changed += "LINE " + std::to_string(i) + "\n";
  put("big.txt", changed);
  err_.text.clear();
  run_change_review(settings_);
  const std::string long_diff = git_diff();
  ASSERT_GT(long_diff.size(), kReviewShown);
  EXPECT_TRUE(err_.text.ends_with("\n" + long_diff.substr(0, kReviewShown) + "\n")) << err_.text;
  EXPECT_NE(err_.text.find(" M big.txt\n M other/b.txt\n M sub/a.txt\n\n"), std::string::npos);
}

// The review shows what is there whatever the repository's settings say: a git that fails is
// said to fail, an external diff does not replace the diff, a file system monitor that never ends
// does not hold the review, and untracked files are listed.
TEST_F(VerificationTest, TheReviewTakesNoSettingOfTheRepository) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  // A git that waited out its limit fails the rows below.
  settings_.set(Setting::AgentCommandTimeout, "20");
  put("f.txt", "one\n");
  put("external.sh", "#!/bin/sh\necho EXTERNAL-DIFF\n");
  std::filesystem::permissions(at("external.sh"), std::filesystem::perms::owner_all);
  git({"init", "-q"});
  git({"add", "."});
  git({"commit", "-qm", "start"});
  put("f.txt", "two\n");
  put("new.txt", "new\n");
  const std::string head = "\n── changes under cwd (review the coding) ──\n";
  const std::string status = " M f.txt\n?? new.txt\n\n";
  const struct {
    const char* name;
    std::vector<std::string> setting;  // git config's words
    std::string shown;                 // after the header; "@" stands for the diff
  } rows[] = {
      {"untracked files bogus",
       {"status.showUntrackedFiles", "bogus"},
       "(git status failed — exit status 128: error: Invalid untracked files mode 'bogus')\n"},
      {"untracked files not shown", {"status.showUntrackedFiles", "no"}, status + "@"},
      {"an external diff", {"diff.external", at("external.sh")}, status + "@"},
      {"a textconv driver", {"diff.txt.textconv", at("external.sh")}, status + "@"},
      {"a file system monitor that never ends", {"core.fsmonitor", "sleep 1000"}, status + "@"},
  };
  put(".gitattributes", "*.txt diff=txt\n");
  git({"add", ".gitattributes"});
  git({"commit", "-qm", "attributes"});
  const std::string diff = git_diff();
  ASSERT_TRUE(diff.starts_with("diff --git a/f.txt b/f.txt\n")) << diff;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> set = {"config"};
    set.insert(set.end(), row.setting.begin(), row.setting.end());
    git(set);
    err_.text.clear();
    run_change_review(settings_);
    std::string shown = row.shown;
    if (shown.ends_with("@")) shown = shown.substr(0, shown.size() - 1) + diff + "\n";
    EXPECT_EQ(err_.text, head + shown);
    git({"config", "--unset", row.setting[0]});
  }
}

// A diff longer than what is captured of it still shows its start.
TEST_F(VerificationTest, AVeryLongDiffIsStillShown) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  std::string lines;
  for (int i = 0; i < 400000; ++i) lines += "a\n";
  put("long.txt", lines);
  git({"init", "-q"});
  git({"add", "."});
  git({"commit", "-qm", "start"});
  std::replace(lines.begin(), lines.end(), 'a', 'b');
  put("long.txt", lines);
  run_change_review(settings_);
  const std::string diff = git_diff();
  ASSERT_GT(diff.size(), 2u * 1024 * 1024);
  EXPECT_TRUE(err_.text.ends_with("\n" + diff.substr(0, kReviewShown) + "\n")) << err_.text;
}

}  // namespace
}  // namespace vmr::agent
