/*
 * Runs the model road against a scripted local HTTP service through a curl child process, and
 * checks its text helpers directly. Most fixture tests queue a stream script, ask, and then
 * compare the chat log with the requests the service recorded. The script has to be queued before
 * its ask, because an ask returns only once its answer has ended. One application state is shared
 * by the road and the test, so the fixture reads and changes its chat log and stream under the
 * state's lock. One test puts a recording script in curl's place on PATH to look at its arguments
 * and input.
 */
#include "tui/advisor/llm_chat.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_curl_script.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_process.hpp"
#include "tui/advisor/chat_engine.hpp"
#include "tui/advisor/tools.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

// A chat-log line as the tests compare it.
struct LlmLogLine {
  ChatRole role;
  std::string text;
  // 0 for a whole message or the first chunk of a long one, 1 for each later chunk; it marks a
  // continuation and does not number the chunks.
  uint8_t continuation = 0;
  bool operator==(const LlmLogLine&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. The cast of the
// continuation is needed because a uint8_t would be streamed as a character.
void PrintTo(const LlmLogLine& l, std::ostream* os) {
  *os << "{" << static_cast<int>(l.role) << ", \"" << l.text << "\", "
      << static_cast<int>(l.continuation) << "}";
}

// Lets expected bodies embed long generated texts through the same escaper the road offers; the
// escaper's own output is pinned byte by byte in ThinkStrippingAndToolResultMessages.
std::string llm_escaped(std::string_view text) {
  std::string out;
  json_escape_append(out, text);
  return out;
}

// The model road against the service stand-in, through the real curl.
class LlmChatRoad : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so service_ is bound before settings_ asks it
  // for its address. The temporary XDG_CONFIG_HOME keeps whatever is read or written below it away
  // from the user's own configuration.
  LlmChatRoad()
      : service_(testing::ServiceStandIn::instance()),
        settings_(Settings()
                      .set(Setting::ServiceUrl, service_.url())
                      .set(Setting::HomePageUrl, "https://home.example")),
        xdg_("XDG_CONFIG_HOME", testing::make_temp_dir()) {}

  // Blocks until the answer or the failure is in the chat log, so a test can read the log and the
  // requests right after it.
  void ask(std::string_view text) { advisor_ask_model(context_, text); }
  void streams(const std::string& json) { service_.chat_streams(json); }

  // Copies the history while holding the lock and turns each view into an owned string, so the
  // returned lines stay valid when the state changes later. Only the first n entries of the array
  // are filled.
  std::vector<LlmLogLine> log() {
    std::array<ChatMessage, kChatMessages> out;
    StateLock held(*state_);
    const size_t n = tui_copy_chat_history(held, *state_, out);
    std::vector<LlmLogLine> lines;
    for (size_t i = 0; i < n; ++i) {
      lines.push_back(
          {static_cast<ChatRole>(out[i].role), std::string(out[i].view()), out[i].continuation});
    }
    return lines;
  }
  std::vector<testing::RecordedRequest> chat_requests() {
    return service_.requests("/v1/chat/completions");
  }
  // True while the streaming flag is set or partial text is still there, so a false result shows
  // that an ended request cleared both.
  bool streaming() {
    StateLock held(*state_);
    return state_->advisor_stream.streaming || state_->advisor_stream.text.length != 0;
  }
  // Puts a message into the log without the model road, as other parts of the program would. The
  // continuation mark is set afterwards because the maker takes no argument for it.
  void push(ChatRole role, std::string_view text, uint8_t continuation = 0) {
    ChatMessage m = advisor_make_chat_message(role, text, ChatTag::None, 0);
    m.continuation = continuation;
    StateLock held(*state_);
    tui_push_chat_message(held, *state_, m);
  }

  testing::ServiceStandIn& service_;
  const Settings settings_;
  testing::ScopedEnv xdg_;
  std::unique_ptr<AppState> state_ = tui_new_state(Network::Localhost);
  // Holds a reference to the state and a pointer to the settings, so both are declared above it
  // and are destroyed after it.
  AdvisorContext context_{
      .state = *state_, .api_key = "test-key", .model = "vmr-test", .settings = &settings_};
};

// Compares the whole body as one string, so that field order, escaping and the absence of spaces
// are fixed as well as the values.
TEST_F(LlmChatRoad, RequestBodyByteForByte) {
  {
    StateLock held(*state_);
    // 2,500,000,000 lamports are 2.5 SOL, shown as "SOL:2.50 (NORMAL)" in the expected context
    // line.
    state_->sol_balance = 2'500'000'000;
    state_->token_balance_count = 2;
    state_->vpools.slot_count = 3;
    state_->reachable = true;
  }
  // Writes straight into the next free record and raises the count, without the memory writer;
  // callers keep the text within the record's buffer.
  auto remember = [&](std::string_view text) {
    MemoryRecord& r = context_.memories[context_.memory_count++];
    r.text_length = static_cast<uint16_t>(text.size());
    std::copy(text.begin(), text.end(), r.text.begin());
  };
  remember("keep fees low");
  // Longer than the 80 bytes a memory may take in the request, so the expected body holds only 80
  // of these.
  remember(std::string(100, 'm'));
  push(ChatRole::User, "hi");
  push(ChatRole::Assistant, "hello \"there\"");
  // This chunk and the progress and error lines after it must not reach the request; only the two
  // messages before it appear as history.
  push(ChatRole::Assistant, "second chunk", 1);
  push(ChatRole::Progress, "list_pools");
  push(ChatRole::Error, "old failure");

  streams(R"({"steps":[{"content":"ok"},{"done":true}]})");
  ask("what pools?\tnow");
  const auto requests = chat_requests();
  ASSERT_EQ(requests.size(), 1u);
  // The input appears twice: the road logs it before it selects the history, so it is the last
  // history entry, and it comes again as the final user message behind the context and the
  // memories.
  const std::string expected =
      R"({"model":"vmr-test","messages":[{"role":"system","content":")" +
      llm_escaped(advisor_system_prompt()) +
      R"("},{"role":"user","content":"hi"},{"role":"assistant","content":"hello \"there\""},)"
      R"({"role":"user","content":"what pools?\tnow"},)"
      R"({"role":"user","content":"[CONTEXT: SOL:2.50 (NORMAL) | 2 tokens | 0 pools | 3 vpools )"
      R"(| localhost | rpc:ok]\n[MEMORIES: keep fees low; )" +
      std::string(80, 'm') + R"(]\nwhat pools?\tnow"}],"tools":)" +
      std::string(advisor_tools_json()) + R"(,"stream":true,"max_tokens":2048})";
  EXPECT_EQ(requests[0].body, expected);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer test-key");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(requests[0].headers.at("http-referer"), "https://home.example");
  EXPECT_EQ(log().back(), (LlmLogLine{ChatRole::Assistant, "ok"}));
}

