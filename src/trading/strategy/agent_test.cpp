// The Strategy Agent in process: its help text, the text it reads from words, one-shot output, and
// `--ai` against the product-service stand-in and a scripted curl. Interactive mode reads standard
// input, so tests/cli runs it as a process.
#include "trading/strategy/agent.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/json_util.hpp"
#include "core/sanitize.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/fake_curl_script.hpp"
#include "support/loopback_http.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using testing::ServiceStandIn;

// Runs the subcommand on `words` with `settings`, its standard error captured into `err`.
CommandResult agent(const std::vector<std::string>& words, std::string& err,
                    const Settings& settings = Settings()) {
  const std::vector<std::string_view> views(words.begin(), words.end());
  testing::CapturedStderr captured;
  CommandResult result = strategy_agent(vmr::testing::command_context_with(settings), views);
  err = captured.text;
  return result;
}

TEST(StrategyAgent, UsageText) {
  testing::CapturedStderr err;
  print_strategy_agent_usage();
  EXPECT_EQ(err.text,
            "Strategy Agent — deterministic command parser\n"
            "\n"
            "Commands:\n"
            "  arb                  Flash arbitrage (2 pools)\n"
            "  2hop                 2-hop swap chain\n"
            "  split                50/50 split across 2 pools\n"
            "  compound             Harvest compound (claim→swap→addLiq→stake)\n"
            "  zapin                Single-token LP entry (zap in)\n"
            "  help                 Show this help\n"
            "\n"
            "Usage:\n"
            "  vmr strategy agent arb          # one-shot\n"
            "  vmr strategy agent              # interactive REPL\n");
  EXPECT_EQ(err.text.size(), 468u);
}

