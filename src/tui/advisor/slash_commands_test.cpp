/*
 * Drives the advisor's slash commands from a typed line to the chat log, and checks the help text
 * and the address finder that go with them. Each transcript row gets a newly filled app state,
 * goes through advisor_handle_input with stub planner roads, and is compared with the resulting
 * chat transcript and relay outbox. The stubs write their arguments into the chat, so a row shows
 * which intent and address a command was routed to without a planner running. Afterwards the
 * commands named in the help text are looked up among the row inputs, which ties the two lists
 * together.
 */
#include "tui/advisor/slash_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "mcp/tools_general.hpp"
#include "support/tui_state_fixture.hpp"
#include "tui/advisor/chat_engine.hpp"
#include "tui/advisor/chat_input.hpp"
#include "tui/advisor/tools.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

using testing::TuiFixtureKeys;

// A whole number of seconds, so the division by 1000 in the post check loses nothing: queued posts
// must carry 1'700'000'000.
constexpr int64_t kSlashNowMs = 1'700'000'000'000;

// Planner roads that write what they were asked to do.
void slash_plan(AdvisorContext& context, AdvisorIntent intent, std::string_view address) {
  // The intent is printed as its number and the address follows a space even when it is empty,
  // which is why rows without an address expect a trailing space, as in "plan 3 ".
  advisor_post_text(context, fmt::format("plan {} {}", static_cast<int>(intent), address));
}
void slash_action(AdvisorContext& context, AdvisorIntent intent, AdvisorAction action,
                  bool compose) {
  // The suffix appears only when compose is true, so "/balance" ("action 2 0 compose") and
  // "/pools" ("action 1 1") also pin that flag.
  advisor_post_text(context, fmt::format("action {} {}{}", static_cast<int>(intent),
                                         static_cast<int>(action), compose ? " compose" : ""));
}
// Has static lifetime, since each context keeps just a pointer to it.
constexpr AdvisorRoads kSlashRoads{.run_plan = slash_plan, .run_action = slash_action};

// The fixture with two more boards, "Risk" (7) and "Memes" (8), two posts on board 0 and six on
// Memes; its clock stands at kSlashNowMs.
std::unique_ptr<AppState> slash_state() {
  auto state = testing::filled_tui_state();
  state->seams.clock = [] { return kSlashNowMs; };
  StateLock held(*state);
  tui_add_board(held, state->feed, "Risk");
  tui_add_board(held, state->feed, "Memes");
  // Posts are pushed oldest first: k = 0 and 1 become "defi 0" and "defi 1", k = 2 to 7 become
  // "meme 2" to "meme 7". The browse rows rely on this order, with "meme 7" as the newest.
  for (size_t k = 0; k < 8; ++k) {
    FeedItem item;
    item.role = kRolePeer;
    item.board = k < 2 ? 0 : 8;
    item.set_text(fmt::format("{} {}", k < 2 ? "defi" : "meme", k));
    tui_feed_push(held, state->feed, item);
  }
  return state;
}

// Produces the expected answer with the same formatter the command uses, so the rows check routing
// and framing rather than the wording. The key must belong to a pool of the fixture, because the
// lookup result is dereferenced unchecked.
std::string slash_describe(AppState& state, const Pubkey& key,
                           uint16_t (*describe)(const PoolInfo&, AnswerBuffer)) {
  std::array<char, kAnswerText> out;
  StateLock held(state);
  return std::string(out.data(), describe(*pool_by_key(held, state.pool_map, key), out));
}

struct SlashPost {
  uint8_t board;
  std::string text;
};

struct SlashRow {
  std::string input;
  std::vector<std::string> transcript;
  std::optional<SlashPost> post = std::nullopt;  // the post queued for the relay
};