TEST_F(LlmChatRoad, StreamTable) {
  // 1,003 bytes: the log splits an answer at 500, which gives chunks of 500, 500 and 3 bytes, the
  // last two marked as continuations.
  const std::string long_answer = std::string(500, 'a') + std::string(500, 'b') + "ccc";
  const struct Row {
    const char* name;
    std::string streams;
    std::vector<LlmLogLine> answer;  // after the input
  } rows[] = {
      {"only done", R"({"steps":[{"done":true}]})", {}},
      {"no data",
       R"({"steps":[": keep-alive\n\n","event: ping\n\n"]})",
       {{ChatRole::Error, "Stream ended without data"}}},
      {"error message",
       R"({"steps":[{"error":"rate limit reached"},"data: {oops\n\n"]})",
       {{ChatRole::Error, "rate limit reached"}}},
      {"think block",
       R"({"steps":[{"content":"<think>pl"},{"content":"an</think>\n\n"},)"
       R"({"content":"Hello!"},{"done":true}]})",
       {{ChatRole::Assistant, "Hello!"}}},
      {"unclosed think",
       R"({"steps":[{"content":"Hi <think>never ends"},{"done":true}]})",
       {{ChatRole::Assistant, "Hi "}}},
      {"cut off after content",
       R"({"steps":[{"content":"partial"}],"cut":true})",
       {{ChatRole::Assistant, "partial"}}},
      {"lines across pieces",
       R"({"steps":["data: {\"choices\":[{\"delta\":{\"con",{"wait":50},)"
       R"("tent\":\"joined\"}}]}\r\n\r\n",{"data":{"choices":[]}},{"data":"[DONE]"}]})",
       {{ChatRole::Assistant, "joined"}}},
      {"three chunks",
       fmt::format(R"({{"steps":[{{"content":"{}"}},{{"done":true}}]}})", long_answer),
       {{ChatRole::Assistant, std::string(500, 'a')},
        {ChatRole::Assistant, std::string(500, 'b'), 1},
        {ChatRole::Assistant, "ccc", 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The service and the log carry over from row to row. Without both resets the request count
    // and the log comparison would include earlier rows.
    service_.reset();
    tui_init_state(*state_, Network::Localhost);
    streams(row.streams);
    ask("question");
    std::vector<LlmLogLine> expected = {{ChatRole::User, "question"}};
    expected.insert(expected.end(), row.answer.begin(), row.answer.end());
    EXPECT_EQ(log(), expected);
    EXPECT_FALSE(streaming());
    // One request per row also shows that a stream that failed or was cut off is not asked for
    // again.
    EXPECT_EQ(chat_requests().size(), 1u);
  }
}

// The 600-byte answer is logged as chunks of 500 and 100 bytes. The second is a continuation, so
// the next request carries just the first 500 bytes of that answer.
TEST_F(LlmChatRoad, HistoryLeavesContinuationsOut) {
  streams(
      fmt::format(R"({{"steps":[{{"content":"{}"}},{{"done":true}}]}})", std::string(600, 'x')));
  ask("first");
  streams(R"({"steps":[{"content":"two"},{"done":true}]})");
  ask("second");
  const auto requests = chat_requests();
  ASSERT_EQ(requests.size(), 2u);
  // The open-ended last piece is the start of the final user message, which proves that nothing
  // stands between the logged input and it.
  const std::string history =
      R"({"role":"user","content":"first"},{"role":"assistant","content":")" +
      std::string(500, 'x') + R"("},{"role":"user","content":"second"},{"role":"user")";
  EXPECT_NE(requests[1].body.find(history), std::string::npos);
  EXPECT_EQ(requests[1].body.find(std::string(501, 'x')), std::string::npos);
}

