// `vmr agent` as a process: the words of the command (usage, options around the task words, the
// account and transcript words, the registry) and the exit status each ends with, against the
// product-service stand-in as the router.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/json_util.hpp"
#include "support/cli_case.hpp"
#include "support/fake_curl_script.hpp"
#include "support/keypair_files.hpp"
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

// The router's answer to every chat request until the next reset.
void answer_every_chat(ServiceStandIn& service) {
  service.script(
      {.method = "POST",
       .path = "/v1/chat/completions",
       .body = Json{{"choices",
                     {{{"finish_reason", "stop"},
                       {"message", {{"role", "assistant"}, {"content", "the answer"}}}}}}}
                   .dump(),
       .always = true});
}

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
  // No key saved there either.
  const std::map<std::string, std::string> fresh = {{"VELMOR_SERVICE_URL", service.url()},
                                                    {"XDG_CONFIG_HOME", make_temp_dir()}};
  const std::string usage_end = "new wallets get 1000 free credits.\n";
  const std::string login_usage =
      "usage: vmr agent login                       create an account (signs with a local "
      "keypair)\n"
      "       vmr agent login velmor_sk_<key>       save a key you already have\n"
      "       vmr agent login -                     the same, the key read from standard input\n";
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
      {{{"agent", "login", "sk-other"}, keyless, 1, {login_usage, "error: InvalidArgument\n"}}},
      {{{"agent", "login"}, fresh, 1, {no_identity + "error: FileNotFound\n"}}},
      {{{"agent", "login", "--new"}, fresh, 1, {no_identity + "error: FileNotFound\n"}}},
      {{{"agent", "--last"},
        {},
        0,
        {"vmr agent: no transcripts yet (~/.local/share/vmr/agent/).\n"}}},
      {{{"agent", "transcript"}, {}, 0, {"vmr agent: no transcripts yet"}}},
      {{{"agent", "whoami"}, keyed, 0, {}}},
      // No key and no identity to sign up with: the task was not done.
      {{{"agent", "fix", "it"},
        fresh,
        1,
        {"vmr agent: no Velmor key yet.\n" + no_identity + "error: FileNotFound\n"},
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
    answer_every_chat(service);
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

// A key saved by `login` (as a word, with a warning, or read from standard input) is the key of
// the next task, and it reaches curl on its standard input, never on an argument list.
TEST_F(AgentCli, LoginThenATaskUsesTheSavedKey) {
  ServiceStandIn& service = ServiceStandIn::instance();
  const std::string key = "velmor_sk_saved0123456789abcdef";
  struct LoginRow {
    std::string name;
    std::vector<std::string> login;
    std::optional<std::string> input;
    bool warned;
  };
  const std::vector<LoginRow> rows = {
      {"the key as a word", {"agent", "login", key}, std::nullopt, true},
      {"the key from standard input", {"agent", "login", "-"}, key + "\n", false},
      {"options before the word", {"agent", "--no-mcp", "-k", "x.json", "login", "-"}, key, false},
  };
  for (const LoginRow& row : rows) {
    SCOPED_TRACE(row.name);
    service.reset();
    answer_every_chat(service);
    FakeCurlScript curl;
    // Each run of curl is recorded, then done by the real one.
    curl.script(std::vector<std::string>(8, R"(exec /usr/bin/curl "$@" < "$dir/stdin$n")"));
    const std::map<std::string, std::string> env = {{"VELMOR_SERVICE_URL", service.url()},
                                                    {"XDG_CONFIG_HOME", make_temp_dir()},
                                                    {"PATH", curl.path()},
                                                    {"FAKE_CURL_DIR", curl.dir()}};
    const VmrRun login = run_vmr(row.login, env, row.input);
    EXPECT_EQ(login.exit_code, 0) << login.err;
    EXPECT_EQ(login.err.find(key), std::string::npos) << login.err;
    EXPECT_EQ(login.err.find("Warning: a key on the command line can be read by every user of "
                             "this machine (process list); use `vmr agent login -` and type or "
                             "pipe the key instead.\n") != std::string::npos,
              row.warned)
        << login.err;

    const VmrRun task = run_vmr({"agent", "--no-mcp", "fix", "it"}, env);
    EXPECT_EQ(task.exit_code, 0) << task.err;
    EXPECT_EQ(task.err.find("no Velmor key yet"), std::string::npos) << task.err;
    EXPECT_TRUE(service.requests("/v1/api-keys").empty());
    const auto chats = service.requests("/v1/chat/completions");
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].headers.at("authorization"), "Bearer " + key);
    const int runs = std::stoi("0" + curl.file("count"));
    ASSERT_GE(runs, 1);
    std::string inputs;
    for (int n = 1; n <= runs; ++n) {
      EXPECT_EQ(curl.file("args" + std::to_string(n)).find(key), std::string::npos) << n;
      inputs += curl.file("stdin" + std::to_string(n));
    }
    EXPECT_NE(inputs.find(key), std::string::npos);
  }
}

