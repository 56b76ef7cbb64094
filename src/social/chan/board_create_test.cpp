// Board creation against the stand-in relay over TLS: the accepted event byte for byte, the
// relay's refusal, its silence, a dropped connection and an unreachable relay, the name warning
// and the usage forms.
#include "social/chan/board_create.hpp"

#include <gtest/gtest.h>

#include "social/chan/chan_fixture.hpp"
#include "social/chan/chan_test_events.hpp"
#include "social/chan/relay_read.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/eventually.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;
using testing::ServiceStandIn;

class BoardCreate : public ::testing::Test {
 protected:
  testing::StandInBoards boards_;
  ServiceStandIn& service_ = boards_.service;
  std::string key_ = testing::write_keypair_json(testing::make_temp_dir() + "/id.json",
                                                 testing::rfc8032_keypair());

  struct Run {
    CommandResult result;
    std::string err;
  };
  Run create(std::vector<std::string_view> args, std::optional<std::string> key = std::nullopt) {
    CapturedStderr err;
    const std::string path = key.value_or(key_);
    // The clock of the test vectors, so that the signed event is the same every run.
    Context ctx = testing::command_context_with(boards_.settings, std::nullopt, path);
    ctx.set_clock([] { return testing::kVectorClockMs; });
    CommandResult result = create_board(ctx, args);
    return {result, err.text};
  }
};

TEST_F(BoardCreate, TheRelayTakesTheSignedEvent) {
  // Messages before the answer to this event are passed over, an answer to another event too; a
  // notice is shown.
  service_.relay_behaviour(
      R"({"before":["[\"NOTICE\",\"hello\"]","[\"OK\",\"ab\",false,\"not yours\"]"]})");
  const Run r = create({"create", "/meta/"});
  ASSERT_TRUE(r.result) << r.err;
  EXPECT_EQ(r.err,
            "vmrchan relay notice: hello\n"
            "Board created: /meta/\n"
            "  Description: New vmrchan board\n"
            "  Event ID:    45414fa8cd65a257...\n"
            "  Post to it:  echo 'content' | vmr chan post --board /meta/\n"
            "  Read it:     vmr chan read /meta/\n");
  // The stand-in gives its store back re-serialized: compared as JSON, id and signature included.
  EXPECT_EQ(json_parse(service_.stored_events()),
            json_parse("[" + std::string(testing::kBoardCreationVector) + "]"));
}

TEST_F(BoardCreate, ANameOutOfFormIsWarnedAboutAndStillCreated) {
  const Run r = create({"create", "meta", "Games"});
  ASSERT_TRUE(r.result) << r.err;
  EXPECT_TRUE(
      r.err.starts_with("Warning: board name should be /name/ format (e.g. /meta/)\n"
                        "Board created: meta\n  Description: Games\n"))
      << r.err;
  auto stored = json_parse(service_.stored_events());
  ASSERT_TRUE(stored && stored->size() == 1);
  EXPECT_EQ((*stored)[0]["content"], "Board meta created — Games");
  EXPECT_EQ((*stored)[0]["tags"][0], json_parse(R"(["t","meta"])").value());
}

