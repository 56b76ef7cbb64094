/*
 * Runs advisor tools by name on states built in memory and compares the answers with literal
 * texts, or with what the describe functions return for the same data. Calls by name go through
 * tools_run, which copies the written bytes and the tag out of the dispatcher; pure formatters get
 * hand-built pools instead. The helpers that touch a state take its lock themselves, so a test
 * must release its own StateLock before calling them. Each test builds its own state, and the
 * order of tests does not matter.
 */
#include "tui/advisor/tools.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "mcp/tools_general.hpp"
#include "support/tui_state_fixture.hpp"
#include "tui/advisor/advisor_context.hpp"
#include "tui/advisor/chat_roles.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

using testing::fixture_key;
using testing::TuiFixtureKeys;

// Installed as the state's clock by tests whose answers may involve time, so that repeated runs
// see the same moment.
constexpr int64_t kToolsNowMs = 1'700'000'000'000;

// Owns a copy of the answer, so it stays valid after the result buffer of tools_run is gone.
struct ToolsRun {
  std::string text;
  uint8_t tag = 0;
};

// Builds a new context for each call, so only `state` carries anything from one call to the next.
// The buffer starts uninitialised and is not read as a terminated string: just the
// `outcome.length` bytes the tool reports are copied. The caller must not hold the state lock.
ToolsRun tools_run(AppState& state, std::string_view name, std::string_view arguments) {
  AdvisorContext context{.state = state};
  std::array<char, kToolResultText> out;
  const ToolOutcome outcome = advisor_run_tool(context, name, arguments, out);
  return {std::string(out.data(), outcome.length), outcome.tag};
}

std::string tools_prefix(const Pubkey& key, size_t chars) {
  return to_base58(key).substr(0, chars);
}

// Counts line breaks, not rows: a last row without a break adds nothing, so a header followed by
// three such rows counts as 3.
size_t tools_lines(std::string_view text) { return std::count(text.begin(), text.end(), '\n'); }

// Copies the pool while the lock is held; the return value is complete before `held` is released.
// The key must be in the map, since the lookup result is dereferenced unchecked.
PoolInfo tools_pool_copy(AppState& state, const Pubkey& key) {
  StateLock held(state);
  return *pool_by_key(held, state.pool_map, key);
}

// Gives the text of one describe function without any state or lock. The string is built after
// `describe` has filled the buffer and returned its length, so the order in which the two
// arguments are evaluated does not matter.
std::string tools_describe(const PoolInfo& pool,
                           uint16_t (*describe)(const PoolInfo&, AnswerBuffer)) {
  std::array<char, kAnswerText> out;
  return std::string(out.data(), describe(pool, out));
}

// A pool with the given symbols, balances and decimals, outside any state.
PoolInfo tools_pool(std::string_view s0, std::string_view s1, uint64_t b0, uint64_t b1, uint8_t d0,
                    uint8_t d1, uint64_t amp = 1) {
  PoolInfo pool;
  pool.address = fixture_key(0x70);
  // Symbols are copied without a bounds check or terminator, so they must fit the pool's arrays;
  // the lengths are stored separately below. An empty symbol gives length 0, which the
  // impermanent-loss test relies on.
  std::copy(s0.begin(), s0.end(), pool.symbol0.begin());
  std::copy(s1.begin(), s1.end(), pool.symbol1.begin());
  pool.symbol0_len = static_cast<uint8_t>(s0.size());
  pool.symbol1_len = static_cast<uint8_t>(s1.size());
  pool.pool.balance0 = b0;
  pool.pool.balance1 = b1;
  pool.decimals0 = d0;
  pool.decimals1 = d1;
  pool.pool.amp = amp;
  return pool;
}