// `login` saves only a key that the key file gives back whole: a longer one, or one with a control
// byte, is refused and the saved key stays; a login that replaces a saved key says so.
TEST_F(AgentCli, LoginRefusesAKeyItCannotKeepWhole) {
  const std::string before = "velmor_sk_before0123456789";
  const std::string longest = "velmor_sk_" + std::string(246, 'k');
  const std::string too_long = "velmor_sk_" + std::string(1500, 'k');
  const std::string too_long_line =
      "vmr agent: the key is longer than 256 bytes, so it cannot be a "
      "key; nothing was saved.\nerror: InvalidArgument\n";
  const std::string control_line =
      "vmr agent: the key holds a control byte; nothing was saved.\nerror: InvalidArgument\n";
  const std::string replaced_line = "vmr agent: replaced the saved key.\n";
  const std::string unkeepable_line =
      "vmr agent: the key holds a space or a character that is not printable ASCII; nothing was "
      "saved.\nerror: InvalidArgument\n";
  struct LoginRow {
    std::string name;
    std::vector<std::string> args;
    std::optional<std::string> input;
    bool saved_before;  // a key is saved when the login runs
    int exit_code;
    std::string err;    // the end of standard error
    std::string saved;  // the key file afterwards
  };
  const std::vector<LoginRow> rows = {
      {"1,510 bytes as a word",
       {"agent", "login", too_long},
       std::nullopt,
       true,
       1,
       too_long_line,
       before + "\n"},
      {"1,510 bytes on standard input",
       {"agent", "login", "-"},
       too_long + "\n",
       true,
       1,
       too_long_line,
       before + "\n"},
      {"a NUL byte on standard input",
       {"agent", "login", "-"},
       std::string("velmor_sk_ab\0cd\n", 16),
       true,
       1,
       control_line,
       before + "\n"},
      {"an escape as a word",
       {"agent", "login", "velmor_sk_ab\x1b[2Jcd"},
       std::nullopt,
       true,
       1,
       control_line,
       before + "\n"},
      {"a tab on standard input",
       {"agent", "login", "-"},
       "velmor_sk_ab\tcd\n",
       false,
       1,
       control_line,
       ""},
      {"256 bytes replace the saved key",
       {"agent", "login", "-"},
       longest + "\n",
       true,
       0,
       replaced_line,
       longest + "\n"},
      {"two keys on standard input",
       {"agent", "login", "-"},
       "velmor_sk_a\nvelmor_sk_b\n",
       true,
       1,
       "vmr agent: standard input holds more than one line; give one key; nothing was saved.\n"
       "error: InvalidArgument\n",
       before + "\n"},
      {"a key and blank lines after it",
       {"agent", "login", "-"},
       "velmor_sk_blank\r\n\n  \t\n",
       false,
       0,
       "",
       "velmor_sk_blank\n"},
      // Printable ASCII without spaces only; the spaces around a pasted key are dropped.
      {"a space inside on standard input",
       {"agent", "login", "-"},
       "velmor_sk_ab cd\n",
       true,
       1,
       unkeepable_line,
       before + "\n"},
      {"a space inside as a word",
       {"agent", "login", "velmor_sk_ab cd"},
       std::nullopt,
       false,
       1,
       unkeepable_line,
       ""},
      {"a byte 0xFF on standard input",
       {"agent", "login", "-"},
       "velmor_sk_ab\xff"
       "cd\n",
       true,
       1,
       unkeepable_line,
       before + "\n"},
      {"U+202E on standard input",
       {"agent", "login", "-"},
       "velmor_sk_ab\u202e"
       "cd\n",
       true,
       1,
       unkeepable_line,
       before + "\n"},
      {"U+202E as a word",
       {"agent", "login",
        "velmor_sk_ab\u202e"
        "cd"},
       std::nullopt,
       false,
       1,
       unkeepable_line,
       ""},
      {"spaces around the key",
       {"agent", "login", "-"},
       "  velmor_sk_spaced  \n",
       false,
       0,
       "",
       "velmor_sk_spaced\n"},
      {"the saved key again", {"agent", "login", "-"}, before + "\n", true, 0, "", before + "\n"},
      {"a first key", {"agent", "login", "-"}, before + "\n", false, 0, "", before + "\n"},
  };
  for (const LoginRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string config = make_temp_dir();
    if (row.saved_before) {
      ASSERT_EQ(::mkdir((config + "/velmor").c_str(), 0700), 0);
      std::ofstream(config + "/velmor/api_key") << before << "\n";
    }
    const VmrRun run = run_vmr(row.args, {{"XDG_CONFIG_HOME", config}}, row.input);
    EXPECT_EQ(run.exit_code, row.exit_code) << run.err;
    EXPECT_TRUE(run.err.ends_with(row.err)) << run.err;
    EXPECT_EQ(run.err.find(replaced_line) != std::string::npos, row.err == replaced_line);
    EXPECT_EQ(read_file(config + "/velmor/api_key"), row.saved);
  }
}