TEST_F(LlmChatRoad, InputEntersTheChatOnce) {
  // The chat panel pushed it already.
  push(ChatRole::User, "how is my wallet?");
  // A progress line after the input is no answer, so the input below still counts as already
  // logged.
  push(ChatRole::Progress, "thinking");
  streams(R"({"steps":[{"done":true}]})");
  ask("how is my wallet?");
  // An earlier answer is newer than the same question asked before: asked again, it is pushed.
  push(ChatRole::Assistant, "fine");
  streams(R"({"steps":[{"done":true}]})");
  ask("how is my wallet?");
  EXPECT_EQ(log(), (std::vector<LlmLogLine>{{ChatRole::User, "how is my wallet?"},
                                            {ChatRole::Progress, "thinking"},
                                            {ChatRole::Assistant, "fine"},
                                            {ChatRole::User, "how is my wallet?"}}));
}

// Two requests are expected: the first stream asks for tools, and the second, sent with their
// results, gives the answer. Pieces with the same index are joined, so "explain" and "_topic"
// become one name, and index 4 lies past the four calls a round may hold.
TEST_F(LlmChatRoad, ToolRoundsSendCallsAndResultsBack) {
  // A name and an id with a quote and a backslash, a call at index 4 (ignored), and a call whose
  // name and arguments arrive in pieces.
  streams(
      R"([{"steps":[{"toolCalls":[{"index":0,"id":"c\"1\\","function":{"name":"no\"pe","arguments":"{\"a\":"}}]},)"
      R"({"toolCalls":[{"index":0,"function":{"arguments":"\"b\\\\\n\"}"}},{"index":4,"id":"x","function":{"name":"list_pools"}}]},)"
      R"({"toolCalls":[{"index":1,"id":"c2","function":{"name":"explain"}}]},)"
      R"({"toolCalls":[{"index":1,"function":{"name":"_topic","arguments":"{\"topic\":\"il\"}"}}]},{"done":true}]},)"
      R"({"steps":[{"content":"All good."},{"done":true}]}])");
  ask("status?");
  const auto requests = chat_requests();
  ASSERT_EQ(requests.size(), 2u);
  std::array<char, kToolResultText> topic{};
  // Runs the same tool directly to learn the text the model should have been sent, so this tool
  // has to give the same result both times.
  const ToolOutcome outcome =
      advisor_run_tool(context_, "explain_topic", R"({"topic":"il"})", topic);
  const std::string topic_text(topic.data(), outcome.length);
  // Calls come first in one assistant message, then one tool message per call in the same order,
  // matched by id. The raw newline streamed inside the first call's arguments is dropped, while
  // its quotes and backslashes are escaped again. An unknown tool still gets an answer, so no call
  // is left without a result.
  const std::string extras =
      R"(,{"role":"assistant","content":null,"tool_calls":[)"
      R"({"id":"c\"1\\","type":"function","function":{"name":"no\"pe","arguments":"{\"a\":\"b\\\\\"}"}},)"
      R"({"id":"c2","type":"function","function":{"name":"explain_topic","arguments":"{\"topic\":\"il\"}"}}]},)"
      R"({"role":"tool","tool_call_id":"c\"1\\","content":"Unknown tool."},)"
      R"({"role":"tool","tool_call_id":"c2","content":")" +
      llm_escaped(topic_text) + R"("}],"tools":)";
  EXPECT_NE(requests[1].body.find(extras), std::string::npos) << requests[1].body;
  // The rest of the follow-up is the first request's messages.
  EXPECT_EQ(requests[0].body.substr(0, requests[0].body.find(R"(],"tools":)")),
            requests[1].body.substr(0, requests[1].body.find(extras)));
  const auto lines = log();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], (LlmLogLine{ChatRole::Progress, "no\"pe"}));
  EXPECT_EQ(lines[2], (LlmLogLine{ChatRole::ToolResult, "Unknown tool."}));
  EXPECT_EQ(lines[3], (LlmLogLine{ChatRole::Progress, "explain_topic"}));
  // The log keeps at most kChatText bytes of a result, while the request above carried the full
  // text.
  EXPECT_EQ(lines[4], (LlmLogLine{ChatRole::ToolResult, topic_text.substr(0, kChatText)}));
  EXPECT_EQ(lines[5], (LlmLogLine{ChatRole::Assistant, "All good."}));
  // Two requests raised the turn by one: it follows finished answers, not rounds. In the round
  // limit test below it stays at 0.
  EXPECT_EQ(context_.turn, 1);
  EXPECT_FALSE(streaming());
}