TEST(AdvisorSlashCommands, Transcripts) {
  // Used only to work out expected texts. The rows run on states of their own, built by the same
  // function, so both see equal pool data.
  auto probe = slash_state();
  const Pubkey big = TuiFixtureKeys::pool_usdt_usdc();
  const std::string address = to_base58(big);
  // Eight characters are the shortest address prefix that the rows show being accepted.
  const std::string prefix = address.substr(0, 8);
  const std::string candles = slash_describe(*probe, big, describe_pool_candles);
  const std::string il = slash_describe(*probe, big, describe_il_estimate);
  const std::string help(kAdvisorHelpText);
  const std::string explain_il(mcp::advisor_explain_topic("il"));
  // The five newest posts of all boards, newest first. It is also expected when the count is 300
  // or "?", and when only "/defi/" is given; "/browse 9 /defi/" shows that a usable count lifts
  // the list to all eight posts.
  const std::string browse_all =
      "3/21/1: Recent messages:\n  [anon] meme 7\n  [anon] meme 6\n  [anon] meme 5\n"
      "  [anon] meme 4\n  [anon] meme 3\n";
  const std::vector<std::string> quote_usage = {"1/0/0: Usage: /quote <pool_addr>"};
  const std::vector<std::string> lp = {"2/15/1: lp_positions",
                                       "3/15/1: No LP positions found in wallet."};
  const std::vector<std::string> balance = {"1/0/0: action 2 0 compose"};

  // Several rows sit on either side of a limit: seven characters after "/candles" give the usage
  // text, while eight reach the lookup and fail there. "/post Risk hello" goes to board 7, but
  // "/post hello world" goes to board 0 with both words kept, as "hello" names no board. The
  // 100-character post is cut to 60 in the chat answer only; the queued text stays whole.
  const std::vector<SlashRow> rows = {
      {"", {}},
      {"/help", {"3/10/1: " + help}},
      {"/help me", {"3/10/1: " + help}},
      {"/status", {"1/0/0: action 16 7"}},
      {"/balance", balance},
      {"/bal", balance},
      {"/Balance", {"5/0/0: Unknown command: /Balance. Type /help."}},
      {"/", {"5/0/0: Unknown command: /. Type /help."}},
      {"/" + std::string(120, 'z'), {"5/0/0: Unknown command."}},
      {"/pools", {"1/0/0: action 1 1"}},
      {"/analyze", {"1/0/0: Usage: /analyze <pool_address>"}},
      {"/analyze   " + address + "  ", {"1/0/0: plan 0 " + address}},
      {"/pool " + prefix, {"1/0/0: plan 0 " + prefix}},
      {"/quote", quote_usage},
      {"/quote abc", quote_usage},
      {"/quote swap 5 from " + address + " now", {"1/0/0: plan 10 " + address}},
      {"/quote abcdefgh", {"1/0/0: plan 10 abcdefgh"}},
      {"/risk", {"1/0/0: plan 3 "}},
      {"/scout", {"1/0/0: plan 4 "}},
      {"/farms", {"1/0/0: plan 9 "}},
      {"/ob", {"1/0/0: plan 14 "}},
      {"/orderbook", {"1/0/0: plan 14 "}},
      {"/gov", {"1/0/0: plan 15 "}},
      {"/governance", {"1/0/0: plan 15 "}},
      {"/vpools", {"1/0/0: plan 11 "}},
      {"/memes", {"1/0/0: plan 11 "}},
      {"/launch", {"1/0/0: plan 12 "}},
      {"/portfolio", {"1/0/0: plan 7 "}},
      {"/explain", {"1/0/0: Usage: /explain <topic>  (try: il, tvl, amp, lp, farming, vpool, ml)"}},
      {"/explain il", {"2/8/1: explain", "3/8/1: " + explain_il}},
      {"/lp", lp},
      {"/positions", lp},
      {"/candles 1234567", {"1/0/0: Usage: /candles <pool_address>"}},
      {"/candles 11111111", {"5/0/0: Pool not found. Use /pools to list."}},
      {"/candles " + prefix, {"2/16/1: pool_candles", "3/16/1: " + candles}},
      {"/chart " + address, {"2/16/1: pool_candles", "3/16/1: " + candles}},
      {"/il", {"1/0/0: Usage: /il <pool_address>"}},
      {"/il 11111111", {"5/0/0: Pool not found. Use /pools to list."}},
      {"/il " + prefix, {"2/17/1: il_estimate", "3/17/1: " + il}},
      {"/post", {"1/0/0: Usage: /post [board] <message>  (boards: Trading, Risk, Memes)"}},
      {"/post Risk", {"1/0/0: Usage: /post [board] <message>"}},
      {"/post Risk   ", {"1/0/0: Usage: /post [board] <message>"}},
      {"/post Risk hello",
       {"2/20/1: vmrchan_post", "3/20/1: Posted to /Risk: \"hello\""},
       SlashPost{7, "hello"}},
      {"/post Memes   wow  such ",
       {"2/20/1: vmrchan_post", "3/20/1: Posted to /Memes: \"wow  such\""},
       SlashPost{8, "wow  such"}},
      {"/post hello world",
       {"2/20/1: vmrchan_post", "3/20/1: Posted to /Trading: \"hello world\""},
       SlashPost{0, "hello world"}},
      {"/post " + std::string(100, 'x'),
       {"2/20/1: vmrchan_post", "3/20/1: Posted to /Trading: \"" + std::string(60, 'x') + "\""},
       SlashPost{0, std::string(100, 'x')}},
      {"/browse", {"2/21/1: vmrchan_browse", browse_all}},
      {"/browse 300", {"2/21/1: vmrchan_browse", browse_all}},
      {"/browse ?", {"2/21/1: vmrchan_browse", browse_all}},
      {"/browse 3 Memes",
       {"2/21/1: vmrchan_browse",
        "3/21/1: Recent messages on /Memes:\n  [anon] meme 7\n  [anon] meme 6\n  [anon] meme 5\n"}},
      {"/browse 9 /defi/",
       {"2/21/1: vmrchan_browse",
        "3/21/1: Recent messages:\n  [anon] meme 7\n  [anon] meme 6\n  [anon] meme 5\n"
        "  [anon] meme 4\n  [anon] meme 3\n  [anon] meme 2\n  [anon] defi 1\n  [anon] defi 0\n"}},
      {"/browse /defi/", {"2/21/1: vmrchan_browse", browse_all}},
      {"/browse Risk",
       {"2/21/1: vmrchan_browse", "3/21/1: Recent messages on /Risk:\n  (no messages yet)"}},
  };
  for (const SlashRow& row : rows) {
    SCOPED_TRACE(row.input);
    // A new state for each row keeps the chat lines and queued posts of one command out of the
    // next row's comparison.
    auto state = slash_state();
    AdvisorContext context{.state = *state, .roads = &kSlashRoads};
    // Enters through the general input handler, not the slash function, so the dispatch on "/" is
    // covered and the empty input can be a row too.
    advisor_handle_input(context, row.input);
    EXPECT_EQ(testing::chat_transcript(*state), row.transcript);
    const RelayOutbox& outbox = state->feed.outbox;
    // Must be an ASSERT: with an empty outbox, the read at its head below would look at an item
    // nobody queued.
    ASSERT_EQ(outbox.count, row.post ? 1 : 0);
    if (!row.post) continue;
    const FeedItem& queued = outbox.items[outbox.head];
    EXPECT_EQ(queued.board, row.post->board);
    EXPECT_EQ(queued.view(), row.post->text);
    EXPECT_EQ(queued.role, kRoleUser);
    EXPECT_EQ(queued.source, 2);
    EXPECT_EQ(queued.time, kSlashNowMs / 1000);
    // The post shows in the feed at once.
    EXPECT_EQ(state->feed.feed.oldest(state->feed.feed.count - 1).view(), row.post->text);
  }

  // Every command of the help text has a row.
  std::set<std::string> tested;
  // An input without a space makes find return npos, and substr then keeps the whole input, so
  // "/lp" and "/explain il" both reduce to their bare command.
  for (const SlashRow& row : rows) tested.insert(row.input.substr(0, row.input.find(' ')));
  size_t at = 0;
  size_t commands = 0;
  while ((at = help.find('/', at)) != std::string::npos) {
    // A command ends at a space or a line feed. The search resumes from there, so the same slash
    // is not found twice.
    const size_t end = help.find_first_of(" \n", at);
    const std::string command = help.substr(at, end - at);
    EXPECT_TRUE(tested.count(command)) << command;
    ++commands;
    at = end;
  }
  // Without this count, a help text in which the loop found no slash would pass unnoticed.
  EXPECT_EQ(commands, 20u);
}

