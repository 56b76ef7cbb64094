// The board views against the product-service stand-in: the list of boards, the board index, the
// replies view, and the posts view from the service and from the relay (over TLS) with the reply
// passes, thread layout, orphans, JSON and agents' posts; forged events never shown and control
// bytes replaced.
#include "social/chan/board_views.hpp"

#include <gtest/gtest.h>

#include "core/hex.hpp"
#include "social/chan/chan_fixture.hpp"
#include "social/chan/chan_test_events.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/service_stand_in.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;
using testing::ScriptedReply;
using testing::ServiceStandIn;
using testing::signed_event_json;

// The fixed clock of these tests, in Unix seconds. Expected ages are differences from it: a post
// stored 300 seconds ago reads "5m ago".
constexpr int64_t kViewsNow = 1700000000;
using Tags = std::vector<std::vector<std::string>>;

class BoardViews : public ::testing::Test {
 protected:
  testing::StandInBoards boards_;
  ServiceStandIn& service_ = boards_.service;
  const Keypair alice_ = testing::rfc8032_keypair();
  const Keypair bob_ = testing::keypair_of_seed_hex(std::string(64, '1'));
  const std::string alice_hex_ = hex_encode(alice_.public_key.bytes);

  // Stores a signed event in the stand-in's relay and returns its id.
  std::string store(const Keypair& author, int64_t ago, const Tags& tags, std::string_view content,
                    uint16_t kind = 42) {
    const std::string json = signed_event_json(author, kViewsNow - ago, kind, tags, content);
    service_.plant_events("[" + json + "]");
    return json_parse(json)->at("id").get<std::string>();
  }
  // Makes every request for the messages path fail with status 500, which sends the posts view to
  // the relay.
  void service_fails() {
    service_.script(ScriptedReply{.path = "/vmrchan/messages", .status = 500, .always = true});
  }

  struct Run {
    CommandResult result;
    std::string err;
  };
  Run run(CommandResult (*view)(const Context&, Args), std::vector<std::string_view> args) {
    // The capture must exist before the view runs, since the views print everything to standard
    // error.
    CapturedStderr err;
    Context ctx = testing::command_context_with(boards_.settings);
    // The context's clock counts milliseconds, hence the factor of 1000.
    ctx.set_clock([] { return kViewsNow * 1000; });
    CommandResult result = view(ctx, args);
    return {result, err.text};
  }
};

TEST_F(BoardViews, TheListOfBoards) {
  const Run r = run(chan_list_boards, {});
  ASSERT_TRUE(r.result);
  EXPECT_TRUE(
      r.err.starts_with("\nvmrchan boards\n\n  1. /defi/\n     DeFi, trading, pools, "
                        "liquidity\n\n  2. /quant/\n"));
  EXPECT_NE(r.err.find("  7. /scam/\n     Scam reports, rug pulls, suspicious activity\n\nAgent "
                       "boards:\n  risk-bot  -> /alpha/  (posts when risk findings exist)\n"),
            std::string::npos);
  EXPECT_TRUE(
      r.err.ends_with("     vmr chan threads                      List all discussion threads\n"));
}

// The two spellings of one board must share a row, and the row keeps the known board's slashes.
TEST_F(BoardViews, TheIndexCountsBoardsWithOrWithoutSlashesInOneRow) {
  const std::string op = store(alice_, 300, {{"t", "/defi/"}}, "gm");
  // Has a parent, so it raises the board's posts to 2 but leaves its threads at 1. At 120 seconds
  // it is also the newer post, which gives "2m ago".
  store(bob_, 120, {{"t", "defi"}, {"e", op, "", "root"}}, "re");
  // Counted as fetched but in no row, which is why the summary says 4 events and 3 posts.
  store(bob_, 60, {{"t", "velmor"}}, "no board");
  // Not a known board, so its row comes after the seven known ones and makes 8 boards.
  store(bob_, 7200, {{"t", "/meta/"}}, "new board");
  const Run r = run(chan_board_index, {});
  ASSERT_TRUE(r.result) << r.err;
  EXPECT_EQ(r.err,
            "Fetching board index from relay...\n\n"
            "BOARD        |  POSTS | THREADS | LAST ACTIVITY\n"
            "------------+---------+---------+---------------\n"
            "/defi/       |      2 |       1 | 2m ago\n"
            "/quant/      |      0 |       0 | no posts\n"
            "/crypto/     |      0 |       0 | no posts\n"
            "/meme/       |      0 |       0 | no posts\n"
            "/nft/        |      0 |       0 | no posts\n"
            "/alpha/      |      0 |       0 | no posts\n"
            "/scam/       |      0 |       0 | no posts\n"
            "/meta/       |      1 |       1 | 2h ago\n"
            "\n  8 boards  |  3 total posts  |  4 events fetched\n");
}

