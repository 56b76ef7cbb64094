// The conversation loop against the scripted router of the service stand-in: how a run ends, what
// it prints, what it sends, and how it retries.
#include "agents/agent/router_loop.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "agents/agent/local_tools.hpp"
#include "agents/agent/router_test_fixture.hpp"
#include "support/fake_curl_script.hpp"

namespace vmr::agent {
namespace {

// The tests that check where the key goes search for this exact text: it must follow "Bearer " in
// the request header and appear on curl's standard input, but in none of curl's arguments.
constexpr std::string_view kRouterKey = "velmor_sk_0123456789abcdef";

// The size is pinned to the 3,016 bytes that the header states beside the declaration, so an edit
// of the prompt has to change this number and that comment together.
TEST(AgentSystemPrompt, SaysWhatTheWorkerMustDo) {
  EXPECT_EQ(kAgentSystemPrompt.size(), 3016u);
  // Each phrase is looked up on its own from the start of the prompt, so sections may move freely
  // as long as these words survive.
  for (std::string_view part :
       {"ONE delegated task", "VERIFICATION CONTRACT", "SCOPE", "`make format`", "git reset --hard",
        "What's Next", "WRITING STYLE (anti-slop)", "delve", "myriad", "Not just X, but Y"}) {
    EXPECT_NE(kAgentSystemPrompt.find(part), std::string_view::npos) << part;
  }
}

// The edges of the conversion: 18446744073709551615 must come back exactly, which a detour through
// a double would round up to 2^64, while 1e30 is clamped to that same largest value. A fraction is
// cut rather than rounded, so 2.9 gives 2, and a number inside a string counts as no number.
TEST(JsonNumberToU64, PositiveNumbersOnly) {
  const struct {
    const char* json;
    uint64_t value;
  } cases[] = {
      {"7", 7},
      {"18446744073709551615", 18446744073709551615u},
      {"0", 0},
      {"-3", 0},
      {"2.9", 2},
      {"-0.5", 0},
      {"1e30", 18446744073709551615u},
      {"\"12\"", 0},
      {"null", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The parse result is dereferenced directly, so the text of every row has to be valid JSON.
    EXPECT_EQ(json_number_to_u64(*json_parse(c.json)), c.value);
  }
}

// One row of the table below: what the router replies, and what the run must then return, send,
// print and wait for. Trailing members may be left out of a row and are then empty.
struct LoopCase {
  const char* name;
  std::vector<std::string> replies;  // the router's, in order
  uint8_t exit_flag;
  // Retries count too: a first request and its two retries make 3.
  size_t requests;
  // Each text is searched for after the end of the one before it, so the listing order matters and
  // two neighbours cannot share a newline.
  std::vector<std::string> printed;      // in this order on standard error
  std::vector<std::string> not_printed;  // anywhere
  // In milliseconds, compared as a whole: a row that leaves this out demands that the run never
  // slept.
  std::vector<uint64_t> waits = {};
};

class AgentLoopTest : public AgentRunTest {
 protected:
  // Runs with MCP and full schemas off, so only the local tools are offered, and with no model
  // named, so kAgentDefaultModel is used and shows up as "vmr-pro" in the banner.
  uint8_t run(std::string_view task = "do the thing") {
    return agent_run_default(run_context(), kRouterKey, task, std::nullopt, false, false, false);
  }
};

// Every row is one complete run. Token counts add up over the replies of a run: a tool-call reply
// (100 and 20) followed by an answer (10 and 5) gives 110 prompt and 25 completion tokens. A reply
// without a message still ends with the summary line, though with exit flag 1, and its
// prompt_tokens of 3.7 is counted as 3. A router error for good prints its reason instead of a
// summary.
TEST_F(AgentLoopTest, HowARunEnds) {
  // The backslashes are unescaped twice before tr sees them: this literal holds \\0, the JSON of
  // the call's arguments turns that into \0, and tr reads it as the NUL byte. The command thus
  // prints 70000 letters. That is below kAgentToolResultBudget (262144), so the result is sent in
  // full and is elided only once the router reports an overflow; the row with 300000 bytes exceeds
  // the budget and is elided before the next request.
  const std::string big = "head -c 70000 /dev/zero | tr '\\\\0' a";
  const std::vector<LoopCase> cases = {
      {"an answer at once",
       {router_answer("all done")},
       0,
       1,
       {"vmr agent (native harness, vmr-pro)\n", "\nall done\n",
        "\n[1 iteration(s), 0 tool call(s), 10 prompt + 5 completion tokens]\n"},
       {"⚠"}},
      {"tool calls run and are fed back",
       {router_tool_calls({{"write", R"({"path":"a.txt","content":"hi\n"})"},
                           {"bash", R"({"cmd":"cat a.txt"})"}}),
        router_answer("wrote it")},
       0,
       2,
       {"  [1] write(a.txt)\n", "  [1] bash(cat a.txt)\n", "\nwrote it\n",
        "\n[2 iteration(s), 2 tool call(s), 110 prompt + 25 completion tokens]\n"},
       {"↳"}},
      {"a refused call is noted under its progress line",
       {router_tool_calls({{"bash", R"({"cmd":"rm -rf build"})"}}), router_answer("ok")},
       0,
       2,
       {"  [1] bash(rm -rf build)\n", "      ↳ bash: REFUSED by operator policy.\n"}},
      {"finish length warns before the answer",
       {router_answer("half an ans", "length")},
       0,
       1,
       {"\n⚠ the model hit its output cap mid-answer — the result below is TRUNCATED\n",
        "\nhalf an ans\n"}},
      {"arguments that are not JSON",
       {router_tool_calls({{"read", "not json"}}), router_answer("ok")},
       0,
       2,
       {"  [1] read(?)\n", "      ↳ read: arguments were not valid JSON. Received: not json\n"}},
      {"a long argument is cut at 80 bytes",
       {router_tool_calls({{"grep", R"({"pattern":")" + std::string(90, 'p') + R"("})"}}),
        router_answer("ok")},
       0,
       2,
       {"  [1] grep(" + std::string(80, 'p') + "…)\n"}},
      {"rate limited three times",
       {router_error("Rate limit reached"), router_error("Rate limit reached"),
        router_error("Rate limit reached")},
       1,
       3,
       {"Velmor AI Router error: Rate limit reached\n",
        "\n⏳ rate limited by the router — waiting 20s then retrying (1/2).\n"
        "  If this is the hourly cap rather than the per-minute one, the retry will\n"
        "  fail too and the run will stop with the router's own message.\n",
        "waiting 45s then retrying (2/2).\n",
        "\nvmr agent: the Velmor AI Router call failed: Rate limit reached\n",
        "vmr agent: native harness failed: Rate limit reached\n"},
       {"iteration(s)"},
       {20000, 45000}},
      {"a message that begins with Velmor is printed as it is",
       {router_error("Velmor: out of credits")},
       1,
       1,
       {"\nVelmor: out of credits\n",
        "\nvmr agent: the Velmor AI Router call failed: Velmor: out of credits\n"},
       {"Router error: Velmor"}},
      {"context overflow with a result to elide",
       {router_tool_calls({{"bash", R"({"cmd":")" + big + R"("})"}}),
        router_error("prompt is too long: 300000 tokens"), router_answer("fits now")},
       0,
       3,
       {"\n⚠ context overflow reported by the router — elided 1 tool result(s), retrying.\n"
        "  (the window is not published, so it can only be detected; peak accepted prompt was "
        "100 tokens)\n",
        "\nfits now\n"}},
      {"context overflow with nothing to elide",
       {router_error("This model's maximum context length is 8192 tokens")},
       1,
       1,
       {"elided 0 tool result(s), retrying.\n",
        "the Velmor AI Router call failed: This model's maximum context length is 8192 tokens\n"},
       {"⏳"}},
      {"old results are elided before a request",
       {router_tool_calls({{"bash", R"({"cmd":"head -c 300000 /dev/zero | tr '\\0' a"})"}}),
        router_answer("ok")},
       0,
       2,
       {"  … elided 1 old tool result(s) to stay within the context window\n", "\nok\n"}},
      {"an upstream error is retried",
       {router_error("Upstream inference error: 502"), router_answer("ok")},
       0,
       2,
       {"\n⚠ upstream inference error reported by the router — waiting 20s then retrying "
        "(1/2).\n",
        "\nok\n"},
       {},
       {20000}},
      {"an error without a message",
       {R"({"error":{"code":500}})"},
       1,
       1,
       {"\nvmr agent: the Velmor AI Router call failed: ApiError\n",
        "vmr agent: native harness failed: ApiError\n"},
       {"Router error:"}},
      {"a reply that is not JSON",
       {"<html>bad gateway</html>"},
       1,
       1,
       {"\nvmr agent: the Velmor AI Router call failed: BadResponseShape\n",
        "vmr agent: native harness failed: BadResponseShape\n"}},
      {"a reply without choices",
       {R"({"choices":[]})"},
       1,
       1,
       {"native harness failed: BadResponseShape\n"}},
      {"a reply without a message",
       {R"({"choices":[{"finish_reason":"stop"}],"usage":{"prompt_tokens":3.7}})"},
       1,
       1,
       {"\n[1 iteration(s), 0 tool call(s), 3 prompt + 0 completion tokens]\n"}},
      {"reasoning is shown cut at 200 bytes",
       {R"({"choices":[{"message":{"content":"ok","reasoning":")" + std::string(210, 'r') +
        R"("}}]})"},
       0,
       1,
       {"  [1] (" + std::string(200, 'r') + ")\n"}},
      {"reasoning stays on its line",
       {R"({"choices":[{"message":{"content":"ok","reasoning":"a\n  [2] b\u2028c"}}]})"},
       0,
       1,
       {"  [1] (a?  [2] b?c)\n"}},
      {"terminal controls from the model are defused",
       {router_answer("done\x1b]0;pwned\x07")},
       0,
       1,
       {"\ndone?]0;pwned?\n"},
       {"\x1b"}},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is set up once for the whole table and the service is a single shared instance,
    // so requests, captured text and waits would otherwise carry over into the next row. The
    // working directory is not emptied: a file written by one row is still there for the later
    // ones.
    service_.reset();
    err_.text.clear();
    waits_.clear();
    script_router(c.replies);
    EXPECT_EQ(run(), c.exit_flag);
    EXPECT_EQ(router_bodies().size(), c.requests);
    size_t from = 0;
    for (const std::string& p : c.printed) {
      // Searching from the end of the last match checks order as well as presence. For "\nall
      // done\n" followed by "\n[1 iteration(s)", both newlines must exist, so the blank line
      // between them is checked too.
      const size_t at = err_.text.find(p, from);
      EXPECT_NE(at, std::string::npos) << "missing or out of order: " << p << "\nin:\n"
                                       << err_.text;
      // After a miss the position stays put, so one missing text does not make the later ones fail
      // with it.
      if (at != std::string::npos) from = at + p.size();
    }
    // These are searched for in the whole output, regardless of where the expected texts were
    // found.
    for (const std::string& p : c.not_printed) {
      EXPECT_EQ(err_.text.find(p), std::string::npos) << p;
    }
    EXPECT_EQ(waits_, c.waits);
  }
}

