// The chan dispatcher: every word of the usage text, the room options and the routing cases of
// the family, each command line to the handler it reaches (told by what that handler says first)
// and the error it ends with; and the usage text's sections.
#include "social/chan/subcommands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "social/chan/agent_post.hpp"
#include "social/chan/chan_fixture.hpp"
#include "social/chan/chan_test_events.hpp"
#include "social/chat/chat_fixture.hpp"
#include "social/social.hpp"
#include "support/captured_stderr.hpp"
#include "support/captured_stdout.hpp"
#include "support/command_context.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;
using testing::ScopedEnv;
using testing::ServiceStandIn;

// The scan is checked on its own here: scan_chan_command_line gets bare words and its result is
// compared field by field, with no context, keypair or service set up, so a wrong value here lies
// in the scan and not in the routing that reads it.
TEST(ChanDispatch, ScanningTheCommandLine) {
  // key_from_stdin comes last and has a default so that only the rows about the room's secret need
  // to name it; a new field should go after it for the same reason, since the rows are filled by
  // position.
  struct Case {
    std::vector<std::string_view> args;
    std::string_view word, room, key, wallet;
    bool mine, help;
    bool key_from_stdin = false;
  };
  // A repeated option keeps its last value: -r A -r B gives room B. An option's value is never
  // taken for the subcommand, so --wallet /defi/ leaves no word. An option the scan does not know,
  // such as -x, is passed over, and words after the first, such as "more", change nothing. A
  // closing --room with no value is no error at this stage. In -k -w 2, the -w is not swallowed as
  // the secret and still takes 2 as the wallet. A later -k S takes back the request for standard
  // input that -k - made.
  const std::vector<Case> cases = {
      {{"--room", "R", "post"}, "post", "R", "", "", false, false},
      {{"-r", "A", "-r", "B", "-k", "K", "-w", "2", "--mine", "rooms"},
       "rooms",
       "B",
       "K",
       "2",
       true,
       false},
      {{"--wallet", "/defi/"}, "", "", "", "/defi/", false, false},
      {{"", "-x", "list", "more"}, "list", "", "", "", false, false},
      {{"rooms", "-h"}, "rooms", "", "", "", false, true},
      {{"rooms", "--room"}, "rooms", "", "", "", false, false},
      // The secret from standard input: "-", or no word after the option.
      {{"post", "--room", "R", "--key", "-"}, "post", "R", "", "", false, false, true},
      {{"history", "-r", "R", "-k"}, "history", "R", "", "", false, false, true},
      {{"--key", "--room", "R", "history"}, "history", "R", "", "", false, false, true},
      {{"-k", "-w", "2", "post"}, "post", "", "", "2", false, false, true},
      {{"-k", "-", "-k", "S", "post"}, "post", "", "S", "", false, false, false},
  };
  // The row's vector is turned into Args at the call. The fields of the result may view the row's
  // words, which are string literals and so outlive both.
  for (const Case& c : cases) {
    const ChanCommandLine line = scan_chan_command_line(c.args);
    EXPECT_EQ(line.word, c.word);
    EXPECT_EQ(line.room.room, c.room);
    EXPECT_EQ(line.room.key, c.key);
    EXPECT_EQ(line.wallet, c.wallet);
    EXPECT_EQ(line.room.mine, c.mine);
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.key_from_stdin, c.key_from_stdin);
  }
}

// Members are built in the order they are declared and destroyed in reverse, and several depend on
// an earlier one: service_ refers into boards_, while home_env_ and key_ both use home_. Moving
// one above what it uses would read an object that does not exist yet.
class ChanDispatchRuns : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, because a cache held by the process could otherwise
  // carry channels from one test into the next and make the outcome depend on the order of the
  // tests.
  void SetUp() override { clear_channel_cache_for_testing(); }
  testing::StandInBoards boards_;
  ServiceStandIn& service_ = boards_.service;
  std::string home_ = testing::make_temp_dir();
  ScopedEnv home_env_{"HOME", home_};
  // With no value for XDG_CONFIG_HOME, a configuration path worked out by the XDG rules falls back
  // to one under HOME, which is the temporary directory, so the settings of the person running the
  // tests stay out of it.
  ScopedEnv xdg_{"XDG_CONFIG_HOME", std::nullopt};
  std::string key_ = testing::write_keypair_json(home_ + "/id.json", testing::rfc8032_keypair());
};

