#include "tui/app/one_shot.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "support/fake_curl_script.hpp"
#include "support/local_node.hpp"
#include "support/service_stand_in.hpp"
#include "support/tui_node.hpp"
#include "support/vmr_process.hpp"
#include "tui/advisor/chat_engine.hpp"
#include "tui/advisor/llm_chat.hpp"

namespace vmr::tui {
namespace {

// Dim on, 32 box-drawing characters of three UTF-8 bytes each, then a reset: 4 + 96 + 4 = 104
// bytes for 32 columns.
const std::string kOneShotRule = [] {
  std::string rule = "\x1b[2m";
  for (int i = 0; i < 32; ++i) rule += "\u2500";
  return rule + "\x1b[0m";
}();

// A `continuation` other than 0 marks a message that carries on the answer before it, which prints
// without an empty line in front; the default 0 begins a new answer.
ChatMessage one_shot_message(ChatRole role, std::string_view text, uint8_t continuation = 0) {
  ChatMessage m = advisor_make_chat_message(role, text, ChatTag::None, 0);
  m.continuation = continuation;
  return m;
}

// `text` padded with spaces to 99 bytes and a line feed: lines of 100 bytes, so that every
// 500-byte chunk of a streamed answer ends at a line's end.
std::string one_shot_line(std::string_view text) {
  std::string line(text);
  // `resize` also cuts, so `text` must be at most 99 bytes. The padding never shows in the
  // expected output, since the formatter drops spaces at a line's end.
  line.resize(99, ' ');
  return line + "\n";
}

// The rows pin the limits of each form: a rule takes three dashes, spaced or not, while two stay
// text; a heading needs a space after its marks. Escape bytes in the input come out as `?`, so
// that only the formatter's own styles reach the terminal.
TEST(OneShotPrint, LinesByMarkdownForm) {
  const struct {
    const char* in;
    std::string out;
  } rows[] = {
      {"## word", "\x1b[1mword\x1b[22m"},
      {"### Deep **x**", "\x1b[1mDeep \x1b[1mx\x1b[22m\x1b[22m"},
      {"# Title", "\x1b[1;36mTitle\x1b[0m"},
      {"---", kOneShotRule},
      {" - - - ", kOneShotRule},
      {"--", "--"},
      {"-- x", "-- x"},
      {"- item `code`", "  \u2022 item \x1b[36mcode\x1b[39m"},
      {"```python", "\x1b[2m```\x1b[0m"},
      {"  \tplain *it*\r", "plain \x1b[3mit\x1b[23m"},
      {"   ", ""},
      {"bad \x1b[2J text", "bad ?[2J text"},
      {"#no space", "#no space"},
  };
  for (const auto& r : rows) {
    // Names the input in a failure, since all rows share one expectation.
    SCOPED_TRACE(r.in);
    EXPECT_EQ(format_one_shot_line(r.in), r.out);
  }
}

// User, progress and system messages print nothing. A line feed in a tool's name or an error
// becomes `?`, so that neither can start a line of its own that reads as another error; a tool's
// result keeps its line feeds.
TEST(OneShotPrint, MessagesByRole) {
  const std::vector<ChatMessage> log = {
      one_shot_message(ChatRole::User, "the question"),
      one_shot_message(ChatRole::Progress, "Thinking"),
      one_shot_message(ChatRole::System, "Connected"),
      one_shot_message(ChatRole::ToolCall, "list_pools"),
      one_shot_message(ChatRole::ToolCall, "get_pool\nError: forged"),
      one_shot_message(ChatRole::ToolResult, "Pool \x1b]0;evil\x07 A\n  line two"),
      one_shot_message(ChatRole::Error, "rate \x1b[31mlimit\nError: forged"),
      one_shot_message(ChatRole::Assistant, "## Answer\nfirst"),
      one_shot_message(ChatRole::Assistant, " part two\n\n---", 1),
      one_shot_message(ChatRole::Assistant, "third", 1),
      one_shot_message(ChatRole::Assistant, "another answer"),
  };
  EXPECT_EQ(format_one_shot_answer(log),
            "  [list_pools]...\n"
            "  [get_pool?Error: forged]...\n"
            "Pool ?]0;evil? A\n  line two\n"
            "Error: rate ?[31mlimit?Error: forged\n"
            "\n\x1b[1mAnswer\x1b[22m\nfirst\n"
            "part two\n\n" +
                kOneShotRule +
                "\n"
                "third\n"
                "\nanother answer\n");
}

// `vmr <words>` as a process against the local node holding the terminal fixture (four pools).
class OneShotCommand : public ::testing::Test {
 protected:
  // The member initialisers below run before this body, so `node_` is already bound here.
  OneShotCommand() { testing::load_tui_fixture_into_node(node_); }