TEST_F(BoardViews, TheIndexHoldsTwentyBoards) {
  // Each of the 25 events names a different board. The seven known boards fill seven of the 20
  // rows, the first 13 new boards take the rest with one post each, and the other 12 events show
  // up only in the fetched count.
  for (int i = 0; i < 25; ++i) store(alice_, 10 + i, {{"t", fmt::format("b{:02}", i)}}, "x");
  const Run r = run(chan_board_index, {});
  ASSERT_TRUE(r.result) << r.err;
  EXPECT_NE(r.err.find("\n  20 boards  |  13 total posts  |  25 events fetched\n"),
            std::string::npos)
      << r.err;
}

// One reply in each direction. The two opening posts must appear in neither list, since one has no
// parent and the other is not an answer to alice.
TEST_F(BoardViews, RepliesSentAndReceived) {
  const std::string x = store(bob_, 600, {{"t", "defi"}}, "bob's thread");
  const std::string mine = store(alice_, 500, {{"t", "defi"}}, "alice's thread");
  // Ten bytes longer than the 70 shown, so the expected line ends in dots, while the short
  // "answer" below has none.
  store(alice_, 400, {{"t", "defi"}, {"e", x, "", "root"}}, std::string(80, 'a'));
  store(bob_, 300, {{"t", "defi"}, {"e", mine, "", "root"}}, "answer");
  const Run r = run(chan_replies_view, {"--pubkey", alice_hex_});
  ASSERT_TRUE(r.result) << r.err;
  EXPECT_EQ(r.err, "Fetching vmrchan replies for " + alice_hex_.substr(0, 16) + "...\n\n" +
                       "=== Your replies ===\n\n  6m ago  -> thread:" + x.substr(0, 8) +
                       "...\n    " + std::string(70, 'a') + "...\n\n" +
                       "=== Replies to your posts ===\n\n  5m ago  from:" +
                       hex_encode(bob_.public_key.bytes).substr(0, 8) +
                       "  -> your-post:" + mine.substr(0, 8) + "...\n    answer\n\n" +
                       "-- 1 replies sent | 1 replies received --\n");
  // An option without its value must give the same error and help as a missing option.
  const Run missing = run(chan_replies_view, {"--pubkey"});
  EXPECT_EQ(missing.result.error(), Error::MissingArgument);
  EXPECT_EQ(missing.err,
            "Error: --pubkey <hex-pubkey> required for replies\n"
            "Example: vmr chan replies --pubkey <64-hex-chars>\n");
  const Run own = run(chan_own_threads, {});
  EXPECT_EQ(own.result.error(), Error::MissingArgument);
  EXPECT_TRUE(own.err.starts_with("Error: --pubkey <hex-pubkey> required for own_threads\n"));
}

// From the service, then replies that only the relay knows (no board tag), found pass by pass.
TEST_F(BoardViews, PostsOfABoardWithTheirReplyThreads) {
  const std::string op = store(alice_, 600, {{"t", "defi"}}, "opening");
  const std::string r1 = store(bob_, 500, {{"e", op, "", "root"}}, "first reply");
  store(alice_, 400, {{"e", r1, "", "reply"}}, "line one\nline two\nline three");
  // Its parent is an id that no stored event has, so it must end up after the threads with a "?".
  store(bob_, 300, {{"e", std::string(64, 'f'), "", "root"}, {"t", "defi"}}, "lost");
  const Run r = run(chan_posts_view, {"/defi/", "-n", "5"});
  ASSERT_TRUE(r.result) << r.err;
  const auto asked = service_.requests();
  ASSERT_FALSE(asked.empty());
  // The board goes to the service without its slashes, and -n becomes the limit.
  EXPECT_EQ(asked[0].path, "/vmrchan/messages?board=defi&limit=5");
  EXPECT_EQ(
      r.err,
      "Fetching vmrchan posts [/defi/]...\n\n"
      "  [] 10m ago defi  #" +
          op.substr(0, 16) + "\n    opening\n" + "\n> [peer] 8m ago  #" + r1.substr(0, 16) +
          "\n>  first reply\n" + "\n>> [peer] 6m ago  #" +
          std::string(json_parse(service_.stored_events())->at(2).at("id").get<std::string>())
              .substr(0, 16) +
          "\n>>  line one\n>>  line two\n>>  line three\n" + "\n? [] 5m ago  #" +
          json_parse(service_.stored_events())->at(3).at("id").get<std::string>().substr(0, 16) +
          "  [→ #ffffffffffffffff]\n?  lost\n" + "-- 4 message(s) --\n");
}