// Each row goes through run_chan_command as a user's command line would. The handler is told by
// the first text on standard error, so a change to the opening words of a handler's output needs
// the same change here.
TEST_F(ChanDispatchRuns, EveryWordReachesItsCommand) {
  struct Case {
    std::vector<std::string_view> args;
    std::optional<Error> error;  // none: success (Unexpected: any failure)
    std::string err_start;       // what the handler reached says first
    bool logs_in = false;        // a chat-room login was asked for
  };
  // Only the opening of the usage text, which is enough because the rows are compared by prefix;
  // TheSectionsInTheirOrder looks at the rest.
  const std::string usage_start = "vmrchan — the imageboard";
  const std::string missing_room =
      "Error: --room <room_id> is required for post\n"
      "Example: echo 'gm' | vmr chan post --room '!abc:127.0.0.1'\n"
      "       or: echo 'gm' | vmr chan post --board /defi/\n";
  // Several rows differ only in how they are routed. With --mine in front, "list" is no longer the
  // first word, so the posts view takes it as a board name. "post" with both --room and -b goes to
  // the board. "pub #abcd hello" posts into a thread, but "pub" alone is handed to the room
  // commands, which do not know it. "post" alone stops for want of a room without logging in,
  // while "history" and "join" log in first and then miss the room.
  const std::vector<Case> cases = {
      {{}, std::nullopt, usage_start},
      {{"help"}, std::nullopt, usage_start},
      {{"rooms", "--help"}, std::nullopt, usage_start},
      {{"--wallet", "/defi/"}, std::nullopt, usage_start},
      {{"list"}, std::nullopt, "\nvmrchan boards\n"},
      {{"--mine", "list"},
       std::nullopt,
       "Fetching vmrchan posts [list]...\n\n  (no board named list)"},
      {{"index"}, std::nullopt, "Fetching board index from relay...\n"},
      {{"boards"}, std::nullopt, "Fetching board index from relay...\n"},
      {{"read"}, std::nullopt, "Fetching vmrchan threads...\n"},
      {{"browse", "/defi/"}, std::nullopt, "Fetching vmrchan threads...\n"},
      {{"threads"}, std::nullopt, "Fetching vmrchan threads...\n"},
      {{"thread", "-n", "3"}, std::nullopt, "Fetching vmrchan threads...\n"},
      {{"own_threads", "--pubkey", "K"}, std::nullopt, "Fetching vmrchan own threads...\n"},
      {{"own-threads"},
       Error::MissingArgument,
       "Error: --pubkey <hex-pubkey> required for own_threads"},
      {{"replies", "-p", "K"}, std::nullopt, "Fetching vmrchan replies for K...\n"},
      {{"/defi/"}, std::nullopt, "Fetching vmrchan posts [/defi/]...\n"},
      {{"/alpha/", "-n", "50"}, std::nullopt, "Fetching vmrchan posts [/alpha/]...\n"},
      {{"post", "--board", "/defi/", "gm"}, std::nullopt, "kind:42 thread msg posted to /defi/"},
      {{"post", "--room", "R", "-b", "/x/", "gm"},
       std::nullopt,
       "kind:42 thread msg posted to /x/"},
      {{"pub", "#abcd", "hello"}, std::nullopt, "kind:42 thread msg posted to (thread)"},
      {{"publish", "-b", "/defi/", "gm"}, std::nullopt, "kind:42 thread msg posted to /defi/"},
      {{"reply", "abcd", "/meta/"}, std::nullopt, "kind:42 thread msg posted to /meta/"},
      {{"rep"}, Error::MissingArgument, "Usage: vmr chan reply <event-id> --board <board>\n"},
      {{"board", "list"}, Error::InvalidArgument, "Usage: vmr chan board create <name>"},
      {{"keygen"}, Error::MissingArgument, "Usage: vmr chan keygen --out <path>\n"},
      {{"sign"}, Error::MissingArgument, "Usage: vmr chan sign --seed-file <path>"},
      {{"chat", "5042"}, Error::MissingArgument, "Usage: vmr chan chat <chainId> <coinId>\n"},
      {{"chat-hide", "S", "c", "i"}, Error::InvalidArgument, "chat: chain id must be digits"},
      {{"post-swarm", "-b", "x", "--kind", "7"}, std::nullopt, "vmrchan: relay rejected the post"},
      {{"swarm-post", "-b", "x", "--kind", "7"}, std::nullopt, "vmrchan: relay rejected the post"},
      {{"post"}, Error::MissingRoom, missing_room},
      {{"send"}, Error::MissingRoom, missing_room},
      {{"--room", "!r:x", "post"},
       Error::Unexpected,
       "vmrchan: server refused the message: M_NOT_FOUND\n",
       true},
      // A word no room command takes is refused before the login.
      {{"pub"}, Error::InvalidArgument, "Unknown chan subcommand: pub\n" + usage_start},
      // Shown as the redactor shows a fragment: the word may be part of an address.
      {{"#abcd", "hello"}, Error::InvalidArgument, "Unknown chan subcommand: #abcd\n"},
      {{"bogus"}, Error::InvalidArgument, "Unknown chan subcommand: bogus\n"},
      {{"lsit", "--room", "R"}, Error::InvalidArgument, "Unknown chan subcommand: lsit\n"},
      {{"auth"}, std::nullopt, "vmrchan: authenticated (wallet: ", true},
      {{"rooms"}, std::nullopt, "", true},
      {{"history"}, Error::MissingRoom, "Usage: vmr chan history", true},
      {{"join"}, Error::MissingRoom, "Usage: vmr chan join", true},
      {{"invite"}, Error::MissingArgument, "Usage: vmr chan invite", true},
      {{"create"}, Error::MissingRoomName, "Usage: vmr chan create", true},
      {{"key"}, Error::NoHome, "", true},
  };
  // All rows share the fixture's one home directory and service, so whatever must not pass from
  // one row to the next is set up again inside the loop.
  for (const Case& c : cases) {
    std::string line;
    for (auto a : c.args) line += std::string(a) + " ";
    // The rows have no names, so the joined command line is what tells a reader of a failure which
    // row it came from.
    SCOPED_TRACE(line);
    // Drops the requests recorded for the previous row; without this, the first row that logs in
    // would make each later row look as if it had logged in too.
    service_.reset();
    CommandResult result;
    // Made anew for each row, so the prefix check sees this row's output only, and declared
    // outside the block below because its text is read after the command has returned.
    CapturedStderr err;
    {
      // Room commands write their results to standard output; the test's own reports go there
      // too, so it is taken back before any check.
      testing::ScopedStdin in("gm\n");
      testing::CapturedStdout out;
      const Context ctx = testing::command_context_with(boards_.settings, std::nullopt, key_);
      // The result is stored rather than checked on the spot, since the checks have to wait until
      // the block has given standard output back.
      result = run_chan_command(ctx, c.args);
    }
    if (c.error) {
      // An assertion and not an expectation, because error() below may only be read from a failed
      // result. It ends the whole test, so the rows after an unexpected success do not run.
      ASSERT_FALSE(result) << err.text;
      // Error::Unexpected serves as the wildcard of this table: the row must fail, but the code it
      // fails with is not compared.
      if (*c.error != Error::Unexpected) {
        EXPECT_EQ(result.error(), *c.error) << err.text;
      }
    } else {
      EXPECT_TRUE(result) << err.text;
    }
    // What follows the prefix is not compared, so a handler may add to the end of its message
    // without touching the table.
    EXPECT_TRUE(err.text.starts_with(c.err_start)) << err.text;
    bool logged_in = false;
    // A login is recognised by its request for a challenge. The comparison below works both ways:
    // a row with logs_in unset also proves that none was asked for, as for "bogus", which has to
    // be refused first.
    for (const auto& r : service_.requests()) logged_in |= r.path == "/vmrchat/auth/challenge";
    EXPECT_EQ(logged_in, c.logs_in);
  }
}