  std::map<std::string, std::string> env(bool with_key) const {
    std::map<std::string, std::string> e = {{"VELMOR_NETWORK", "devnet"},
                                            {"VELMOR_DEVNET_RPC_URL", node_.url()},
                                            {"VELMOR_SERVICE_URL", service_.url()}};
    // Without a key the variable is left out altogether, not set to an empty string.
    if (with_key) e["VELMOR_KEY"] = "one-shot-key";
    return e;
  }
  std::vector<testing::RecordedRequest> chat_requests() {
    return service_.requests("/v1/chat/completions");
  }

  testing::LocalNode& node_ = testing::LocalNode::instance();
  testing::ServiceStandIn& service_ = testing::ServiceStandIn::instance();
};

// Ends with an empty line of its own; an assistant's answer adds another before its text, an error
// does not.
const std::string kOneShotLoaded = "Loading pools from devnet...\nLoaded 4 pools.\n\n";

TEST_F(OneShotCommand, WithoutKeyThePlannerAnswers) {
  const testing::VmrRun run =
      testing::run_vmr({"what", "pools", "should", "I", "enter"}, env(false));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.err.starts_with(kOneShotLoaded)) << run.err;
  EXPECT_EQ(run.err.find("Error:"), std::string::npos) << run.err;
  EXPECT_TRUE(chat_requests().empty());
  // The planner's steps as tool lines and texts, then its answer after one empty line.
  const size_t balance = run.err.find("\n  [check_balance]...\nSOL: ");
  // The leading line feed ties the match to the start of a line.
  const size_t pools = run.err.find("\n  [list_pools]...\nTop 4 of 4 pools by TVL:\n");
  const size_t answer = run.err.find("\n\nEntry assessment: ");
  // These come before the comparisons because `npos` is the largest `size_t`: a missing pools line
  // would otherwise pass as coming after the balance.
  ASSERT_NE(balance, std::string::npos) << run.err;
  ASSERT_NE(pools, std::string::npos) << run.err;
  ASSERT_NE(answer, std::string::npos) << run.err;
  EXPECT_LT(balance, pools);
  EXPECT_LT(pools, answer);
  // `answer + 2` skips the two line feeds the pattern begins with. The next one must be the last
  // byte, so the answer is a single line with nothing after it.
  EXPECT_EQ(run.err.find('\n', answer + 2), run.err.size() - 1);
}

TEST_F(OneShotCommand, WithKeyPrintsTheStreamedAnswer) {
  // Three chunks of 500, 500 and 12 bytes.
  const std::string answer = one_shot_line("## Best pools") + one_shot_line("---") +
                             one_shot_line("- **USDT/USDC** first") + one_shot_line("# Why") +
                             one_shot_line("plain") + one_shot_line("line 6") +
                             one_shot_line("line 7") + one_shot_line("line 8") +
                             one_shot_line("line 9") + one_shot_line("line 10") + "```\nlast `x`";
  // The service sends 300 and then 712 bytes, so its pieces do not match the 500-byte chunks the
  // answer is stored in.
  const nlohmann::json stream = {{"steps",
                                  {{{"content", answer.substr(0, 300)}},
                                   {{"content", answer.substr(300)}},
                                   {{"done", true}}}}};
  service_.chat_streams(stream.dump());
  // The third word would pass 512 bytes: it and every word after it are left out.
  const std::string first(300, 'w');
  // 300 + 1 + 200 makes 501 bytes, and the third word would make 522. The last word alone would
  // still fit (501 + 1 + 9 = 511), which shows that words after the cut are not tried again.
  const testing::VmrRun run = testing::run_vmr(
      {first, std::string(200, 'v'), std::string(20, 'x'), "zzshortzz"}, env(true));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string expected = kOneShotLoaded + "\n\x1b[1mBest pools\x1b[22m\n" + kOneShotRule +
                               "\n  \u2022 \x1b[1mUSDT/USDC\x1b[22m first\n"
                               "\x1b[1;36mWhy\x1b[0m\nplain\n\n"
                               "line 6\nline 7\nline 8\nline 9\nline 10\n\n"
                               "\x1b[2m```\x1b[0m\nlast \x1b[36mx\x1b[39m\n";
  // Standard error is no terminal here: the styles go, the text stays (the bytes of the styles
  // are OneShotPrint's).
  EXPECT_EQ(run.err, strip_colour_escapes(expected));
  const auto requests = chat_requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string question = first + " " + std::string(200, 'v');
  EXPECT_NE(requests[0].body.find(R"({"role":"user","content":")" + question + "\"}"),
            std::string::npos);
  // The question is sent twice: as a user message of its own, matched above, and here at the end
  // of the list's last message, after other text and an escaped line feed.
  EXPECT_NE(requests[0].body.find("\\n" + question + "\"}]"), std::string::npos);
  EXPECT_EQ(requests[0].body.find("zzshortzz"), std::string::npos);
  EXPECT_NE(requests[0].body.find(R"({"model":"vmr-code",)"), std::string::npos);
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer one-shot-key");
}