// Tool results go back to the model in order, each answering its call; an elided result is
// sent as the marker.
TEST_F(AgentLoopTest, ToolResultsAreSentBack) {
  // The second call reads the file that the first one writes, so it succeeds only if the calls run
  // in the order the model gave them.
  script_router({router_tool_calls({{"write", R"({"path":"a.txt","content":"hi\n"})"},
                                    {"bash", R"({"cmd":"cat a.txt"})"}}),
                 router_answer("done")});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(testing::read_file(at("a.txt")), "hi\n");
  const auto bodies = router_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  const Json second = Json::parse(bodies[1]);
  const Json& messages = second["messages"];
  // The system prompt, the task, the assistant's message with both calls, then one tool message
  // per call.
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[2]["role"], "assistant");
  // The scripted reply has an empty string as content; beside tool calls it goes back as null.
  EXPECT_TRUE(messages[2]["content"].is_null());
  // The arguments stay a JSON string, as the model sent them, rather than becoming an object.
  EXPECT_EQ(messages[2]["tool_calls"][1]["function"]["arguments"], R"({"cmd":"cat a.txt"})");
  EXPECT_EQ(messages[3]["role"], "tool");
  // The ids come from router_tool_calls, which numbers the calls from "c1"; they tie each result
  // to its call.
  EXPECT_EQ(messages[3]["tool_call_id"], "c1");
  EXPECT_EQ(messages[4]["tool_call_id"], "c2");
  EXPECT_NE(messages[4]["content"].get<std::string>().find("exit 0\n--- stdout ---\nhi\n"),
            std::string::npos);
}