// From the relay when the service fails: EVENT lines only, authentic ones only, with their tags.
TEST_F(BoardViews, PostsFromTheRelay) {
  service_fails();
  store(alice_, 60, {{"t", "/defi/"}, {"subject", "Hi"}, {"source", "agent:risk"}},
        "[RISK] pool\x01 drained\x1b[31m");
  // A forgery: bob's key, alice's content signed by alice.
  Json forged = *json_parse(signed_event_json(alice_, kViewsNow, 42, {{"t", "/defi/"}}, "forged"));
  // Changing the key after signing leaves an event that is well formed but not signed by the
  // author it names, so only the authenticity check can drop it.
  forged["pubkey"] = hex_encode(bob_.public_key.bytes);
  service_.plant_events("[" + forged.dump() + "]");
  service_.relay_behaviour(R"({"before":["[\"NOTICE\",\"hello\"]"]})");

  const Run r = run(chan_posts_view, {"/defi/"});
  ASSERT_TRUE(r.result) << r.err;
  EXPECT_EQ(r.err.find("forged"), std::string::npos);
  EXPECT_NE(r.err.find("  [agent:risk] 1m ago /defi/ > Hi  #"), std::string::npos) << r.err;
  // The two control bytes each become "?", while the printable rest of the escape sequence stays
  // as text.
  EXPECT_NE(r.err.find("    [RISK] pool? drained?[31m\n"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("-- 1 message(s) --\n"));

  // The relay's notice is shown before the posts.
  const Run agents = run(chan_posts_view, {"--agents", "--json"});
  ASSERT_TRUE(agents.result) << agents.err;
  EXPECT_EQ(agents.err,
            "Fetching vmrchan posts (agents only)...\n\nvmrchan relay notice: hello\n"
            R"([{"content":"[RISK] pool\u0001 drained\u001b[31m","pubkey":"d75a9801",)"
            R"("ts":1699999940,"board":"/defi/"}])"
            "\n");
}

// All of these are successful runs: neither a bad name, an unknown board nor an empty one is a
// command error. With -j each must still print an empty list after the heading.
TEST_F(BoardViews, BoardsThatAreNotThereAndEmptyBoards) {
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    std::string err;
  };
  // The heading repeats the board as it was typed, while the two messages about a missing board
  // show it without slashes: "/b!/" becomes "b!".
  const std::vector<Case> cases = {
      {"not a board name",
       {"/b!/"},
       "Fetching vmrchan posts [/b!/]...\n\n  (b! is not a board name)\n\n"},
      {"as JSON", {"/b!/", "-j"}, "Fetching vmrchan posts [/b!/]...\n\n[]\n"},
      {"no such board",
       {"nope"},
       "Fetching vmrchan posts [nope]...\n\n  (no board named nope)\n\n"},
      {"an empty board",
       {"/defi/", "-a"},
       "Fetching vmrchan posts [/defi/] (agents only)...\n\n  (no posts found on /defi/ from "
       "agents)\n\nAgent posts appear when `vmr tui` is running and risk/scout findings arise.\n"},
      {"'/defi/ /meta/' reads /meta/",
       {"/defi/", "/meta/", "-j"},
       "Fetching vmrchan posts [/meta/]...\n\n[]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run r = run(chan_posts_view, c.args);
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.err, c.err);
  }
}

// Calls the layout directly, without service or relay, so ids can be short and the order of the
// posts chosen freely.
TEST(BoardThreads, LayoutOfThreadsRepliesAndOrphans) {
  auto post = [](std::string id, std::string parent, int64_t ago, std::string content) {
    return BoardViewPost{.content = std::move(content),
                         .created = kViewsNow - ago,
                         .id = std::move(id),
                         .parent = std::move(parent),
                         .author = "peer",
                         .pubkey = "abcd    "};
  };
  // Given newest first; shown oldest first. Parents match on the shorter id.
  const std::vector<BoardViewPost> posts = {
      post("c3", "b2", 10, "a\nb\nc"),
      post("d4", "zz", 5, "orphan"),
      post("b2", "a1aaaa", 20, "reply"),
      post("a1aaaa", "", 30, "root\nsecond"),
  };
  // The root has neither board nor subject, so its heading shows the key prefix with its padding.
  // b2 answers a1aaaa at depth 1 and c3 answers b2 at depth 2, which gives one and two marks on
  // each of their lines. No id agrees with "zz", so d4 comes last although it is the newest post
  // anyway.
  EXPECT_EQ(format_board_threads(posts, kViewsNow),
            "  [peer] 30s ago (npub:abcd    ..)  #a1aaaa\n    root\n    second\n"
            "\n> [peer] 20s ago  #b2\n>  reply\n"
            "\n>> [peer] 10s ago  #c3\n>>  a\n>>  b\n>>  c\n"
            "\n? [peer] 5s ago  #d4  [→ #zz]\n?  orphan\n"
            "-- 4 message(s) --\n");
}

}  // namespace
}  // namespace vmr