// The service's error is shown as the answer, and the question was not answered: a failure of the
// service (exit 2), named on the last line.
TEST_F(OneShotCommand, ServiceErrorsFailTheAnswer) {
  service_.chat_streams(R"({"steps":[{"error":"quota \u001b[2J used up"}]})");
  auto e = env(true);
  e["VELMOR_MODEL"] = "vmr-other";
  const testing::VmrRun run = testing::run_vmr({"hello"}, e);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, kOneShotLoaded + "Error: quota ?[2J used up\nerror: ApiError\n");
  const auto requests = chat_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find(R"({"model":"vmr-other",)"), std::string::npos);
}

// The path of the real curl: the first on PATH.
std::string one_shot_real_curl() {
  // A null pointer must not reach the stream's string, so an unset PATH is read as empty and the
  // loop finds no directory.
  std::istringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string path = dir + "/curl";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "curl";
}

TEST_F(OneShotCommand, NoChildArgumentHoldsTheKey) {
  testing::FakeCurlScript curl;
  // Every run goes on to the real curl with the configuration it was given.
  const std::string step = "exec '" + one_shot_real_curl() + "' \"$@\" < \"$dir/stdin$n\"";
  curl.script(std::vector<std::string>(60, step));
  service_.chat_streams(R"({"steps":[{"content":"Hello."},{"done":true}]})");
  auto e = env(true);
  // Changes the child's PATH only; the real curl was looked up above in this process's own.
  e["PATH"] = curl.path();
  e["FAKE_CURL_DIR"] = curl.dir();
  const testing::VmrRun run = testing::run_vmr({"hi", "there"}, e);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, kOneShotLoaded + "\nHello.\n");
  const int runs = std::stoi(curl.file("count"));
  // Asks for a run besides the chat request, so that calls without the key are checked too.
  ASSERT_GT(runs, 1);
  int with_key = 0;
  for (int n = 1; n <= runs; ++n) {
    // Other users of a machine can often list a process's arguments, so the key has to travel in
    // the configuration on standard input.
    EXPECT_EQ(curl.file("args" + std::to_string(n)).find("one-shot-key"), std::string::npos) << n;
    if (curl.file("stdin" + std::to_string(n)).find("Bearer one-shot-key") != std::string::npos) {
      ++with_key;
    }
  }
  // Exactly one run gets the key, so the others are not handed it; finding it here also shows that
  // the search text is the right one.
  EXPECT_EQ(with_key, 1);
}

}  // namespace
}  // namespace vmr::tui
