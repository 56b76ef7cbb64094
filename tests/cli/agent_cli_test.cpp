// `vmr agent` as a process: the words of the command (usage, options around the task words, the
// account and transcript words, the registry) and the exit status each ends with, against the
// product-service stand-in as the router.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json_util.hpp"
#include "support/cli_case.hpp"
#include "support/service_stand_in.hpp"
#include "support/test_files.hpp"

namespace vmr::testing {
namespace {

constexpr std::string_view kTitle = "vmr agent — run a coding task on the Velmor AI Router\n";
constexpr std::string_view kAgentKey = "velmor_sk_cli0123456789abcdef";

// The process runs its tasks in an empty folder outside any project, so no check is found there.
class AgentCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(::chdir(make_temp_dir().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(old_cwd_), 0); }

 private:
  char old_cwd_[4096] = {};
};

struct AgentRow {
  CliCase cli;
  std::optional<std::string> task;  // the task the router must receive
  std::string model = "vmr-pro";
};

TEST_F(AgentCli, Words) {
  ServiceStandIn& service = ServiceStandIn::instance();
  const std::string config = make_temp_dir();
  const std::map<std::string, std::string> keyed = {{"VELMOR_KEY", std::string(kAgentKey)},
                                                    {"VELMOR_SERVICE_URL", service.url()}};
  const std::map<std::string, std::string> keyless = {{"VELMOR_SERVICE_URL", service.url()},
                                                      {"XDG_CONFIG_HOME", config}};
  const std::string usage_end = "new wallets get 1000 free credits.\n";
  const std::string login_usage =
      "usage: vmr agent login                       create an account (signs with a local "
      "keypair)\n"
      "       vmr agent login velmor_sk_<key>       save a key you already have\n";
  const std::string no_identity = "vmr agent: cannot open an identity keypair (FileNotFound).\n";
  const std::vector<AgentRow> rows = {
      {{{"agent"}, {}, 0, {std::string(kTitle), usage_end}, {"native harness"}}},
      {{{"agent", "--no-mcp"}, keyed, 0, {std::string(kTitle), usage_end}, {"native harness"}}},
      {{{"agent", "fix", "it", "-h"}, keyed, 0, {std::string(kTitle)}, {"native harness"}}},
      // The dangling option is ignored; an unknown option is a task word.
      {{{"agent", "fix", "the", "tests", "-m"},
        keyed,
        0,
        {"vmr agent (native harness, vmr-pro)\n"}},
       "fix the tests"},
      {{{"agent", "--foo", "bar"}, keyed, 0, {"\nthe answer\n"}}, "--foo bar"},
      {{{"agent", "-m", "vmr-lite", "--no-verify", "one", "-k"},
        keyed,
        0,
        {"vmr agent (native harness, vmr-lite)\n", "changes under cwd"}},
       "one",
       "vmr-lite"},
      {{{"agent", "login", "velmor_sk_saved"}, keyless, 0, {}, {"usage"}}},
      {{{"agent", "login", "sk-other"}, keyless, 0, {login_usage}}},
      {{{"agent", "login"}, keyless, 0, {no_identity}, {"error:"}}},
      {{{"agent", "login", "--new"}, keyless, 0, {no_identity}, {"error:"}}},
      {{{"agent", "--last"},
        {},
        0,
        {"vmr agent: no transcripts yet (~/.local/share/vmr/agent/).\n"}}},
      {{{"agent", "transcript"}, {}, 0, {"vmr agent: no transcripts yet"}}},
      {{{"agent", "whoami"}, keyed, 0, {}}},
      // No key and no identity to sign up with: the task was not done.
      {{{"agent", "fix", "it"},
        keyless,
        1,
        {"vmr agent: no Velmor key yet.\n" + no_identity + "error: CommandFailed\n"},
        {"native harness"}}},
      {{{"agent", "registry"},
        {},
        0,
        {"vmr agent registry — use the mirelta AEA agent registry\n"}}},
      {{{"agent", "registry", "daily"},
        {{"VELMOR_MIRELTA_URL", "http://127.0.0.1:1"}},
        2,
        {"vmr agent registry: could not reach http://127.0.0.1:1/api/aea/registry (CurlFailed)\n"
         "error: CurlFailed\n"}}},
  };
  for (const AgentRow& row : rows) {
    SCOPED_TRACE(args_trace(row.cli.args));
    service.reset();
    service.script(
        {.method = "POST",
         .path = "/v1/chat/completions",
         .body = Json{{"choices",
                       {{{"finish_reason", "stop"},
                         {"message", {{"role", "assistant"}, {"content", "the answer"}}}}}}}
                     .dump(),
         .always = true});
    const VmrRun run = expect_cli_case(row.cli);
    std::vector<std::string> bodies;
    for (const auto& r : service.requests()) {
      if (r.path == "/v1/chat/completions") bodies.push_back(r.body);
    }
    if (!row.task) {
      EXPECT_TRUE(bodies.empty());
      continue;
    }
    ASSERT_EQ(bodies.size(), 1u);
    const Json request = json_parse(bodies[0]).value();
    EXPECT_EQ(request["model"], row.model);
    EXPECT_EQ(request["messages"].back()["content"], *row.task);
  }
  // `whoami` says nothing; the key given to `login` is saved.
  EXPECT_EQ(run_vmr({"agent", "whoami"}).err, "");
  EXPECT_EQ(read_file(config + "/velmor/api_key"), "velmor_sk_saved\n");
}

}  // namespace
}  // namespace vmr::testing