// Text goes to the model as valid UTF-8 whatever the tools read: a byte that is not UTF-8 in a
// file name, a file's contents, a command's output or the task reaches the router as U+FFFD, in a
// body that is valid JSON text.
TEST_F(AgentLoopTest, TextToTheModelIsValidUtf8) {
  put("caf\xE9.txt", "x");         // a Latin-1 file name
  put("notes.txt", "na\xEFve\n");  // Latin-1 contents
  // After JSON unescaping, the shell's printf gets 'a\377b' and writes the octal escape as the
  // single byte 0xFF, which no valid UTF-8 text contains.
  script_router({router_tool_calls({{"list", "{}"},
                                    {"read", R"({"path":"notes.txt"})"},
                                    {"grep", R"({"pattern":"x"})"},
                                    {"bash", R"({"cmd":"printf 'a\\377b'"})"}}),
                 router_answer("done")});
  // 0xC3 opens a two-byte sequence that never gets its second byte, so the task ends in the middle
  // of a character.
  ASSERT_EQ(run("t\xC3"), 0);
  const auto requests = service_.requests(kServiceChatCompletionsPath);
  ASSERT_EQ(requests.size(), 2u);
  // Looks at the bodies as they arrived, before any parsing; the first request already carries the
  // broken task.
  for (const auto& request : requests) EXPECT_TRUE(request.utf8);
  Json second;
  ASSERT_NO_THROW(second = Json::parse(requests[1].body)) << requests[1].body;
  const Json& messages = second["messages"];
  // Three messages come before the results, so the four calls are answered at indexes 3 to 6, in
  // call order, which the rows below rely on.
  ASSERT_EQ(messages.size(), 7u);
  const struct {
    size_t message;
    const char* what;
    const char* text;
  } rows[] = {
      {1, "the task", "t\uFFFD"},
      {3, "a file name in a listing", "caf\uFFFD.txt\n"},
      {4, "a file's contents", "1\tna\uFFFDve\n"},
      {5, "a file name in a search", "caf\uFFFD.txt:1: x\n"},
      {6, "a command's output", "a\uFFFDb"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string content = messages[row.message]["content"].get<std::string>();
    EXPECT_NE(content.find(row.text), std::string::npos) << content;
  }
}

// Follows one tool result, at message index 3, through three requests: the second body carries it
// in full and is refused, the third carries the marker in its place.
TEST_F(AgentLoopTest, OverflowRetrySendsTheMarker) {
  script_router({router_tool_calls({{"bash", R"({"cmd":"head -c 70000 /dev/zero | tr '\\0' a"})"}}),
                 router_error("context_length_exceeded"), router_answer("ok")});
  ASSERT_EQ(run(), 0);
  const auto bodies = router_bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_GT(Json::parse(bodies[1])["messages"][3]["content"].get<std::string>().size(), 70000u);
  EXPECT_EQ(Json::parse(bodies[2])["messages"][3]["content"], kElidedToolResult);
}

// The first request: the system prompt and the task, the local tools, the key as a bearer header
// and the home page as the referer.
TEST_F(AgentLoopTest, TheFirstRequestExactly) {
  // Has to come before run_context(), which builds the run's Context from settings_.
  settings_.set(Setting::HomePageUrl, "https://home.example");
  script_router({router_answer("ok")});
  // The quotes, newline and tab in the task must be escaped in the JSON body, and naming "m-1"
  // shows that a given model replaces the default.
  ASSERT_EQ(
      agent_run_default(run_context(), kRouterKey, "fix \"it\"\n\ttab", "m-1", false, false, false),
      0);
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The expected body is built with the same conversation functions, so the comparison, byte for
  // byte, pins what the loop feeds them: the message order, the model and the tool list.
  AgentConversation conversation;
  agent_messages_append(conversation, AgentRole::System, kAgentSystemPrompt);
  agent_messages_append_user(conversation, "fix \"it\"\n\ttab");
  EXPECT_EQ(requests[0].body, agent_request_body("m-1", conversation, kLocalToolSchemas));
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer " + std::string(kRouterKey));
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(requests[0].headers.at("http-referer"), "https://home.example");
}

// With MCP on, the model is offered the meta-tool and its calls reach the remote server.
TEST_F(AgentLoopTest, TheMetaToolCallsTheRemoteTool) {
  // The second call names no tool, so it is answered with a usage text as its result and the run
  // goes on.
  script_router(
      {router_tool_calls({{"velmor", R"({"tool":"pool_quote","args":{"pool":"P1","amount":5}})"},
                          {"velmor", R"({"args":{}})"}}),
       router_answer("quoted")});
  ASSERT_EQ(agent_run_default(run_context(), kRouterKey, "quote", std::nullopt, true, false, false),
            0);
  const auto bodies = router_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  const Json first = Json::parse(bodies[0]);
  // The meta-tool stands after the local tools in the list.
  EXPECT_EQ(first["tools"].back()["function"]["name"], "velmor");
  const Json second = Json::parse(bodies[1]);
  const Json& messages = second["messages"];
  EXPECT_EQ(messages[3]["content"], "quote P1 5");
  EXPECT_EQ(messages[4]["content"], R"(velmor: need {"tool":"<name>","args":{…}})");
  // The progress line shows no argument for the meta-tool; the note under it says which remote
  // tool was called.
  EXPECT_NE(err_.text.find("  [1] velmor()\n      ↳ pool_quote\n"), std::string::npos) << err_.text;
}

// In full-schema mode the remote tools are offered by name, and a call by that name runs remotely.
TEST_F(AgentLoopTest, FullSchemasCallRemoteToolsByName) {
  // The remote tool is called directly, with its own arguments at the top level instead of wrapped
  // in "tool" and "args".
  script_router({router_tool_calls({{"pool_quote", R"({"pool":"P2","amount":7})"}}),
                 router_answer("quoted")});
  ASSERT_EQ(agent_run_default(run_context(), kRouterKey, "quote", std::nullopt, true, true, false),
            0);
  const auto bodies = router_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  const Json first = Json::parse(bodies[0]);
  EXPECT_EQ(first["tools"].size(), 12u);  // the seven local tools and the server's five
  const Json second = Json::parse(bodies[1]);
  EXPECT_EQ(second["messages"][3]["content"], "quote P2 7");
  EXPECT_NE(err_.text.find("  + 5 Velmor MCP tools (full schemas)\n"), std::string::npos)
      << err_.text;
}

TEST_F(AgentLoopTest, TheDeadlineStopsTheRun) {
  // The clock jumps past the deadline once the first tool call has run.
  const int64_t start = now_ms();
  const std::string marker = at("marker");
  // The clock reads the start time until the marker file exists, then 901000 ms later, just past
  // the default deadline of 900 s. Tying the jump to the file makes the test independent of how
  // often the clock is read.
  seams_.clock = [start, marker] { return start + (std::filesystem::exists(marker) ? 901000 : 0); };
  script_router({router_tool_calls({{"bash", R"({"cmd":"touch marker"})"}}), router_answer("x")});
  EXPECT_EQ(run(), 1);
  // The deadline is noticed before a second request goes out, so the scripted "x" is never asked
  // for.
  EXPECT_EQ(router_bodies().size(), 1u);
  EXPECT_NE(err_.text.find("\n⚠ agent hit its 900s deadline after 1 iteration(s), 1 tool call(s). "
                           "Stopping.\n  Raise it with VMR_AGENT_TIMEOUT_SECS if the task "
                           "genuinely needs longer.\n\n[1 iteration(s), 1 tool call(s), 100 "
                           "prompt + 20 completion tokens]\n"),
            std::string::npos)
      << err_.text;
}

TEST_F(AgentLoopTest, FortyIterationsAndNoMore) {
  // This one reply answers every request, so the model never stops calling tools and only the
  // iteration limit can end the run.
  service_.script({.method = "POST",
                   .path = std::string(kServiceChatCompletionsPath),
                   .body = router_tool_calls({{"list", "{}"}}),
                   .always = true});
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(router_bodies().size(), 40u);
  EXPECT_NE(err_.text.find("  [40] list()\n"), std::string::npos);
  // The peak is the largest single prompt, 100, while the summary adds up all forty: 40 × 100 =
  // 4000 prompt and 40 × 20 = 800 completion tokens.
  EXPECT_NE(err_.text.find("\n⚠ agent did not converge in 40 iterations (40 tool calls). "
                           "Stopping.\n  peak accepted prompt: 100 tokens\n\n[40 iteration(s), "
                           "40 tool call(s), 4000 prompt + 800 completion tokens]\n"),
            std::string::npos)
      << err_.text;
}

// A body longer than a curl configuration line takes arrives whole, through a private temporary
// file that is gone after the call.
TEST_F(AgentLoopTest, ALongBodyArrivesWhole) {
  // Temporary files are directed into a new, empty directory, so anything the call leaves behind
  // can be seen at the end.
  const std::string tmp = testing::make_temp_dir();
  testing::ScopedEnv tmpdir("TMPDIR", tmp);
  const std::string task(210 * 1024, 't');
  script_router({router_answer("ok")});
  ASSERT_EQ(run(task), 0);
  const auto bodies = router_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  // The body wraps the task in the system prompt and the tool list, so it must be longer than the
  // task's 215040 bytes.
  EXPECT_GT(bodies[0].size(), 210u * 1024);
  EXPECT_EQ(Json::parse(bodies[0])["messages"][1]["content"], task);
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// The key reaches curl on its standard input, never on its command line.
TEST_F(AgentLoopTest, TheKeyIsInNoArgumentList) {
  testing::FakeCurlScript fake;
  // Prints the reply body and then the status 200 on a line of its own, the form in which the
  // transport takes curl's output.
  fake.script({R"(printf '%s\n200' '{"choices":[{"message":{"content":"ok"}}]}')"});
  // Starts as failure, so only a run that really converged can bring it to 0.
  uint8_t flag = 1;
  {
    // PATH points at the scripted curl only inside this block and is restored before the recorded
    // files are examined.
    testing::ScopedEnv path("PATH", fake.path());
    flag = run();
  }
  EXPECT_EQ(flag, 0);
  // The files numbered 1 belong to the first curl call, the only one that this run makes.
  EXPECT_EQ(fake.file("args1").find(kRouterKey), std::string::npos);
  EXPECT_NE(fake.file("stdin1").find("header = \"Authorization: Bearer " + std::string(kRouterKey)),
            std::string::npos);
}

// A key that cannot form the header fails the call before anything runs.
TEST_F(AgentLoopTest, AKeyTooLongForTheHeader) {
  const std::string key(600, 'k');
  EXPECT_EQ(agent_run_default(run_context(), key, "t", std::nullopt, false, false, false), 1);
  // The run fails before contacting the router, and with no router message to show, the printed
  // reason is the error's name.
  EXPECT_TRUE(router_bodies().empty());
  EXPECT_NE(err_.text.find("the Velmor AI Router call failed: CurlSpawnFailed\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vmr::agent