// Every scripted round asks for another tool, so the road never gets a final answer. After the
// fifth request it stops and logs the fixed limit text instead of sending a sixth.
TEST_F(LlmChatRoad, FiveRoundsEndWithTheRoundLimit) {
  std::string list = "[";
  for (int i = 0; i < 5; ++i) {
    // Doubled braces are literal for fmt. The first placeholder is the comma between scripts,
    // empty for the first one; the others number the text and the call id.
    list += fmt::format(
        R"({}{{"steps":[{{"content":"step {} "}},{{"toolCalls":[{{"index":0,"id":"r{}","function":{{"name":"list_pools","arguments":"{{}}"}}}}]}},{{"done":true}}]}})",
        i > 0 ? "," : "", i, i);
  }
  streams(list + "]");
  ask("dig deep");
  EXPECT_EQ(chat_requests().size(), 5u);
  const auto lines = log();
  EXPECT_EQ(lines.back(), (LlmLogLine{ChatRole::Assistant, std::string(kLlmRoundLimitText)}));
  // Text streamed beside a tool call is logged too, before that round's tool lines, with its
  // trailing space kept.
  EXPECT_EQ(lines[1], (LlmLogLine{ChatRole::Assistant, "step 0 "}));
  EXPECT_EQ(context_.turn, 0);
  EXPECT_FALSE(streaming());
}