TEST(AdvisorTools, TableListsTheSixteenToolsOneObjectPerLine) {
  const std::string_view json = advisor_tools_json();
  ASSERT_TRUE(json.starts_with("[\n"));
  ASSERT_TRUE(json.ends_with("}\n]"));
  const auto tools = nlohmann::json::parse(json);
  const std::vector<std::string> expected = {
      "list_pools",    "analyze_pool",   "check_balance",     "risk_scan",
      "scout_scan",    "farm_check",     "list_vpools",       "system_status",
      "explain_topic", "lp_positions",   "pool_candles",      "il_estimate",
      "vmrchan_post",  "vmrchan_browse", "orderbook_summary", "governance_status"};
  ASSERT_EQ(tools.size(), expected.size());
  // The opening bracket's line and the sixteen object lines each end in a break, and the closing
  // bracket has none: 17 in all. Pretty-printing an object over several lines would fail here
  // although the JSON still parses.
  EXPECT_EQ(tools_lines(json), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(tools[i]["type"], "function");
    EXPECT_EQ(tools[i]["function"]["name"], expected[i]);
    EXPECT_EQ(tools[i]["function"]["parameters"]["type"], "object");
  }
  // Index 12 is vmrchan_post in the expected order. Its board has a default, so the message alone
  // is required.
  const auto& post = tools[12]["function"]["parameters"];
  EXPECT_EQ(post["required"], nlohmann::json::array({"message"}));
  EXPECT_EQ(post["properties"]["board"]["description"],
            "Board name (e.g. Trading, Risk, Memes). Default: Trading");
  // check_balance takes no arguments: its properties must be an empty object rather than missing,
  // and it has no "required" list.
  EXPECT_EQ(tools[2]["function"]["parameters"]["properties"], nlohmann::json::object());
  EXPECT_FALSE(tools[2]["function"]["parameters"].contains("required"));
}

TEST(AdvisorTools, ArgumentReaders) {
  struct Row {
    std::string_view arguments;
    std::optional<uint8_t> number;
    std::optional<std::string_view> text;
  };
  // Both readers see every row, so a value of one kind must also be refused by the other: a quoted
  // 7 is text and no number. 255 and 256 straddle the uint8_t limit, an escaped quote does not end
  // the text, an empty string differs from an absent one, and a space between the key and its
  // colon hides the key.
  const Row rows[] = {
      {R"({"v": 3})", 3, std::nullopt},
      {R"({"v":255})", 255, std::nullopt},
      {R"({"v":256})", std::nullopt, std::nullopt},
      {R"({"v":-3})", std::nullopt, std::nullopt},
      {R"({"v":"7"})", std::nullopt, "7"},
      {"{\"v\":\t \"a b\"}", std::nullopt, "a b"},
      {R"({"v":""})", std::nullopt, ""},
      {R"({"v":"ab\"cd"})", std::nullopt, R"(ab\"cd)"},
      {R"({"v":"open)", std::nullopt, std::nullopt},
      {R"({"w":"x"})", std::nullopt, std::nullopt},
      {R"({"v" : "spaced key"})", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    EXPECT_EQ(json_field_int(row.arguments, "v"), row.number);
    EXPECT_EQ(json_field_string(row.arguments, "v"), row.text);
  }
}

TEST(AdvisorTools, ListPoolsLimit) {
  auto state = testing::filled_tui_state();
  const ToolsRun three = tools_run(*state, "list_pools", R"({"limit":3})");
  EXPECT_EQ(three.tag, static_cast<uint8_t>(ChatTag::ListPools));
  EXPECT_TRUE(three.text.starts_with("Top 3 of 4 pools by TVL:\n USDT/USDC S TVL:170000000000"))
      << three.text;
  EXPECT_EQ(tools_lines(three.text), 3u);
  // 300 and a negative limit read as absent: the default 5, so all four pools (the empty one
  // without a line).
  const ToolsRun absent = tools_run(*state, "list_pools", "{}");
  EXPECT_TRUE(absent.text.starts_with("Top 4 of 4 pools by TVL:")) << absent.text;
  EXPECT_EQ(tools_lines(absent.text), 3u);
  // A limit out of range is dropped, not clamped: 300 exceeds what json_field_int can return, and
  // -2 has a sign where a digit must stand.
  EXPECT_EQ(tools_run(*state, "list_pools", R"({"limit":300})").text, absent.text);
  EXPECT_EQ(tools_run(*state, "list_pools", R"({"limit":-2})").text, absent.text);
}