// `login`, `whoami`, `registry` and the transcript words among the global flags and the agent's
// own options, on either side of the word; an option's value is never taken for the word.
TEST_F(AgentCli, WordsAmongOptionsInAnyOrder) {
  ServiceStandIn& service = ServiceStandIn::instance();
  const std::string identity = write_keypair_file(make_temp_dir(), 9).path;
  struct OrderRow {
    std::vector<std::string> args;
    bool keyed;  // VELMOR_KEY given
    int exit_code;
    std::string said;                 // a fragment of standard error
    size_t signups;                   // requests to sign up
    std::optional<std::string> task;  // the task the router receives
    std::string model = "vmr-pro";
  };
  const std::string transcripts = "vmr agent: no transcripts yet (~/.local/share/vmr/agent/).\n";
  const std::vector<OrderRow> rows = {
      {{"agent", "-k", identity, "login"}, false, 0, "creating an Velmor account", 1},
      {{"agent", "login", "-k", identity}, false, 0, "creating an Velmor account", 1},
      {{"agent", "--no-mcp", "login", "--new", "--keypair", identity},
       false,
       0,
       "creating an Velmor account",
       1},
      {{"-n", "devnet", "agent", "login", "-k", identity}, false, 0, "creating an Velmor", 1},
      {{"agent", "-k", "missing.json", "login"}, false, 1, "error: FileNotFound\n", 0},
      {{"agent", "-m", "vmr-lite", "whoami"}, true, 0, "", 0},
      {{"--verbose", "agent", "whoami", "-k", identity}, false, 0, "", 0},
      {{"agent", "--no-verify", "--last"}, false, 0, transcripts, 0},
      {{"agent", "transcript", "-m", "x"}, false, 0, transcripts, 0},
      {{"agent", "-k", identity, "registry"}, false, 0, "vmr agent registry — use the mirelta", 0},
      {{"agent", "login", "-h"}, false, 0, std::string(kTitle), 0},
      {{"agent", "-h", "registry", "list"}, false, 0, std::string(kTitle), 0},
      // The option's value is not the word: a task named "fix" on the model "login".
      {{"agent", "-m", "login", "fix"}, true, 0, "native harness, login", 0, "fix", "login"},
  };
  for (const OrderRow& row : rows) {
    SCOPED_TRACE(args_trace(row.args));
    service.reset();
    answer_every_chat(service);
    const std::string config = make_temp_dir();
    std::map<std::string, std::string> env = {{"VELMOR_SERVICE_URL", service.url()},
                                              {"XDG_CONFIG_HOME", config}};
    if (row.keyed) env["VELMOR_KEY"] = std::string(kAgentKey);
    const VmrRun run = run_vmr(row.args, env);
    EXPECT_EQ(run.exit_code, row.exit_code) << run.err;
    if (row.said.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
    }
    EXPECT_EQ(service.requests("/v1/api-keys").size(), row.signups);
    if (row.signups > 0) {
      EXPECT_TRUE(read_file(config + "/velmor/api_key").starts_with("velmor_sk_"));
    }
    const auto chats = service.requests("/v1/chat/completions");
    if (!row.task) {
      EXPECT_TRUE(chats.empty());
      continue;
    }
    ASSERT_EQ(chats.size(), 1u);
    const Json request = json_parse(chats[0].body).value();
    EXPECT_EQ(request["model"], row.model);
    EXPECT_EQ(request["messages"].back()["content"], *row.task);
  }
}

}  // namespace
}  // namespace vmr::testing