TEST_F(LlmChatRoad, FailuresBeforeAndAroundCurl) {
  // A key too long for the header: nothing is sent.
  const std::string long_key(300, 'k');
  context_.api_key = long_key;
  ask("one");
  EXPECT_TRUE(chat_requests().empty());
  context_.api_key = "test-key";
  {
    // An empty directory as PATH leaves no curl to be found. The scope ends before the next ask,
    // which needs the real one again.
    testing::ScopedEnv no_curl("PATH", testing::make_temp_dir());
    ask("two");
  }
  // A refused request whose body is not an event stream.
  service_.script({.method = "POST",
                   .path = "/v1/chat/completions",
                   .status = 500,
                   .body = R"({"error":{"message":"down"}})"});
  ask("three");
  // Nothing queued: the stand-in's 404 for an unscripted path.
  ask("four");
  // A page where the stream should be: its status and its first bytes on one line.
  service_.script({.method = "POST",
                   .path = "/v1/chat/completions",
                   .body = "<html>\r\n<title>bad\x01gateway</title>" + std::string(100, 'x'),
                   .content_type = "text/html"});
  ask("4b");
  // In the last line the carriage return and the newline each became a space and the control byte
  // a question mark. The quoted page ends after 64 bytes: 34 up to the closing title tag, then 30
  // of the 100 x.
  EXPECT_EQ(log(), (std::vector<LlmLogLine>{
                       {ChatRole::User, "one"},
                       {ChatRole::Error, "API key too long"},
                       {ChatRole::User, "two"},
                       {ChatRole::Error, "Failed to spawn curl"},
                       {ChatRole::User, "three"},
                       {ChatRole::Error,
                        "Stream ended without data: HTTP 500, not an event stream: "
                        R"({"error":{"message":"down"}})"},
                       {ChatRole::User, "four"},
                       {ChatRole::Error,
                        "Stream ended without data: HTTP 404, not an event stream: "
                        R"({"error":"no reply scripted for POST /v1/chat/completions"})"},
                       {ChatRole::User, "4b"},
                       {ChatRole::Error,
                        "Stream ended without data: HTTP 200, not an event stream: "
                        "<html>  <title>bad?gateway</title>" +
                            std::string(30, 'x')}}));
  // Asks three, four and 4b reached the service; one and two failed before anything was sent.
  EXPECT_EQ(chat_requests().size(), 3u);
  EXPECT_FALSE(streaming());

  // No service at the address: curl's own reason.
  const Settings nowhere = Settings(settings_).set(Setting::ServiceUrl, "http://127.0.0.1:9");
  context_.settings = &nowhere;
  ask("five");
  const std::string said = log().back().text;
  // 7 is curl's exit code for a failed connection. Only this prefix and the address are checked,
  // because the rest of the wording is curl's own.
  EXPECT_TRUE(said.starts_with("Stream ended without data: curl: (7) ")) << said;
  EXPECT_NE(said.find("127.0.0.1"), std::string::npos) << said;
  EXPECT_FALSE(streaming());
}

// Process arguments can be visible to other users of the machine, so the key and the body have to
// travel in the config that curl reads from its standard input.
TEST_F(LlmChatRoad, KeyAndBodyReachCurlOnItsInputOnly) {
  testing::FakeCurlScript curl;
  curl.script({R"(printf 'data: {"choices":[{"delta":{"content":"hi"}}]}\n\ndata: [DONE]\n\n')"});
  testing::ScopedEnv path("PATH", curl.path());
  context_.api_key = "secret-key-123";
  ask("hello");
  EXPECT_EQ(log().back(), (LlmLogLine{ChatRole::Assistant, "hi"}));
  const std::string args = curl.file("args1");
  std::string expected_args;
  // curl honours -q only as its first argument, where it skips the user's curlrc, so the order
  // matters here. The script records each argument followed by a zero byte.
  for (std::string_view a :
       {"-q", "-sSN", "-w", "%{stderr}\nhttp_code=%{http_code}\n", "--globoff", "--config", "-"}) {
    expected_args += a;
    expected_args += '\0';
  }
  EXPECT_EQ(args, expected_args);
  EXPECT_EQ(args.find("secret-key-123"), std::string::npos);
  const std::string config = curl.file("stdin1");
  EXPECT_NE(config.find("header = \"Authorization: Bearer secret-key-123\""), std::string::npos);
  EXPECT_NE(config.find("url = \"" + service_.url() + "/v1/chat/completions\""), std::string::npos);
  // The model's own bound, on top of the settings' RPC time-outs.
  EXPECT_NE(config.find("connect-timeout = 90.000"), std::string::npos);
  EXPECT_NE(config.find("max-time = 90.000"), std::string::npos);
  // The body sits inside a quoted config value, so each of its quotes is escaped once more for
  // curl's config syntax.
  EXPECT_NE(config.find("data-raw = \"{\\\"model\\\":\\\"vmr-test\\\""), std::string::npos);
}