// A number option that does not read as a number of its size is refused where it stands, before
// anything is read, signed or sent, rather than replaced by its default.
TEST_F(ChanDispatchRuns, BadNumbersAreRefused) {
  // The message names the long form of the option even when the short one was typed: -n abc is
  // reported as an invalid value for --count. The word itself is shown as it was given.
  const auto refusal = [](std::string_view option, std::string_view word) {
    return fmt::format("Error: Invalid value for {}: '{}'\n", option, word);
  };
  struct Case {
    std::vector<std::string_view> args;
    std::string err;
  };
  // The values fail for different reasons: "abc" is no number, "-5" has a sign, "1.5" is no whole
  // number, "inf" is not finite, 4294967296 is one more than 32 bits hold and 65536 one more than
  // 16 bits hold. In the row with two bad numbers, --limit stands before -n and is the one
  // reported.
  const std::vector<Case> cases = {
      {{"read", "-n", "abc"}, refusal("--count", "abc")},
      {{"threads", "--limit", "-5", "-n", "x"}, refusal("--limit", "-5")},
      {{"own_threads", "--pubkey", "K", "-l", "4294967296"}, refusal("--limit", "4294967296")},
      {{"/defi/", "--count", "1.5"}, refusal("--count", "1.5")},
      {{"post", "--board", "/defi/", "--kind", "abc", "gm"}, refusal("--kind", "abc")},
      {{"reply", "abcd", "/meta/", "--kind", "65536"}, refusal("--kind", "65536")},
      {{"post-swarm", "-b", "x", "--agent-id", "z"}, refusal("--agent-id", "z")},
      {{"post-swarm", "-b", "x", "--post-n", "-1"}, refusal("--post-n", "-1")},
      {{"post-swarm", "-b", "x", "--kind", "7", "--gap-pct", "inf"}, refusal("--gap-pct", "inf")},
      {{"post-swarm", "--ts-ms", "soon", "-b", "x"}, refusal("--ts-ms", "soon")},
  };
  const Context ctx = testing::command_context_with(boards_.settings, std::nullopt, key_);
  for (const Case& c : cases) {
    std::string line;
    for (auto a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    service_.reset();
    CapturedStderr err;
    // A message is waiting on standard input, so a post that got past its bad number would have
    // something to send and would show up among the requests.
    testing::ScopedStdin in("gm\n");
    EXPECT_EQ(run_chan_command(ctx, c.args), fail(Error::InvalidArgument));
    // Compared as a whole and not by prefix: the progress line of a view, such as "Fetching
    // vmrchan threads...", must not be printed before the numbers have been read.
    EXPECT_EQ(err.text, c.err);
    EXPECT_TRUE(service_.requests().empty());
  }
}

// The room secret taken from the first line of standard input ("-" or no word), the message to
// post after it; given as a word it still works, with a warning.
TEST_F(ChanDispatchRuns, TheRoomSecretFromStandardInput) {
  const Context ctx = testing::command_context_with(boards_.settings, std::nullopt, key_);
  // The steps below hold views into this string, so it has to outlive them and stay unchanged once
  // it has been filled.
  std::string room;
  {
    testing::ScopedStdin in("");
    testing::CapturedStdout out;
    CapturedStderr err;
    ASSERT_TRUE(run_chan_command(ctx, std::vector<std::string_view>{"create", "agents"}))
        << err.text;
    const std::string created = out.text();
    ASSERT_TRUE(created.starts_with("Created room: !")) << created;
    // "Created room: " is 14 characters long, and the 15th one taken off is the closing newline.
    // For "Created room: !a:b\n", 19 characters, 19 - 15 leaves the 4 of "!a:b". The assertion
    // above guarantees at least 15 characters, so the subtraction cannot wrap.
    room = created.substr(14, created.size() - 15);
  }
  const std::string warning =
      "Warning: a room secret on the command line can be read by every user of this machine "
      "(process list); pass --key - and type or pipe it on the first line instead.\n";
  struct Step {
    std::vector<std::string_view> args;
    std::string input;
    std::optional<Error> error;
    std::string out;                // standard output
    std::vector<std::string> said;  // fragments of standard error
    bool warned = false;
  };
  // The order matters: three posts are made under one secret, then history reads them back with
  // it. The second post ends its secret with "\r\n", and the carriage return must not count as
  // part of it for the message to be readable later. In the third the secret is a word of the
  // command line, so the first line of input is already the message.
  const std::vector<Step> steps = {
      {{"post", "--room", room, "--key", "-"}, "s3cret\nmeet at 14:00\n", {}, "ok (encrypted)\n"},
      {{"post", "--room", room, "-k"}, "s3cret\r\nbring the keys\n", {}, "ok (encrypted)\n"},
      {{"-k", "s3cret", "post", "-r", room}, "third\n", {}, "ok (encrypted)\n", {}, true},
      {{"history", "--key", "--room", room},
       "s3cret\n",
       {},
       "",
       {": meet at 14:00\n", ": bring the keys\n", ": third\n"}},
      {{"history", "--room", room, "--key", "-"},
       "",
       Error::MissingArgument,
       "",
       {"Error: no room secret on standard input\n"}},
  };
  // The service is not reset between steps: the posts have to be there for history, and the loop
  // at the end looks through the requests of the whole test.
  for (const Step& step : steps) {
    std::string line;
    for (auto a : step.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    CommandResult result;
    std::string out;
    CapturedStderr err;
    {
      testing::ScopedStdin in(step.input);
      testing::CapturedStdout captured;
      result = run_chan_command(ctx, step.args);
      // Copied while the capture still exists, as the checks run after the block has ended it.
      out = captured.text();
    }
    if (step.error) {
      EXPECT_EQ(result, fail(*step.error)) << err.text;
    } else {
      EXPECT_TRUE(result) << err.text;
    }
    EXPECT_EQ(out, step.out);
    for (const std::string& piece : step.said) {
      // The pieces may stand anywhere in the text. Those for history begin at the colon, so
      // whatever the line shows before the message is not fixed here.
      EXPECT_NE(err.text.find(piece), std::string::npos) << piece << "\n" << err.text;
    }
    // Checked in both directions: the warning must appear when the secret is a word and must be
    // absent when it came from standard input.
    EXPECT_EQ(err.text.find(warning) != std::string::npos, step.warned) << err.text;
    // Neither shown nor sent as part of a message.
    EXPECT_EQ(err.text.find("s3cret"), std::string::npos) << err.text;
  }
  for (const auto& request : service_.requests()) {
    EXPECT_EQ(request.body.find("s3cret"), std::string::npos) << request.path;
    // The words of the first post are searched for as well as the secret, because an encrypted
    // message must not reach the service in the clear.
    EXPECT_EQ(request.body.find("meet at"), std::string::npos) << request.path;
  }
}

TEST(ChanUsage, TheSectionsInTheirOrder) {
  const std::string usage = chan_usage_text();
  size_t at = 0;
  // Each piece is searched for from the end of the one before, so the list proves the order as
  // well as the presence. Text between two pieces is not checked, and a new row of usage text
  // needs an entry only if its place matters.
  for (std::string_view line : {"USAGE:\n    vmr chan <subcommand> [options]\n",
                                "BROWSING (no wallet needed):\n",
                                "    list ",
                                "    index ",
                                "    read [board] [-n N] ",
                                "    read --agents ",
                                "    /defi/ ",
                                "    /alpha/ -n 50\n",
                                "    threads [-n N] ",
                                "    own_threads --pubkey X ",
                                "    replies --pubkey X ",
                                "POSTING TO NOSTR BOARDS (keypair required):\n",
                                "post --board /defi/\n",
                                "post --board /alpha/\n",
                                "post --board /scam/\n",
                                "--subject <text>",
                                "--keypair <path>",
                                "SIGNING LOCALLY (",
                                "    keygen --out <path> ",
                                "    sign --seed-file <path> --reply-to <id>",
                                "--tag <k> <v>",
                                "PAD COIN CHAT (kept by rpc, not a board):\n",
                                "    chat <chainId> <coinId> ",
                                "    chat-hide <chainId> <coinId> <id> ",
                                "$TGBOT_INTERNAL_SECRET",
                                "POSTING TO VMRCHAT ROOMS (wallet required):\n",
                                "    auth ",
                                "cached 23h",
                                "    rooms ",
                                "post --room <id>\n",
                                "PRIVATE ROOMS (for coordinating agents):\n",
                                "    create <name> [topic] --private\n",
                                "    invite --room <id> <wallet>\n",
                                "    join --room <id>\n",
                                "M_FORBIDDEN",
                                "WHAT --key DOES NOT PROTECT AGAINST, TODAY:\n",
                                "no forward secrecy, no revocation",
                                "ALIASES:\n",
                                "pub, publish, send = post",
                                "browse = read",
                                "own-threads = own_threads",
                                "post-swarm, swarm-post = agent post",
                                "WALLET SELECTION:\n",
                                "vmr wallets ",
                                "vmr wallets select <label|#>",
                                "OPTIONS:\n",
                                "--room, -r <id>",
                                "--count, -n <N>",
                                "--agents, -a",
                                "--pubkey <hex>",
                                "EXAMPLES:\n",
                                "vmr chan list\n",
                                "vmr chan read /defi/ -n 30\n",
                                "vmr chan threads\n",
                                "chan post --room"}) {
    const size_t found = usage.find(line, at);
    // Stops at the first miss, because the position for the next search is worked out from this
    // match and would be meaningless without one.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
    at = found + line.size();
  }
}

}  // namespace
}  // namespace vmr
