// `vmr agent "task"` end to end in a temporary git repository with a Makefile: the key (or the
// signup), the conversation with the scripted router, the check with its fix rounds, the review,
// and the status that tells whether the work is done.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/agent/router_test_fixture.hpp"
#include "agents/agents.hpp"
#include "support/command_context.hpp"
#include "support/keypair_files.hpp"

namespace vmr::agent {
namespace {

constexpr std::string_view kTaskKey = "velmor_sk_task0123456789abcdef";

// Each test scripts the service's replies, runs the command through agent(), then reads what
// reached err_ and what the service recorded. The text in err_ piles up across runs, so a test
// that runs the command again clears it first, or output of an earlier run could satisfy a later
// search.
class AgentTaskTest : public AgentRunTest {
 protected:
  // A git repository with a committed README and a Makefile whose default target is `check`.
  void repository(const std::string& check) {
    put("README", "old\n");
    // Make needs the tab before a recipe line. As `check` is the only target, plain `make` picks
    // it: "true" gives "check:\n\ttrue\n".
    put("Makefile", "check:\n\t" + check + "\n");
    git({"init", "-q", "."});
    git({"add", "README", "Makefile"});
    // The review's " M README" depends on this commit: a file that was only staged would be listed
    // as added instead.
    git({"commit", "-q", "-m", "start"});
  }

  CommandResult agent(const std::vector<std::string_view>& words) {
    // The context is built anew on each call, so a setting changed between two calls takes effect
    // in the second.
    return run_agent_command(testing::command_context_with(settings_), words);
  }