TEST_F(LlmChatRoad, ClosingTheAgentsEndsTheRequest) {
  // Set before the ask, because the road takes the change of this flag to false as the sign to end
  // the request.
  state_->feed.agents_running.store(true);
  // The stream goes quiet after its first piece: the request still ends at once.
  streams(R"({"steps":[{"content":"a"},{"wait":20000},{"content":"b"},{"done":true}]})");
  // Closed once the first piece is in, however long a loaded machine takes to start the stream.
  std::atomic<std::chrono::steady_clock::time_point> closed_at{};
  std::thread closer([&] {
    // Bounds the wait so that the thread ends even if no text arrives; the flag is then cleared
    // anyway and the log comparison fails instead of the test hanging.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      {
        StateLock held(*state_);
        if (state_->advisor_stream.text.length != 0) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Taken before the flag is cleared, so the measured time covers the whole stop.
    closed_at.store(std::chrono::steady_clock::now());
    state_->feed.agents_running.store(false);
  });
  ask("long one");
  const auto ended = std::chrono::steady_clock::now();
  closer.join();
  // The script stays quiet for 20 seconds, so ending within 3 shows that the stop did not wait for
  // the next piece.
  EXPECT_LT(ended - closed_at.load(), std::chrono::seconds(3));
  // The partial text is kept as a normal answer, with no error line for the stop.
  EXPECT_EQ(log(),
            (std::vector<LlmLogLine>{{ChatRole::User, "long one"}, {ChatRole::Assistant, "a"}}));
  EXPECT_FALSE(streaming());
}

// One ask can store two memories, the input first and then the answer, which is stored whole and
// not as its streamed pieces.
TEST_F(LlmChatRoad, AnswersFeedTheMemories) {
  streams(R"({"steps":[{"content":"Noted. "},{"content":"Perfect choice."},{"done":true}]})");
  ask("Please NEVER suggest memecoins");
  ASSERT_EQ(context_.memory_count, 2);
  EXPECT_EQ(context_.memories[0].view(), "Please NEVER suggest memecoins");
  EXPECT_EQ(context_.memories[0].kind, 3);
  EXPECT_EQ(context_.memories[1].view(), "Noted. Perfect choice.");
  EXPECT_EQ(context_.memories[1].kind, 2);
  // No memory after a failed answer.
  streams(R"({"steps":[{"error":"nope"}]})");
  ask("thanks");
  EXPECT_EQ(context_.memory_count, 2);
}