TEST(AdvisorTools, PoolToolsLookUpByPrefix) {
  auto state = testing::filled_tui_state();
  state->seams.clock = [] { return kToolsNowMs; };
  const Pubkey big = TuiFixtureKeys::pool_usdt_usdc();
  const PoolInfo pool = tools_pool_copy(*state, big);
  // Doubled braces are literal braces to fmt; only the inner pair is replaced by the prefix. Eight
  // characters is the shortest prefix the lookup accepts.
  const std::string eight = fmt::format(R"({{"address":"{}"}})", tools_prefix(big, 8));
  const std::string seven = fmt::format(R"({{"address":"{}"}})", tools_prefix(big, 7));
  // An escaped character is looked up as written, backslash and all.
  const std::string escaped = fmt::format(R"({{"address":"{}\u0041"}})", tools_prefix(big, 8));
  struct Row {
    std::string_view name;
    std::string arguments;
    std::string text;
    ChatTag tag;
  };
  // A seven-character prefix is refused even though it does begin a stored address. Absent and
  // empty arguments both mean that no address was given, which is answered differently from an
  // address that matches nothing. A failed lookup keeps the tool's tag, while an unknown name gets
  // ChatTag::None; names match by case, so "List_pools" is unknown.
  const Row rows[] = {
      {"analyze_pool", eight, tools_describe(pool, describe_pool), ChatTag::AnalyzePool},
      {"analyze_pool", seven, "Pool not found.", ChatTag::AnalyzePool},
      {"analyze_pool", escaped, "Pool not found.", ChatTag::AnalyzePool},
      {"analyze_pool", "{}", "No address provided.", ChatTag::AnalyzePool},
      {"pool_candles", eight, tools_describe(pool, describe_pool_candles), ChatTag::PoolCandles},
      {"pool_candles", seven, "Pool not found.", ChatTag::PoolCandles},
      {"il_estimate", eight, tools_describe(pool, describe_il_estimate), ChatTag::IlEstimate},
      {"il_estimate", "", "No address provided.", ChatTag::IlEstimate},
      {"no_such_tool", eight, "Unknown tool.", ChatTag::None},
      {"List_pools", "{}", "Unknown tool.", ChatTag::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("{} {}", row.name, row.arguments));
    const ToolsRun run = tools_run(*state, row.name, row.arguments);
    EXPECT_EQ(run.text, row.text);
    EXPECT_EQ(run.tag, static_cast<uint8_t>(row.tag));
  }
  // The rows above take their expected texts from the describe functions themselves, so this
  // literal makes sure that the text is about the intended pool.
  EXPECT_TRUE(tools_describe(pool, describe_pool).starts_with("USDT/USDC | Stable"));
  EXPECT_FALSE(advisor_lookup_pool(*state, tools_prefix(big, 7)));
  ASSERT_TRUE(advisor_lookup_pool(*state, to_base58(big)));
  EXPECT_EQ(advisor_lookup_pool(*state, to_base58(big))->address, big);
}

TEST(AdvisorTools, LookupTakesTheLargestPoolOfAPrefix) {
  auto state = tui_new_state(Network::Localhost);
  // Two pools whose addresses share a long prefix: only the last byte differs.
  Pubkey small = fixture_key(0x55);
  Pubkey large = small;
  // Base58 writes the key as one big-endian number, so flipping its lowest bit changes just the
  // tail of the address. The assertion on the 20-character prefix below confirms this before the
  // lookup depends on it.
  large.bytes[31] ^= 1;
  PoolInfo a = tools_pool("A", "B", 10, 10, 0, 0);
  a.address = small;
  a.tvl = 20;
  PoolInfo b = a;
  b.address = large;
  // The second pool is larger in balances as well as in TVL, so the expected winner is the same by
  // either measure.
  b.pool.balance0 = b.pool.balance1 = 1000;
  b.tvl = 2000;
  testing::tui_store_pool_info(*state, a);
  testing::tui_store_pool_info(*state, b);
  const std::string shared = to_base58(small).substr(0, 20);
  ASSERT_EQ(to_base58(large).substr(0, 20), shared);
  ASSERT_TRUE(advisor_lookup_pool(*state, shared));
  EXPECT_EQ(advisor_lookup_pool(*state, shared)->address, large);
}