  // Matches exact bytes, newlines included, so a piece that begins with "\n" also pins the start
  // of a line.
  bool said(std::string_view piece) const { return err_.text.find(piece) != std::string::npos; }
};

// The model's work: README rewritten and done.txt made, then its answer.
const std::vector<std::string> kWritesAndAnswers = {
    router_tool_calls({{"write", R"({"path":"README","content":"new\n"})"},
                       {"write", R"({"path":"done.txt","content":"ok\n"})"}}),
    router_answer("Both files are written.")};

TEST_F(AgentTaskTest, TaskPassesItsCheckAndShowsTheChange) {
  settings_.set(Setting::ApiKey, std::string(kTaskKey));
  // This check fails until done.txt exists, so a pass shows that the model's write was carried out
  // before make ran.
  repository("test -f done.txt");
  script_router(kWritesAndAnswers);
  EXPECT_TRUE(agent({"make", "done.txt", "and", "update", "README"}));
  EXPECT_TRUE(said("\nBoth files are written.\n")) << err_.text;
  EXPECT_TRUE(said("\n✅ make passes (" + workdir_ + ")\n")) << err_.text;
  EXPECT_TRUE(said("\n── changes under cwd (review the coding) ──\n")) << err_.text;
  EXPECT_TRUE(said(" M README\n?? done.txt\n")) << err_.text;
  EXPECT_TRUE(said("\n-old\n+new\n")) << err_.text;
  const auto bodies = router_bodies();
  // One request is answered with the two tool calls and the next with the final text; a fix round
  // would add a third. The assert also guards the index below.
  ASSERT_EQ(bodies.size(), 2u);
  const Json first = json_parse(bodies[0]).value();
  EXPECT_EQ(first["model"], "vmr-pro");
  // The separate words reach the model as one message, joined by single spaces.
  EXPECT_EQ(first["messages"].back()["content"], "make done.txt and update README");
}

TEST_F(AgentTaskTest, StatusTellsWhetherTheWorkIsDone) {
  struct Case {
    std::string name;
    std::vector<std::string_view> words;
    std::string check;                 // the Makefile's command
    // Its length is also the expected number of requests: three for the failing check, the first
    // attempt plus two fix rounds.
    std::vector<std::string> replies;  // the router's, in order
    bool ok;
    std::vector<std::string> said;
    std::vector<std::string> not_said;
  };
  const std::vector<Case> cases = {
      {"a check that still fails after two fix rounds",
       {"--no-mcp", "fix", "it"},
       "false",
       {router_answer("tried"), router_answer("tried again"), router_answer("tried once more")},
       false,
       {"\n⚠ make failed — feeding errors back to the agent (fix 1/2)\n", "(fix 2/2)",
        "\n❌ make STILL FAILS after 2 fix attempt(s) — NOT done:\n",
        "── changes under cwd (review the coding) ──\n(no changes under cwd)\n"},
       {"✅"}},
      {"--no-verify skips the check but not the review",
       {"--no-verify", "--no-mcp", "write", "them"},
       "false",
       kWritesAndAnswers,
       true,
       {"── changes under cwd (review the coding) ──\n M README\n?? done.txt\n"},
       {"make failed", "✅", "❌"}},
      {"a run that fails at the router",
       {"--no-mcp", "-m", "vmr-lite", "fix", "it"},
       "true",
       {router_error("model vmr-lite is not available")},
       false,
       {"vmr agent (native harness, vmr-lite)\n",
        "vmr agent: native harness failed: model vmr-lite is not available\n", "\n✅ make passes",
        "── changes under cwd (review the coding) ──\n"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.set(Setting::ApiKey, std::string(kTaskKey));
    // Without a fresh history the second case could not commit: it writes the same README and
    // Makefile as the first, which leaves git nothing to commit.
    std::filesystem::remove_all(workdir_ + "/.git");
    // A done.txt left by an earlier case would show up as untracked in the next review. Removing a
    // file that is not there is no error.
    std::filesystem::remove(at("done.txt"));
    repository(c.check);
    // The request count at the end of the loop covers one case, so earlier requests must be gone
    // by then.
    service_.reset();
    script_router(c.replies);
    err_.text.clear();
    const CommandResult result = agent(c.words);
    if (c.ok) {
      EXPECT_TRUE(result);
    } else {
      // A failed check and a failed run give the same error. In the router case make passes, yet
      // the status is still a failure.
      EXPECT_EQ(result, fail(Error::CommandFailed));
    }
    for (const std::string& piece : c.said) EXPECT_TRUE(said(piece)) << piece << "\n" << err_.text;
    for (const std::string& piece : c.not_said) EXPECT_FALSE(said(piece)) << piece;
    EXPECT_EQ(router_bodies().size(), c.replies.size());
  }
}

TEST_F(AgentTaskTest, WithoutAKeyTheSignupComesFirst) {
  repository("true");
  // HOME must be set here, since a std::string cannot be built from a null pointer.
  const std::string folder = std::string(std::getenv("HOME")) + "/.config/velmor";

  // No identity to sign with: no key, no task, status 1.
  EXPECT_EQ(agent({"--no-mcp", "fix", "it"}), fail(Error::FileNotFound));
  EXPECT_TRUE(
      said("vmr agent: no Velmor key yet.\n"
           "vmr agent: cannot open an identity keypair (FileNotFound).\n"))
      << err_.text;

  // The service refuses the signup.
  std::filesystem::create_directories(folder);
  const auto identity = testing::write_keypair_file(workdir_, 9);
  // With an identity at this path the same command gets past FileNotFound and reaches the service,
  // whose refusal is then the error.
  std::filesystem::copy_file(identity.path, folder + "/identity.json");
  service_.script({.method = "POST",
                   .path = "/v1/api-keys",
                   .status = 429,
                   .body = R"({"error":"rate limited"})"});
  err_.text.clear();
  EXPECT_EQ(agent({"--no-mcp", "fix", "it"}), fail(Error::ServerError));
  EXPECT_TRUE(said("refused the signup: rate limited\n")) << err_.text;
  // A refused signup ends the command before the model is asked or a review is printed.
  EXPECT_TRUE(router_bodies().empty());
  EXPECT_FALSE(said("changes under cwd"));

  // The signup succeeds: its key runs the task.
  service_.reset();
  script_router({router_answer("done")});
  err_.text.clear();
  EXPECT_TRUE(agent({"--no-mcp", "fix", "it"}));
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v1/api-keys");
  EXPECT_EQ(requests[1].path, "/v1/chat/completions");
  const std::string issued = testing::read_file(folder + "/api_key");
  EXPECT_TRUE(issued.starts_with("velmor_sk_")) << issued;
  // The saved file holds one character after the key, so the last one is cut off before comparing.
  // The run that obtained the key already uses it.
  EXPECT_EQ(requests[1].headers.at("authorization"),
            "Bearer " + issued.substr(0, issued.size() - 1));
}

TEST_F(AgentTaskTest, UsageText) {
  // Options alone, as in the third entry, leave no task, so they print the usage and succeed like
  // no words at all.
  for (auto words : std::vector<std::vector<std::string_view>>{{}, {"-h"}, {"--no-mcp"}}) {
    err_.text.clear();
    EXPECT_TRUE(agent(words));
    // The size is in bytes: "—" and "…" take three each in UTF-8. Any edit to the usage text has
    // to update this number.
    EXPECT_EQ(err_.text.size(), 1158u);
    EXPECT_TRUE(err_.text.starts_with(
        "vmr agent — run a coding task on the Velmor AI Router\n\n  vmr agent \"the task\"\n"));
    EXPECT_TRUE(
        said("  vmr agent login velmor_sk_…     save a key you already have\n"
             "  vmr agent login -               the same, the key read from standard "
             "input\n"));
    EXPECT_TRUE(
        said("  vmr agent registry …            mirelta AEA registry (see: registry "
             "help)\n\n  vmr agent -k <keypair.json> …   sign the signup with this "
             "keypair\n\n"));
    EXPECT_TRUE(err_.text.ends_with("new wallets get 1000 free credits.\n"));
  }
  // No key is set in this test, so an empty list shows that the usage is printed without
  // attempting a signup.
  EXPECT_TRUE(service_.requests().empty());
}

}  // namespace
}  // namespace vmr::agent