// The tier is chosen from the exact lamports and not from the rounded figure: 49,999,999 and
// 50,000,000 both print as 0.05, but only the first is CRITICAL.
TEST(LlmChatPieces, ContextLineTiersAndUserContent) {
  const struct {
    uint64_t lamports;
    const char* tier;
  } tiers[] = {{49'999'999, "SOL:0.05 (CRITICAL)"},
               {50'000'000, "SOL:0.05 (LOW)"},
               {499'999'999, "SOL:0.50 (LOW)"},
               {500'000'000, "SOL:0.50 (NORMAL)"},
               {5'000'000'000, "SOL:5.00 (COMFORTABLE)"}};
  for (const auto& t : tiers) {
    SCOPED_TRACE(t.lamports);
    const auto line = advisor_context_line({.lamports = t.lamports, .network = 1});
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, std::string(t.tier) + " | 0 tokens | 0 pools | 0 vpools | devnet | rpc:DOWN");
  }
  auto state = tui_new_state(Network::Mainnet);
  AdvisorContext context{.state = *state};
  // With neither a context line nor memories, no brackets or newlines are added around the input.
  EXPECT_EQ(advisor_user_content(std::nullopt, context, "bare"), "bare");
  // Memories stop before the first that would pass 2,043 bytes; the input takes what is left.
  for (int i = 0; i < 30; ++i) {
    MemoryRecord& r = context.memories[context.memory_count++];
    r.text_length = 100;
    r.text.fill(static_cast<char>('a' + i % 26));
  }
  const std::string content = advisor_user_content("L", context, std::string(3000, 'q'));
  // The bracket that closes the memories is at offset 1,990 and the input starts at 1,992, so 56
  // of its 3,000 bytes fill the message to exactly 2,048.
  EXPECT_EQ(content.size(), kLlmUserContent);
  EXPECT_TRUE(content.starts_with("[CONTEXT: L]\n[MEMORIES: " + std::string(80, 'a') + "; "));
  // 13 + 11 + 24 memories of 80 bytes and 23 separators: 1,991 bytes; the 25th would pass.
  EXPECT_EQ(content.find("]\nqq"), 13 + 11 + 24 * 80 + 23 * 2u);
}

// Blanks are removed only after a closing tag. An incomplete opening tag and a closing tag without
// an opening one are plain text and stay.
TEST(LlmChatPieces, ThinkStrippingAndToolResultMessages) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"<think>plan</think>\n\nHello", "Hello"},
      {"a<think>x</think> \r\n b<think>y</think>c", "abc"},
      {"keep <think", "keep <think"},
      {"before <think>open", "before "},
      {"</think>stray", "</think>stray"},
  };
  for (const auto& r : rows) EXPECT_EQ(advisor_strip_think(r.in), r.out) << r.in;

  EXPECT_EQ(advisor_tool_result_message("i\x01\"d", "a\tb\n\"c\\\x02"),
            R"({"role":"tool","tool_call_id":"i\"d","content":"a\tb\n\"c\\"})");
  // Cut to 2,048 bytes at a whole character, never inside an escape.
  const std::string cut = advisor_tool_result_message("x", std::string(3000, '"'));
  EXPECT_LE(cut.size(), kLlmExtraText);
  EXPECT_TRUE(cut.ends_with("\\\"\"}"));
  // With the id x the fixed parts take 47 bytes, which leaves at most 2,001. After 2,000 single
  // bytes the two-byte character no longer fits and is left out whole, since half of it would be
  // invalid UTF-8.
  const std::string utf8 =
      advisor_tool_result_message("x", std::string(2000, 'e') + "\u00e9\u00e9");
  EXPECT_TRUE(utf8.ends_with("e\"}")) << utf8.substr(utf8.size() - 8);
  EXPECT_LE(utf8.size(), kLlmExtraText);

  std::string escaped;
  json_escape_append(escaped, "\t\n\r\\\"\x01\x1f\x7f\xc3\xa9");
  EXPECT_EQ(escaped, "\\t\\n\\r\\\\\\\"\\u0001\\u001f\x7f\xc3\xa9");
}

TEST(LlmChatPieces, AssistantMessageKeepsWholeCalls) {
  std::array<LlmToolCall, 4> calls{};
  for (auto& c : calls) {
    c.id.assign(std::string(64, 'i'));
    c.name.assign("list_pools");
    c.arguments.assign(std::string(512, 'a'));
  }
  // Each call takes 651 bytes: 64 of id, 10 of name, 512 of arguments and 65 of JSON around them.
  // Three calls, two commas and the outer 51 bytes make 2,006; a fourth is left out whole, because
  // cut arguments would break the JSON.
  const auto message = advisor_tool_calls_message(calls);
  ASSERT_TRUE(message);
  EXPECT_LE(message->size(), kLlmExtraText);
  EXPECT_TRUE(message->ends_with("\"}}]}"));
  // Three calls fit; the fourth would pass 2,048 bytes.
  size_t ids = 0;
  // Stepping one past each hit keeps find from returning the same position again.
  for (size_t at = 0; (at = message->find("\"id\":", at)) != std::string::npos; ++at) ++ids;
  EXPECT_EQ(ids, 3u);
}

// The two fallback names differ, so a model name fixed in the code would fail at least one of the
// first two checks.
TEST(LlmChatPieces, ModelNameFromTheSettings) {
  EXPECT_EQ(advisor_model_name(Settings().unset(Setting::AdvisorModel), "vmr-code"), "vmr-code");
  EXPECT_EQ(advisor_model_name(Settings().set(Setting::AdvisorModel, ""), "vmr-pro"), "vmr-pro");
  EXPECT_EQ(advisor_model_name(Settings().set(Setting::AdvisorModel, "other-model"), "vmr-pro"),
            "other-model");
}

}  // namespace
}  // namespace vmr::tui