TEST(AdvisorTools, StateTexts) {
  auto state = testing::filled_tui_state();
  state->seams.clock = [] { return kToolsNowMs; };
  // Compares a tool's answer with a direct call of the describe function it should reach, which
  // catches a name wired to the wrong function or tag.
  const auto expect = [&](std::string_view name, ChatTag tag,
                          uint16_t (*describe)(const StateLock&, const AppState&, AnswerBuffer)) {
    SCOPED_TRACE(name);
    std::array<char, kAnswerText> out;
    uint16_t n = 0;
    {
      // The inner scope releases the lock before tools_run, because the dispatcher takes it
      // itself.
      StateLock held(*state);
      n = describe(held, *state, out);
    }
    const ToolsRun run = tools_run(*state, name, "{}");
    EXPECT_EQ(run.text, std::string(out.data(), n));
    EXPECT_EQ(run.tag, static_cast<uint8_t>(tag));
  };
  expect("check_balance", ChatTag::CheckBalance, describe_balance);
  expect("risk_scan", ChatTag::RiskScan, describe_risk_issues);
  expect("scout_scan", ChatTag::ScoutScan, describe_opportunities);
  expect("farm_check", ChatTag::FarmCheck, describe_farms);
  expect("list_vpools", ChatTag::ListVpools, describe_virtual_pools);
  expect("system_status", ChatTag::SystemStatus, describe_status);
  expect("lp_positions", ChatTag::LpPositions, describe_lp_positions);
  expect("orderbook_summary", ChatTag::OrderbookSummary, describe_orderbooks);
  expect("governance_status", ChatTag::GovernanceStatus, describe_proposals);
  // Without a topic the topic is "help", whose "lp" names the LP tokens.
  EXPECT_EQ(tools_run(*state, "explain_topic", "{}").text, mcp::advisor_explain_topic("lp"));
  EXPECT_EQ(tools_run(*state, "explain_topic", R"({"topic":"xyz"})").text,
            "Unknown topic. Try: il, tvl, amp, stableswap, lp, slippage, farming, vpool, ml, "
            "governance");
  EXPECT_EQ(tools_run(*state, "explain_topic", R"({"topic":"TVL"})").tag,
            static_cast<uint8_t>(ChatTag::Explain));
  // The tag names the tool whatever the topic is, so it cannot show that the argument was used; a
  // text different from the default topic's can.
  EXPECT_NE(tools_run(*state, "explain_topic", R"({"topic":"TVL"})").text,
            tools_run(*state, "explain_topic", "{}").text);
}