// The relay's answers that fail a creation, each with what the relay said. The exchange keeps the
// product's bound; a silent relay's wait is shortened (it runs from the event sent, and nothing
// is coming), and a relay that only sends notices has its wait end once they were read.
TEST_F(BoardCreate, FailuresOfTheRelay) {
  enum class Wait { Own, Short, UntilAnswered };
  struct Case {
    const char* name;
    std::string behaviour;
    std::optional<std::string> relay_url;
    Error error;
    std::string err_start;
    Wait wait = Wait::Own;
  };
  std::string five;
  for (int i = 1; i <= 5; ++i) five += "vmrchan relay notice: notice " + std::to_string(i) + "\n";
  const std::vector<Case> cases = {
      {"refused", R"({"refuse":"blocked: no new boards"})", std::nullopt, Error::CommandFailed,
       "Error: relay rejected: [\"OK\",\""},
      {"CLOSED", R"({"closed":"auth-required: sign in first\u001b[2J"})", std::nullopt,
       Error::CommandFailed,
       "Error: the relay refused the event: auth-required: sign in first\\x1b[2J\n"},
      {"silent", R"({"silent":true})", std::nullopt, Error::Timeout,
       "Error: the relay did not answer within 10 s\n", Wait::Short},
      {"a notice, then silence",
       R"({"before":["[\"NOTICE\",\"auth-required: who are you\"]"],)"
       R"("postSilent":true})",
       std::nullopt, Error::Timeout,
       "vmrchan relay notice: auth-required: who are you\n"
       "Error: the relay sent 1 notice and no answer to the event within 10 s\n",
       Wait::UntilAnswered},
      {"a flood of notices, then silence", R"({"notices":20000,"postSilent":true})", std::nullopt,
       Error::Timeout,
       five + "  (19995 more relay notices not shown)\n"
              "Error: the relay sent 20000 notices and no answer to the event within 10 s\n",
       Wait::UntilAnswered},
      {"dropped", R"({"drop":true})", std::nullopt, Error::RelayUnreachable,
       "vmrchan relay UNREACHABLE (not an empty board)\n"},
      {"unreachable", "{}", "wss://127.0.0.1:1/vmrchan", Error::RelayUnreachable,
       "vmrchan relay UNREACHABLE (not an empty board)\n"
       "  relay:  wss://127.0.0.1:1/vmrchan\n"
       "  status: cannot connect to 127.0.0.1:1: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    service_.relay_behaviour(c.behaviour);
    boards_.settings.set(Setting::RelayUrl, c.relay_url.value_or(service_.tls_relay_url()));
    Run r;
    const auto run = [&] { r = create({"create", "/meta/"}); };
    if (c.wait == Wait::Short) set_relay_wait_for_testing(500);
    if (c.wait == Wait::UntilAnswered) {
      // The wait ends once the client has read what the relay sent; until then the read of a
      // flood is work the test gives it, which has the suite's ceiling, not the program's 10 s.
      set_relay_wait_for_testing(testing::kWorkCeiling.count());
      service_.run_until_relay_answered(run);
    } else {
      run();
    }
    set_relay_wait_for_testing(std::nullopt);
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error(), c.error);
    EXPECT_TRUE(is_network_error(c.error) || c.error == Error::CommandFailed);
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
    if (c.wait != Wait::Own) {
      EXPECT_EQ(r.err, c.err_start);
    }
    EXPECT_EQ(service_.stored_events(), "[]");
  }
  boards_.settings.set(Setting::RelayUrl, service_.tls_relay_url());
  // The refusal quotes the relay's whole answer.
  service_.relay_behaviour(R"({"refuse":"blocked: no new boards"})");
  const Run refused = create({"create", "/meta/"});
  EXPECT_TRUE(refused.err.ends_with(",false,\"blocked: no new boards\"]\n")) << refused.err;
}

TEST_F(BoardCreate, UsageAndKeyPair) {
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    std::optional<std::string> key;
    Error error;
    std::string err;
  };
  const std::string usage = "Usage: vmr chan board create <name> [description]\n";
  const std::vector<Case> cases = {
      {"no word",
       {},
       std::nullopt,
       Error::InvalidArgument,
       usage + "  name: tag string used for filtering, e.g. /meta/ /games/ /memes/\n"},
      {"another word",
       {"list"},
       std::nullopt,
       Error::InvalidArgument,
       usage + "  name: tag string used for filtering, e.g. /meta/ /games/ /memes/\n"},
      {"no name",
       {"create"},
       std::nullopt,
       Error::MissingArgument,
       usage + "  name: tag string, e.g. /meta/ /games/ /memes/\n"},
      {"no key pair",
       {"create", "/meta/"},
       "/nonexistent/id.json",
       Error::CommandFailed,
       "Error opening keypair file '/nonexistent/id.json': error.FileNotFound\n"
       "Error loading keypair: FileNotFound\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run r = create(c.args, c.key);
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error(), c.error);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(service_.stored_events(), "[]");
}

}  // namespace
}  // namespace vmr