TEST(StrategyAgent, TextFromWordsIsCutAt512Bytes) {
  const std::string x511(511, 'x');
  const std::string x600(600, 'x');
  struct Case {
    const char* name;
    std::vector<std::string_view> words;
    std::string text;
  };
  const Case cases[] = {
      {"none", {}, ""},
      {"single blanks between words", {"a", "b c", ""}, "a b c "},
      {"a long word is cut", {x600, "y"}, std::string(512, 'x')},
      {"the blank that reaches 512 bytes, then nothing", {x511, "y", "z"}, x511 + " "},
      {"a word cut at the end",
       {std::string_view(x511).substr(0, 509), "yyy"},
       std::string(509, 'x') + " yy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agent_text(c.words), c.text);
  }
}

TEST(StrategyAgent, OneShotParsedIntentShowsItsBytes) {
  std::string err;
  ASSERT_TRUE(agent({"swap", "SOL", "safely", "with", "price", "protection"}, err));
  EXPECT_TRUE(err.starts_with("Parsed: guarded\n\n")) << err;
  EXPECT_NE(err.find("\nHex: 2040420f0000000000c50000322000ca9a3b000000000100000"
                     "0\n\n\nResult: "),
            std::string::npos)
      << err;
}

TEST(StrategyAgent, OneShotFirstWordFallback) {
  struct Case {
    std::vector<std::string> words;
    bool simulated;  // else the help text
  };
  const Case cases[] = {
      {{"arb"}, true},        {{"flash-arb", "x"}, true}, {{"2hop"}, true},
      {{"split", "1"}, true}, {{"compound"}, true},       {{"zapin"}, true},
      {{"zap"}, false},       {{"ARB"}, false},           {{"nothing", "here"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    std::string err;
    ASSERT_TRUE(agent(c.words, err));
    EXPECT_EQ(err.find("Parsed: "), std::string::npos) << err;
    EXPECT_EQ(err.find("Hex: "), std::string::npos) << err;
    if (c.simulated) {
      EXPECT_NE(err.find("\nResult: "), std::string::npos) << err;
    } else {
      EXPECT_TRUE(err.starts_with("Strategy Agent — deterministic command parser\n")) << err;
      EXPECT_EQ(err.size(), 468u) << err;
    }
  }
}

// ---- --ai ----

class StrategyAgentAi : public ::testing::Test {
 protected:
  ServiceStandIn& service = ServiceStandIn::instance();
  Settings settings = Settings().set(Setting::ServiceUrl, service.url());
};

TEST_F(StrategyAgentAi, ThePromptArrivesAsJson) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string prompt;
  };
  const std::vector<Case> cases = {
      {"plain words", {"--ai", "swap", "SOL", "safely"}, "swap SOL safely"},
      {"--ai anywhere, every time", {"make", "--ai", "money", "--ai"}, "make money"},
      {"quotes and backslashes", {"--ai", "say \"hi\"", "C:\\dir\\"}, "say \"hi\" C:\\dir\\"},
      {"newlines and control bytes",
       {"--ai", "line\nbreak\ttab\r\x01\x1f\x7f"},
       "line\nbreak\ttab\r\x01\x1f\x7f"},
      {"UTF-8", {"--ai", "échange → SOL"}, "échange → SOL"},
      {"cut at 512 bytes", {"--ai", std::string(600, 'p')}, std::string(512, 'p')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.reset();
    service.script({.method = "POST", .path = "/v1/strategy/nl", .body = "compiled"});
    std::string err;
    ASSERT_TRUE(agent(c.words, err, settings));
    // Shown on one line, what the terminal would obey escaped; sent as typed.
    EXPECT_EQ(err, "Sending to Tarsk AI: \"" + escape_control_bytes(c.prompt) + "\"\n\ncompiled\n");
    const auto log = service.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/v1/strategy/nl");
    EXPECT_EQ(log[0].headers.at("content-type"), "application/json");
    auto body = json_parse(log[0].body);
    ASSERT_TRUE(body) << log[0].body;
    ASSERT_TRUE(body->is_object());
    EXPECT_EQ(body->size(), 1u);
    EXPECT_EQ(body->at("prompt"), c.prompt);
  }
}

// The body holds at most 2,048 bytes: 13 of them frame the escaped prompt.
TEST_F(StrategyAgentAi, PromptTooLongSendsNothing) {
  service.script({.method = "POST", .path = "/v1/strategy/nl", .body = "ok", .always = true});
  const std::string ctl339(339, '\x01');  // 6 bytes each once escaped
  std::string err;
  ASSERT_TRUE(agent({"--ai", ctl339 + "a"}, err, settings));  // 2,048 bytes exactly
  EXPECT_EQ(service.requests().size(), 1u);

  auto result = agent({"--ai", ctl339 + "ab"}, err, settings);
  EXPECT_EQ(result, fail(Error::InvalidArgument));
  EXPECT_EQ(
      err, "Sending to Tarsk AI: \"" + escape_control_bytes(ctl339) + "ab\"\n\nPrompt too long.\n");
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(StrategyAgentAi, WhateverTheServiceAnswersIsShownSanitized) {
  struct Case {
    const char* name;
    testing::ScriptedReply reply;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"control bytes replaced, newlines and tabs kept",
       {.method = "POST", .path = "/v1/strategy/nl", .body = "a\x1b[2J\tb\nc\rd\x07"},
       "a?[2J\tb\nc?d?"},
      {"an error page is a reply",
       {.method = "POST",
        .path = "/v1/strategy/nl",
        .status = 500,
        .body = "<h1>down</h1>",
        .content_type = "text/html"},
       "<h1>down</h1>"},
      {"an empty reply", {.method = "POST", .path = "/v1/strategy/nl", .status = 204}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.reset();
    service.script(c.reply);
    std::string err;
    ASSERT_TRUE(agent({"--ai", "x"}, err, settings));
    EXPECT_EQ(err, "Sending to Tarsk AI: \"x\"\n\n" + c.shown + "\n");
  }
}

// A service that does not answer is a network failure, within the time-out setting.
TEST_F(StrategyAgentAi, NoAnswerIsCurlFailed) {
  settings.set(Setting::StrategyAiTimeoutMs, "500");
  struct Case {
    const char* name;
    testing::ScriptedReply reply;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"a stall", {.method = "POST", .path = "/v1/strategy/nl", .stall = true}, service.url()},
      {"a dropped connection",
       {.method = "POST", .path = "/v1/strategy/nl", .drop = true},
       service.url()},
      {"a closed port", {}, "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.reset();
    if (!c.reply.path.empty()) service.script(c.reply);
    settings.set(Setting::ServiceUrl, c.url);
    const auto start = std::chrono::steady_clock::now();
    std::string err;
    EXPECT_EQ(agent({"--ai", "x"}, err, settings), fail(Error::CurlFailed));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    // What did not answer, curl's reason and what to check.
    EXPECT_TRUE(
        err.starts_with("Sending to Tarsk AI: \"x\"\n\nError: no answer from the service at " +
                        c.url + "/v1/strategy/nl (curl: ("))
        << err;
    EXPECT_TRUE(err.ends_with("). Check VELMOR_SERVICE_URL and the network connection.\n")) << err;
  }
}

TEST_F(StrategyAgentAi, AReplyOverTheCapIsRefused) {
  service.script(
      {.method = "POST", .path = "/v1/strategy/nl", .body = std::string(kAgentAiReplyMax, 'r')});
  std::string err;
  EXPECT_EQ(agent({"--ai", "x"}, err, settings), fail(Error::CommandFailed));
  EXPECT_EQ(err, "Sending to Tarsk AI: \"x\"\n\nFailed to call API. Install curl.\n");
}

// The URL (which may carry a key) and the body reach curl on its standard input only.
TEST(StrategyAgentAiCurl, NeitherUrlNorBodyOnTheCommandLine) {
  testing::FakeCurlScript fake;
  fake.script({"printf 'answer\\n200'"});
  testing::ScopedEnv path("PATH", fake.path());
  std::string err;
  ASSERT_TRUE(
      agent({"--ai", "PROMPTWORD"}, err,
            Settings().set(Setting::ServiceUrl, "https://user:SECRETKEY@svc.example/base")));
  EXPECT_EQ(err, "Sending to Tarsk AI: \"PROMPTWORD\"\n\nanswer\n");
  const std::string args = fake.file("args1");
  for (std::string_view secret : {"svc.example", "SECRETKEY", "PROMPTWORD", "/v1/strategy/nl"}) {
    EXPECT_EQ(args.find(secret), std::string::npos) << secret;
  }
  const std::string config = fake.file("stdin1");
  EXPECT_NE(config.find("url = \"https://user:SECRETKEY@svc.example/base/v1/strategy/nl\"\n"),
            std::string::npos)
      << config;
  EXPECT_NE(config.find("data-raw = \"{\\\"prompt\\\":\\\"PROMPTWORD\\\"}\"\n"), std::string::npos)
      << config;
  EXPECT_NE(config.find("max-time = 60.000\n"), std::string::npos) << config;
}

TEST(StrategyAgentAiCurl, CurlThatCannotRun) {
  testing::ScopedEnv path("PATH", testing::make_temp_dir());
  std::string err;
  EXPECT_EQ(agent({"--ai", "x"}, err), fail(Error::CommandFailed));
  EXPECT_EQ(err, "Sending to Tarsk AI: \"x\"\n\nFailed to call API. Install curl.\n");
}

}  // namespace
}  // namespace vmr