TEST(AdvisorSlashCommands, HelpText) {
  EXPECT_EQ(kAdvisorHelpText.size(), 252u);
  // Five line feeds separate six lines, so the text has no final one.
  EXPECT_EQ(std::count(kAdvisorHelpText.begin(), kAdvisorHelpText.end(), '\n'), 5);
  EXPECT_TRUE(kAdvisorHelpText.starts_with("/help /status /balance /pools /analyze <addr>\n"));
  EXPECT_TRUE(kAdvisorHelpText.ends_with("\nOr ask naturally: \"what pools should I enter?\""));
}

TEST(AdvisorSlashCommands, FindBase58Token) {
  const std::string key = to_base58(TuiFixtureKeys::pool_sol_usdc());
  struct Row {
    std::string text;
    std::optional<std::string> token;
  };
  // The lengths sit on the edges: 31 and 45 characters are refused, 32 and 44 accepted. In the
  // third row two tokens qualify and the earlier one must win, even though the later one is a real
  // key.
  const Row rows[] = {
      {"analyze " + key + " please", key},
      {key, key},
      {"  " + std::string(32, '2') + " " + key, std::string(32, '2')},
      {std::string(31, '2') + " " + std::string(45, '2'), std::nullopt},
      {std::string(44, 'a'), std::string(44, 'a')},
      // 0, O, I and l are not base58.
      {std::string(40, 'a') + "0", std::nullopt},
      {std::string(40, 'a') + "O", std::nullopt},
      {std::string(40, 'a') + "I", std::nullopt},
      {std::string(40, 'a') + "l", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto token = find_base58_token(row.text);
    // The token is a view into row.text, so it is copied into a string to compare by value with
    // the expected one.
    EXPECT_EQ(token ? std::optional<std::string>(*token) : std::nullopt, row.token);
  }
}

}  // namespace
}  // namespace vmr::tui