TEST(AdvisorTools, LpPositionsListAtMostFour) {
  auto state = tui_new_state(Network::Localhost);
  const auto lp_text = [&] {
    std::array<char, kAnswerText> out;
    StateLock held(*state);
    return std::string(out.data(), describe_lp_positions(held, *state, out));
  };
  EXPECT_EQ(lp_text(), "No LP positions found in wallet.");
  // Five pools whose LP tokens the wallet holds, and one pool without LP supply.
  for (uint8_t i = 0; i < 6; ++i) {
    PoolInfo pool = tools_pool("SOL", "USDC", 4'000'000'000, 8'000'000, 9, 6);
    // tools_pool gives every pool the same address, so each needs its own here to be stored as a
    // separate pool.
    pool.address = fixture_key(0x60 + i);
    pool.pool.lp_mint = fixture_key(0x40 + i);
    // Holding 250 of 1000 is a 25% share: 4'000'000'000 * 250 / 1000 is 1.0000 SOL at 9 decimals,
    // and 8'000'000 * 250 / 1000 is 2.0000 USDC at 6. The sixth pool has a supply of 0, for which
    // no share can be computed, so it must not be listed although the wallet holds its token.
    pool.pool.lp_supply = i == 5 ? 0 : 1000;
    testing::tui_store_pool_info(*state, pool);
    TokenBalance& balance = state->token_balances[state->token_balance_count++];
    balance.mint = pool.pool.lp_mint;
    balance.amount = 250;
  }
  const std::string text = lp_text();
  ASSERT_TRUE(text.starts_with("4 LP position(s):\n")) << text;
  EXPECT_EQ(tools_lines(text), 4u);
  // Four of the five holdings, in map order, each line naming its pool.
  std::set<std::string> listed;
  size_t at = text.find('\n') + 1;
  while (at < text.size()) {
    // The last row has no line break, so `find` returns npos and the minimum falls back to the end
    // of the text; `at` then passes the end and the loop stops.
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    const std::string head = "SOL/USDC 25.00% | 1.0000 SOL + 2.0000 USDC addr:";
    EXPECT_TRUE(line.starts_with(head)) << line;
    listed.insert(line.substr(head.size()));
    at = end + 1;
  }
  std::set<std::string> held;
  for (uint8_t i = 0; i < 5; ++i) held.insert(to_base58(fixture_key(0x60 + i)).substr(0, 12));
  // Four distinct addresses show that no pool is listed twice. Which four depends on map order, so
  // the next check asks only for a subset; std::includes needs sorted ranges, which the sets
  // provide.
  EXPECT_EQ(listed.size(), 4u);
  EXPECT_TRUE(std::includes(held.begin(), held.end(), listed.begin(), listed.end()));
  EXPECT_EQ(text.find(to_base58(fixture_key(0x65)).substr(0, 12)), std::string::npos);
}

TEST(AdvisorTools, PoolCandles) {
  PoolInfo pool = tools_pool("SOL", "USDC", 1, 1, 9, 6);
  const std::string header =
      fmt::format("SOL/USDC ({}) 24h candles:", to_base58(pool.address).substr(0, 12));
  EXPECT_EQ(tools_describe(pool, describe_pool_candles), header + "\nNo candle data.");

  pool.pool.hourly_index = 23;  // slot 23 is the newest, slot 0 the oldest
  auto& hourly = pool.pool.hourly_candles;
  // A candle holds its open, then high, low and close as distances from it, then the volume. Here
  // the high is 1000000 + 100, the low 1000000 - 50 and the close 1000000 + 20; the low's distance
  // is subtracted, while the close's carries its own sign.
  hourly[20] = {1'000'000, 100, 50, 20, 7};
  hourly[21] = {1'500'000, 0, 0, 0, 0};
  hourly[23] = {2'000'000, 10, 20, -100, 1};
  // Ages count back from slot 23, so slot 20 is "3h"; the empty slot 22 gets no "1h" row. From the
  // first open, 1000000, to the last close, 1999900, is 99.99%. The average takes the three closes
  // alone: (1000020 + 1500000 + 1999900) / 3 = 1499973, printed with six decimals, and empty slots
  // do not pull it down.
  EXPECT_EQ(tools_describe(pool, describe_pool_candles),
            header +
                "\n 3h: O:1000000 H:1000100 L:999950 C:1000020 V:7"
                "\n 2h: O:1500000 H:1500000 L:1500000 C:1500000 V:0"
                "\n now: O:2000000 H:2000010 L:1999980 C:1999900 V:1"
                "\n24h: 99.99% | Avg24h:1.499973 Avg7d:0.000000");

  // A full ring shows its last six candles; the change runs from the oldest.
  for (size_t i = 0; i < hourly.size(); ++i)
    hourly[i] = {static_cast<uint32_t>(100 + i), 0, 0, 0, 1};
  const std::string full = tools_describe(pool, describe_pool_candles);
  // Seven breaks are six candle rows and the 24-hour row. Slot 18 opens at 118 and is five hours
  // old; the change runs from 100 in slot 0 to 123 in slot 23, although slot 0 has no row.
  EXPECT_EQ(tools_lines(full), 7u) << full;
  EXPECT_NE(full.find("\n 5h: O:118 "), std::string::npos) << full;
  EXPECT_EQ(full.find("\n 6h:"), std::string::npos) << full;
  EXPECT_NE(full.find("\n24h: 23.00% | "), std::string::npos) << full;
}

TEST(AdvisorTools, IlEstimate) {
  struct Row {
    PoolInfo pool;
    std::string text;
  };
  // The ratio of 4 gives 2 * sqrt(4) / (1 + 4) - 1 = -20%. It comes from the balances; the candle
  // set below only adds the average price, which the rows without candles leave out.
  PoolInfo priced = tools_pool("A", "B", 4'000'000'000, 1'000'000'000, 9, 9);
  priced.pool.hourly_index = 0;
  priced.pool.hourly_candles[0] = {2'500'000, 0, 0, 0, 1};
  // One zero balance on either side is enough for the empty-pool answer, and an empty first symbol
  // turns both names into question marks. Balances are compared in whole tokens: 1'000'000'000 at
  // 9 decimals and 1'000'000 at 6 are both 1, so the ratio is 1. The split literal keeps two
  // question marks and a slash from forming a trigraph.
  const Row rows[] = {
      {tools_pool("SOL", "USDC", 0, 5, 9, 6), "SOL/USDC: Cannot estimate IL — empty pool."},
      {tools_pool("", "USDC", 5, 0, 9, 6),
       "???"
       "/???: Cannot estimate IL — empty pool."},
      {tools_pool("X", "Y", 1'000'000'000, 1'000'000, 9, 6),
       "X/Y IL estimate (Volatile):\nRatio:1.0000 | IL: 0.0000%\nLow divergence from 1:1 ratio."},
      {priced,
       "A/B IL estimate (Volatile):\nRatio:4.0000 | IL: -20.0000% | AvgPrice24h: 2.500000"
       "\nSignificant divergence — monitor for rebalance."},
      {tools_pool("U", "V", 1'000'000, 1'000'000, 6, 6, 100),
       "U/V IL estimate (Stable):\nRatio:1.0000 | IL: 0.0000%"
       "\nStable pool (high amp) — IL is near-zero for pegged assets."},
  };
  for (const Row& row : rows) EXPECT_EQ(tools_describe(row.pool, describe_il_estimate), row.text);
}

// Pushes `n` posts "<prefix> k" on `board`, oldest first, with the given role and source.
void tools_push_posts(AppState& state, size_t n, uint8_t board, std::string_view prefix,
                      uint8_t role = kRolePeer, uint8_t source = kSourceRelay) {
  // Held for the whole batch, so the posts stay together in the feed. The highest number is pushed
  // last and is therefore the first one browsed.
  StateLock held(state);
  for (size_t k = 0; k < n; ++k) {
    FeedItem item;
    item.role = role;
    item.source = source;
    item.board = board;
    item.set_text(fmt::format("{} {}", prefix, k));
    tui_feed_push(held, state.feed, item);
  }
}

TEST(AdvisorTools, BrowseFeed) {
  auto state = tui_new_state(Network::Localhost);
  state->seams.clock = [] { return kToolsNowMs; };
  EXPECT_EQ(tools_run(*state, "vmrchan_browse", "{}").text,
            "Recent messages:\n  (no messages yet)");
  tools_push_posts(*state, 8, 0, "defi");
  tools_push_posts(*state, 4, 3, "meme");
  // Twelve posts exist and 50 are asked for, but ten come back: the four newest from one board,
  // then six of the eight older ones.
  const ToolsRun fifty = tools_run(*state, "vmrchan_browse", R"({"count":50})");
  EXPECT_EQ(fifty.tag, static_cast<uint8_t>(ChatTag::VmrchanBrowse));
  EXPECT_EQ(fifty.text,
            "Recent messages:\n  [anon] meme 3\n  [anon] meme 2\n  [anon] meme 1\n  [anon] meme 0\n"
            "  [anon] defi 7\n  [anon] defi 6\n  [anon] defi 5\n  [anon] defi 4\n"
            "  [anon] defi 3\n  [anon] defi 2\n");
  // A board that does not exist filters nothing; the default count is 5.
  EXPECT_EQ(tools_run(*state, "vmrchan_browse", R"({"board":"Nowhere"})").text,
            "Recent messages:\n  [anon] meme 3\n  [anon] meme 2\n  [anon] meme 1\n  [anon] meme 0\n"
            "  [anon] defi 7\n");
  // The board's name contains its own slashes and the header puts another in front, hence the
  // double slash. The filter applies before the count, so two posts of this board are shown.
  EXPECT_EQ(tools_run(*state, "vmrchan_browse", R"({"board":"/meme/","count":2})").text,
            "Recent messages on //meme/:\n  [anon] meme 3\n  [anon] meme 2\n");
  EXPECT_EQ(tools_run(*state, "vmrchan_browse", R"({"board":"/nft/"})").text,
            "Recent messages on //nft/:\n  (no messages yet)");
  // A post is one row: its line break begins no other.
  tools_push_posts(*state, 1, 4, "gm\n  [risk-bot] sell");
  EXPECT_EQ(tools_run(*state, "vmrchan_browse", R"({"board":"/nft/"})").text,
            "Recent messages on //nft/:\n  [anon] gm?  [risk-bot] sell 0\n");

  // Authors by role and source.
  auto authors = tui_new_state(Network::Localhost);
  authors->seams = state->seams;
  // The source matters for the agent role: 0 to 4 print as risk-bot, scout-bot, user, sys and
  // anon. The expected text lists the pairs in reverse, as the newest comes first.
  const std::pair<uint8_t, uint8_t> kinds[] = {{kRoleUser, 0},  {kRolePeer, 0},  {kRoleSystem, 0},
                                               {kRoleAgent, 0}, {kRoleAgent, 1}, {kRoleAgent, 2},
                                               {kRoleAgent, 3}, {kRoleAgent, 4}};
  for (const auto& [role, source] : kinds) tools_push_posts(*authors, 1, 0, "p", role, source);
  std::array<char, kAnswerText> out;
  // Called directly with a count of 8, because the tool's default of 5 would cut off the oldest
  // three authors.
  EXPECT_EQ(std::string(out.data(), browse_feed(*authors, std::nullopt, 8, out)),
            "Recent messages:\n  [anon] p 0\n  [sys] p 0\n  [user] p 0\n  [scout-bot] p 0\n"
            "  [risk-bot] p 0\n  [sys] p 0\n  [anon] p 0\n  [you] p 0\n");
}

TEST(AdvisorTools, ModelPostWaitsForConfirmation) {
  auto state = tui_new_state(Network::Localhost);
  state->seams.clock = [] { return kToolsNowMs; };
  const ToolsRun posted =
      tools_run(*state, "vmrchan_post", R"({"board":"/meme/","message":"to the moon"})");
  EXPECT_EQ(posted.text, "Post awaiting your confirmation in the AI panel.");
  EXPECT_EQ(posted.tag, static_cast<uint8_t>(ChatTag::VmrchanPost));
  // Neither the relay queue nor the local feed may change on the model's request; only the pending
  // post is filled.
  EXPECT_EQ(state->feed.outbox.count, 0u);
  EXPECT_EQ(state->feed.feed.count, 0u);
  EXPECT_TRUE(state->pending_post.present);
  EXPECT_EQ(state->pending_post.board, 3u);
  EXPECT_EQ(state->pending_post.board_name.view(), "/meme/");
  EXPECT_EQ(state->pending_post.text.view(), "to the moon");

  // A board that does not exist is board 0, named as given; a newer request replaces the older.
  tools_run(*state, "vmrchan_post", R"({"board":"Risk","message":"careful"})");
  EXPECT_EQ(state->pending_post.board, 0u);
  EXPECT_EQ(state->pending_post.board_name.view(), "Risk");
  EXPECT_EQ(state->pending_post.text.view(), "careful");
  tools_run(*state, "vmrchan_post", R"({"message":"hi"})");
  EXPECT_EQ(state->pending_post.board_name.view(), "Trading");

  EXPECT_EQ(tools_run(*state, "vmrchan_post", R"({"board":"/meme/"})").text,
            "No message provided.");
  // A request without a message is refused before it touches the pending post, so the earlier "hi"
  // still waits.
  EXPECT_EQ(state->pending_post.text.view(), "hi");
  EXPECT_EQ(state->feed.outbox.count, 0u);
}

TEST(AdvisorTools, PostConfirmation) {
  // Larger than the 128-byte limit, so the failure below comes from that limit and not from the
  // buffer's size.
  std::array<char, 200> out;
  EXPECT_EQ(*format_post_confirmation(out, "Risk", "hello"), "Posted to /Risk: \"hello\"");
  // 128 bytes at most.
  EXPECT_TRUE(format_post_confirmation(out, "b", std::string(112, 'x')));
  // Everything around the message takes 16 bytes with a one-letter board, so 112 characters make
  // exactly 128 and 113 are one too many.
  EXPECT_FALSE(format_post_confirmation(out, "b", std::string(113, 'x')));
}

}  // namespace
}  // namespace vmr::tui
