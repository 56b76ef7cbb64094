/*
 * Runs the pool tools against a test node and compares their reply texts, often character for
 * character. A test loads encoded account bytes into the node, calls one handler with JSON
 * arguments and a program id, then checks the text, the error mark or the requests the node
 * received. Order matters inside a test: a fault has to be armed before the call it should hit,
 * and the last request has to be read before another call replaces it. Expected quotes come from
 * the same pool routines the project uses, so the quote tests pin the wiring, units and layout of
 * a reply, not the curve itself.
 */
#include "mcp/tools_pool_discovery.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "mcp/tools_pool_test_fixture.hpp"
#include "pool/quote.hpp"

namespace vmr::mcp {
namespace {

using testing::b58;
using testing::key;
using testing::kUsdcText;
using testing::kUsdtText;
using vmr::testing::AccountBuilder;
using vmr::testing::fixture_key;
using vmr::testing::npool_account;
using vmr::testing::NPoolFields;
using vmr::testing::pool_account;
using vmr::testing::PoolFields;

using PoolDiscoveryTest = testing::PoolToolTest;

// ---- list_pools -------------------------------------------------------------------------------

TEST_F(PoolDiscoveryTest, ListPoolsListsTheDefaultProgramsPoolsByTvl) {
  const Pubkey program = default_program_id();
  // Five accounts, of which two may be listed: dry holds nothing, junk does not parse and
  // elsewhere has another owner. The total of 2 in the replies shows that these three are left out
  // of the count as well as the list.
  const Pubkey stable = fixture_key(0x81), vol = fixture_key(0x82), dry = fixture_key(0x83),
               junk = fixture_key(0x84), elsewhere = fixture_key(0x85);
  // USDC and USDT are shown with six decimals, so 12'345'678 raw is 12.345678 and prints rounded
  // to four places as 12.3457.
  preload(stable,
          pool_account(PoolFields{.mint0 = key(kUsdcText),
                                  .mint1 = key(kUsdtText),
                                  .amp = 200,
                                  .fee_bps = 4,
                                  .balance0 = 12'345'678,
                                  .balance1 = 5'000'000})
              .bytes(),
          program);
  // In raw units this pool holds 1'500'025'000 and the stable one 17'345'678, so this one is
  // expected first. Counted in whole tokens the stable pool would lead, about 17.3 against 1.5;
  // ranking by decimal-adjusted amounts would therefore swap the two blocks.
  preload(vol,
          pool_account(
              PoolFields{.amp = 1, .fee_bps = 30, .balance0 = 1'500'000'000, .balance1 = 25'000})
              .bytes(),
          program);
  preload(dry, pool_account(PoolFields{.balance0 = 0, .balance1 = 0}).bytes(), program);
  // Zero bytes of exactly the size the listing asks for: the size filter lets the account through,
  // so it has to be dropped when it is parsed.
  preload(junk, std::vector<uint8_t>(1024, 0), program);
  // Under the program the server was configured with, not the default one: not listed.
  preload(elsewhere, pool_account().bytes(), fixture_key(0x99));

  // A mint without a known symbol is shown by the first eight characters of its address.
  const std::string m2 = b58(fixture_key(2)).substr(0, 8), m3 = b58(fixture_key(3)).substr(0, 8);
  // Amp 1 is labelled Volatile. The 25'000 raw units are 0.000025 at nine decimals, which four
  // places print as 0.0000.
  const std::string vol_block = "1. " + m2 + "/" + m3 +
                                " (Volatile) | Fee: 30 bps | Amp: 1\n"
                                "   Bal: 1.5000 " +
                                m2 + " / 0.0000 " + m3 + "\n   Address: " + b58(vol) + "\n\n";
  const std::string stable_block =
      "2. USDC/USDT (Stable) | Fee: 4 bps | Amp: 200\n"
      "   Bal: 12.3457 USDC / 5.0000 USDT\n   Address: " +
      b58(stable) + "\n\n";
  // The server runs under another program id; the listing still reads the default one.
  EXPECT_EQ(call(tool_list_pools, "", fixture_key(0x99)),
            "Velmor Pools (2 total, showing top 2)\n\n" + vol_block + stable_block);
  // Taken before the next call, which would replace it.
  const std::string request = node_.last_request();
  EXPECT_NE(request.find(R"("getProgramAccounts","params":[")" + b58(program) + "\""),
            std::string::npos)
      << request;
  // The size goes to the node as a filter, so accounts of another size, such as the 2048-byte
  // N-token pools, are not sent back.
  EXPECT_NE(request.find(R"({"dataSize":1024})"), std::string::npos) << request;

  // "type" is not read; "limit" counts whole integers only and is kept within 1..50.
  EXPECT_EQ(call(tool_list_pools, R"({"type":"stable"})"),
            "Velmor Pools (2 total, showing top 2)\n\n" + vol_block + stable_block);
  // Both 0 and -3 are raised to 1. The limit cuts only what is shown, so the total stays 2.
  EXPECT_EQ(call(tool_list_pools, R"({"limit":0})"),
            "Velmor Pools (2 total, showing top 1)\n\n" + vol_block);
  EXPECT_EQ(call(tool_list_pools, R"({"limit":-3})"),
            "Velmor Pools (2 total, showing top 1)\n\n" + vol_block);
  // A limit given as text is not an integer. It counts as absent, and the default shows both pools
  // where a limit of 1 would show one.
  EXPECT_EQ(call(tool_list_pools, R"({"limit":"1"})"),
            "Velmor Pools (2 total, showing top 2)\n\n" + vol_block + stable_block);

  // The pools are still loaded, so only the failed request can explain the reply; it must not read
  // like an empty list.
  fail_next("getProgramAccounts");
  EXPECT_EQ(call(tool_list_pools, ""), "Failed to fetch pools from RPC. Check network connection.");
}

TEST_F(PoolDiscoveryTest, ListPoolsShowsAtMostFiftyLargestFirst) {
  // 52 pools are two more than the cap of 50, and they are handed to the node in one list.
  std::vector<std::string> accounts;
  for (uint8_t i = 0; i < 52; ++i) {
    // Pool i holds i + 1 whole tokens at nine decimals. Its other balance is at most 51 raw units,
    // too little to change the order.
    accounts.push_back(vmr::testing::node_account_json(
        fixture_key(static_cast<uint8_t>(0xa0 + i)), default_program_id(),
        pool_account(PoolFields{.balance0 = 1'000'000'000ull * (i + 1), .balance1 = i}).bytes()));
  }
  node_.admin("accounts", vmr::testing::node_accounts_json(accounts));
  const std::string text = call(tool_list_pools, R"({"limit":500})");
  // The total counts all 52 pools even though the requested 500 is cut to 50.
  ASSERT_TRUE(text.starts_with("Velmor Pools (52 total, showing top 50)\n\n")) << text;
  // Entry k (from 1) is the pool with the k-th largest balance: 53 - k whole tokens.
  for (int k = 1; k <= 50; ++k) {
    SCOPED_TRACE(k);
    // The k-th largest pool has i = 52 - k. For k = 1 that is tag 0xd3 with 52 tokens, and for k =
    // 50 it is tag 0xa2 with 3 tokens.
    const uint8_t tag = static_cast<uint8_t>(0xa0 + 52 - k);
    EXPECT_NE(text.find(fmt::format("\n{}. ", k)), std::string::npos);
    // The searches below start here. The check before it is needed, because with no such heading
    // both searches would start at npos, both return npos and compare as equal.
    const size_t entry = text.find(fmt::format("\n{}. ", k));
    // Comparing positions ties the value to this entry: the expected balance must be the first one
    // after the heading, not one that belongs to a later pool.
    EXPECT_EQ(text.find(fmt::format("Bal: {}.0000 ", 53 - k), entry), text.find("Bal: ", entry));
    EXPECT_EQ(text.find("Address: " + b58(fixture_key(tag)), entry), text.find("Address: ", entry));
  }
  EXPECT_EQ(text.find("\n51. "), std::string::npos);
  // 1.0 is a number but not an integer, so the default of 10 applies instead of a limit of 1.
  EXPECT_TRUE(call(tool_list_pools, R"({"limit":1.0})")
                  .starts_with("Velmor Pools (52 total, showing top 10)\n\n"));
}

TEST_F(PoolDiscoveryTest, ListPoolsWithoutLiquiditySaysSo) {
  // The account parses and has the right owner, so its zero balances alone keep it out.
  preload(fixture_key(0x86), pool_account(PoolFields{.balance0 = 0, .balance1 = 0}).bytes(),
          default_program_id());
  EXPECT_EQ(call(tool_list_pools, ""),
            "Velmor Pools (0 total, showing top 0)\n\nNo pools found with liquidity.");
}

TEST_F(PoolDiscoveryTest, ListPoolsSortsEqualTvlsBySelection) {
  // Selection sort: the largest is swapped to the front, so two equal pools behind it can change
  // places. The node's own order decides which; read it first.
  const Pubkey a = fixture_key(0x87), b = fixture_key(0x88), c = fixture_key(0x89);
  // The sums are 10, 10 and 20. The two equal pools hold their tokens on opposite sides, so they
  // tie only if both balances count.
  preload(a, pool_account(PoolFields{.balance0 = 10, .balance1 = 0}).bytes(), default_program_id());
  preload(b, pool_account(PoolFields{.balance0 = 0, .balance1 = 10}).bytes(), default_program_id());
  preload(c, pool_account(PoolFields{.balance0 = 20, .balance1 = 0}).bytes(), default_program_id());
  const RpcClient client{node_.url()};
  // Reads the same program from the same node as the tool does, which gives the order the tool's
  // sort starts from.
  auto scan = rpc_get_program_accounts(client, default_program_id(), std::nullopt);
  ASSERT_TRUE(scan.has_value());
  // The fixed indexes 0 to 2 used below need exactly three accounts.
  ASSERT_EQ(scan->size(), 3u);
  std::vector<Pubkey> order;
  for (const auto& account : *scan) order.push_back(account.pubkey);
  // The expected order by hand: c first; then, among the rest in their order after the swap, the
  // earlier of the two equal pools.
  const size_t at_c = static_cast<size_t>(std::find(order.begin(), order.end(), c) - order.begin());
  // Repeats the sort's first swap. If the node returns a, b, c, the swap gives c, b, a, so b must
  // be listed before a; with a, c, b it gives c, a, b and a comes first. A stable sort would
  // answer a before b in both cases.
  std::swap(order[0], order[at_c]);
  const std::string text = call(tool_list_pools, "");
  const size_t first = text.find("Address: " + b58(order[1]));
  const size_t second = text.find("Address: " + b58(order[2]));
  EXPECT_LT(text.find("Address: " + b58(c)), first);
  EXPECT_LT(first, second) << text;
}

// ---- find_pool --------------------------------------------------------------------------------

TEST_F(PoolDiscoveryTest, FindPoolSearchesBothOrders) {
  const Pubkey other = fixture_key(0x90);
  // Two pools of the same pair in opposite mint order, and one with the same mints as the first
  // but under another program id, which must not be found.
  const Pubkey forward = fixture_key(0x91), backward = fixture_key(0x92),
               foreign = fixture_key(0x93);
  // Each side is scaled by its own mint: 7'500'000 raw USDC at six decimals is 7.5, and
  // 3'000'000'000 raw of the unknown mint at nine decimals is 3.
  preload(forward, pool_account(PoolFields{.mint0 = key(kUsdcText),
                                           .mint1 = other,
                                           .amp = 1,
                                           .fee_bps = 25,
                                           .balance0 = 7'500'000,
                                           .balance1 = 3'000'000'000})
                       .bytes());
  // The same pair created the other way round, under the configured program id.
  preload(backward, pool_account(PoolFields{.mint0 = other, .mint1 = key(kUsdcText)}).bytes());
  preload(foreign, pool_account(PoolFields{.mint0 = key(kUsdcText), .mint1 = other}).bytes(),
          fixture_key(0x99));
  const std::string o = b58(other);
  const std::string forward_block = "  Address: " + b58(forward) + "\n  Pair: USDC/" + o +
                                    " (Volatile)\n  Bal: 7.500000 USDC / 3.000000 " + o +
                                    "\n  Fee: 25 bps | Amp: 1\n\n";
  // The balances come from the builder's defaults: 1'000'000'000 raw at nine decimals is 1.000000,
  // and 2'000'000'000 raw USDC at six is 2000.000000.
  const std::string backward_block = "  Address: " + b58(backward) + "\n  Pair: " + o +
                                     "/USDC (Stable) [reversed]\n  Bal: 1.000000 " + o +
                                     " / 2000.000000 USDC\n  Fee: 4 bps | Amp: 100\n\n";
  const std::string args = R"({"mint0":")" + std::string(kUsdcText) + R"(","mint1":")" + o + "\"}";
  EXPECT_EQ(call(tool_find_pool, args),
            "Pool search results:\n\n" + forward_block + backward_block + "Found 2 pool(s).\n");
  const std::vector<std::string> requests = node_.requests();
  // One request for each mint order. An assertion, since the first request is indexed next.
  ASSERT_EQ(requests.size(), 2u);
  // The first mint is matched at byte 40 and the second 32 bytes later, at 72. The first search
  // keeps the order the caller gave.
  EXPECT_NE(requests[0].find(R"({"memcmp":{"offset":40,"bytes":")" + std::string(kUsdcText) +
                             R"("}},{"memcmp":{"offset":72,"bytes":")" + o + "\"}}"),
            std::string::npos)
      << requests[0];

  // Given the other way round, each pool turns up in the other search.
  const std::string reversed =
      R"({"mint0":")" + o + R"(","mint1":")" + std::string(kUsdcText) + "\"}";
  // The reversed mark is relative to the caller's order, so it now moves from the backward pool to
  // the forward one.
  const std::string text = call(tool_find_pool, reversed);
  EXPECT_NE(text.find("  Pair: " + o + "/USDC (Stable)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Pair: USDC/" + o + " (Volatile) [reversed]\n"), std::string::npos) << text;

  // A failed search leaves the answer incomplete: a refusal, whichever search it was.
  for (int failing = 0; failing < 2; ++failing) {
    SCOPED_TRACE(failing);
    // In the second round the delay is queued first and used up by the first search, which is
    // still answered. The failure armed after it then falls on the second search, when one result
    // is already in hand.
    if (failing == 1)
      node_.admin("faults", R"({"method":"getProgramAccounts","count":1,"delayMs":1})");
    fail_next("getProgramAccounts");
    const ToolReply failed = reply_of(tool_find_pool, args);
    EXPECT_EQ(failed.text, "Failed to fetch pools from RPC. Check network connection.");
    EXPECT_TRUE(failed.is_error);
  }
  // Both searches succeed and find nothing under this program id. That is an answer, so it is not
  // marked as an error, unlike the failed searches above.
  const ToolReply none = reply_of(tool_find_pool, args, fixture_key(0x98));
  EXPECT_EQ(none.text, "Pool search results:\n\nNo pools found for the given mint pair.");
  EXPECT_FALSE(none.is_error);
}

TEST_F(PoolDiscoveryTest, FindPoolArgumentReplies) {
  const std::string good = std::string(kUsdcText);
  // When both mints are bad, mint0 is reported. A word with 0 in it, which base58 does not use, is
  // described by its length, while bad1 has only base58 characters and is shown as given.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Missing required parameter: mint0"},
      {R"({"mint1":")" + good + "\"}", "Missing required parameter: mint0"},
      {R"({"mint0":")" + good + "\"}", "Missing required parameter: mint1"},
      {R"({"mint0":"bad0","mint1":"bad1"})",
       "Invalid mint0 address: <not an address: 4 characters>"},
      {R"({"mint0":")" + good + R"(","mint1":"bad1"})", "Invalid mint1 address: bad1"},
  };
  for (const auto& [args, reply] : cases) {
    SCOPED_TRACE(args);
    EXPECT_EQ(call(tool_find_pool, args), reply);
  }
  // Every bad argument above is refused before the node is asked anything.
  EXPECT_TRUE(node_.requests().empty());
}

// ---- derive_pool_pda --------------------------------------------------------------------------

TEST_F(PoolDiscoveryTest, DerivePoolPdaMatchesTheIndependentAddresses) {
  // Program id 01 02 .. 20 and the addresses an independent implementation gave for it.
  Pubkey program;
  // All 32 bytes differ, so a swapped or shifted byte would give another address.
  for (size_t i = 0; i < 32; ++i) program.bytes[i] = static_cast<uint8_t>(i + 1);
  struct Case {
    Pubkey mint;
    std::string pda;
    // The search for a bump starts at 255 and counts down, so 249 means that the six candidates
    // from 255 to 250 were passed over, while 255 is a hit at the first try.
    int bump;
  };
  const std::vector<Case> cases = {
      {fixture_key(0x11), "FqteGHbJQ3eXfgx99K1BGhYePbgAUJ6QYpj15vhtCGTD", 249},
      {fixture_key(0x22), "8egg77aSngUjCoPbNNk8CWP5G1WVYjnYXcqt16XbyfUf", 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pda);
    EXPECT_EQ(call(tool_derive_pool_pda, R"({"mint0":")" + b58(c.mint) + "\"}", program),
              "Pool PDA Derivation\n  Mint0: " + b58(c.mint) + "\n  PDA:   " + c.pda +
                  "\n  Bump:  " + std::to_string(c.bump) + "\n  Seeds: [\"pool\", mint0_pubkey]");
  }
  // Under the configured program id, the core's derivation.
  const ProgramAddress usdc = derive_pool_pda(default_program_id(), key(kUsdcText)).value();
  // The expected value is the project's own derivation this time, so this checks that the tool
  // hands on the configured program id and mint; the fixed addresses above check the derivation
  // itself.
  EXPECT_NE(call(tool_derive_pool_pda, R"({"mint0":")" + std::string(kUsdcText) + "\"}")
                .find("\n  PDA:   " + b58(usdc.address) +
                      "\n  Bump:  " + std::to_string(usdc.bump) + "\n"),
            std::string::npos);
  EXPECT_EQ(call(tool_derive_pool_pda, ""), "Missing required parameter: mint0");
  EXPECT_EQ(call(tool_derive_pool_pda, R"({"mint0":"xyz0"})"),
            "Invalid mint0 address: <not an address: 4 characters>");
  // Covers the successful derivations as well as the refusals.
  EXPECT_TRUE(node_.requests().empty());
}

// ---- swap_quote -------------------------------------------------------------------------------

TEST_F(PoolDiscoveryTest, SwapQuoteOfAStablePoolUsesThePoolQuoteRoutines) {
  const Pubkey pool = fixture_key(0x94);
  // A trade of 250 USDC against a million on each side, so the spot price is exactly 1.
  const uint64_t balance0 = 1'000'000'000'000, balance1 = 1'000'000'000'000, amount = 250'000'000;
  preload(pool, pool_account(PoolFields{.mint0 = key(kUsdcText),
                                        .mint1 = key(kUsdtText),
                                        .amp = 200,
                                        .fee_bps = 4,
                                        .balance0 = balance0,
                                        .balance1 = balance1})
                    .bytes());
  // The arguments go reserve in, reserve out, amount, amp, fee. For 0to1 the reserve in is
  // balance0.
  const uint64_t out = quote_swap_out_checked(balance0, balance1, amount, 200, 4).value();
  // Slippage is in basis points and price impact in parts per million. The reply shows both as
  // percentages, hence the division by 100 for the first and by 10000 for the second.
  const uint64_t slippage = compute_slippage_bps(amount, out, balance0, balance1);
  const uint64_t impact = compute_price_impact_ppm(balance0, balance1, amount, out);
  // With an output or slippage of zero, the matching lines of the reply would compare only zeros
  // and prove little.
  ASSERT_GT(out, 0u);
  ASSERT_GT(slippage, 0u);
  const std::string reply = call(
      tool_swap_quote, R"({"pool":")" + b58(pool) + R"(","direction":"0to1","amount":250000000})");
  // Both tokens have six decimals, so the scales cancel and the price per token is the plain ratio
  // of raw output to raw input.
  EXPECT_EQ(
      reply,
      "Swap Quote: USDC -> USDT\nPool: " + b58(pool) +
          "\n\n"
          "Input:  250.000000 USDC (250000000 raw)\n" +
          fmt::format("Output: {:.6f} USDT ({} raw)\n\n", static_cast<double>(out) / 1e6, out) +
          "Spot Price:  1.000000 USDT/USDC\n" +
          fmt::format("Exec Price:  {:.6f} USDT/USDC\n",
                      static_cast<double>(out) / static_cast<double>(amount)) +
          fmt::format("Slippage:    {:.2f}%\n", static_cast<double>(slippage) / 100.0) +
          fmt::format("Price Impact: {:.4f}%\n", static_cast<double>(impact) / 10000.0) +
          "Pool Fee:    4 bps (0.04%)\n"
          "Pool Amp:    200");
  // The request reads the pool without a commitment.
  EXPECT_EQ(node_.last_request().find("commitment"), std::string::npos);
}

TEST_F(PoolDiscoveryTest, SwapQuoteOfAVolatilePoolTheOtherWay) {
  // Neither mint has a known symbol, so the reply uses token_in and token_out, and amounts are
  // shown with nine decimals.
  const Pubkey pool = fixture_key(0x95);
  preload(
      pool,
      pool_account(
          PoolFields{.amp = 1, .fee_bps = 30, .balance0 = 4'000'000'000, .balance1 = 1'000'000'000})
          .bytes());
  // 1to0 sells the second token, so balance1 is the reserve in and balance0 the reserve out. The
  // spot price is 4'000'000'000 / 1'000'000'000 = 4; with the two confused it would be 0.25.
  const uint64_t out =
      quote_swap_out_checked(1'000'000'000, 4'000'000'000, 100'000'000, 1, 30).value();
  // The reserves must be in the same swapped order here as in the quote.
  const uint64_t slippage = compute_slippage_bps(100'000'000, out, 1'000'000'000, 4'000'000'000);
  const uint64_t impact = compute_price_impact_ppm(1'000'000'000, 4'000'000'000, 100'000'000, out);
  EXPECT_EQ(
      call(tool_swap_quote,
           R"({"pool":")" + b58(pool) + R"(","direction":"1to0","amount":100000000})"),
      "Swap Quote: token_in -> token_out\nPool: " + b58(pool) +
          "\n\nInput:  0.100000 token_in (100000000 raw)\n" +
          fmt::format("Output: {:.6f} token_out ({} raw)\n\n", static_cast<double>(out) / 1e9,
                      out) +
          "Spot Price:  4.000000 token_out/token_in\n" +
          fmt::format("Exec Price:  {:.6f} token_out/token_in\n", static_cast<double>(out) / 1e8) +
          fmt::format("Slippage:    {:.2f}%\nPrice Impact: {:.4f}%\n",
                      static_cast<double>(slippage) / 100.0,
                      static_cast<double>(impact) / 10000.0) +
          "Pool Fee:    30 bps (0.30%)\nPool Amp:    1");
}

TEST_F(PoolDiscoveryTest, SwapQuoteAnswersEveryRefusalAsText) {
  // Each account fails at a different point: too few bytes, no valid content, another owner, no
  // balances, or no account at all. The first one is good and serves the argument cases.
  const Pubkey pool = fixture_key(0x96), empty = fixture_key(0x97), small = fixture_key(0x98),
               zeros = fixture_key(0x9a), foreign = fixture_key(0x9b), absent = fixture_key(0x9c);
  preload(pool, pool_account().bytes());
  preload(empty, pool_account(PoolFields{.balance0 = 0, .balance1 = 0}).bytes());
  preload(small, pool_account().resize(1000).bytes());
  preload(zeros, std::vector<uint8_t>(1024, 0));
  // The bytes are those of a good pool; the owner alone makes it unreadable to the tool.
  preload(foreign, pool_account().bytes(), kSystemProgramId);
  // Puts further members after the pool address, so the rest must begin with a comma, or be empty.
  auto args = [](const Pubkey& p, std::string_view rest) {
    return R"({"pool":")" + b58(p) + "\"" + std::string(rest) + "}";
  };
  const std::string ok = R"(,"direction":"0to1","amount":1000000)";
  // An amount given as text or as 1.5 counts as missing, while 0 and -7 are read and refused for
  // their value. The direction is compared with case, so 0TO1 is refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Missing required parameter: pool"},
      {R"({"direction":"0to1","amount":5})", "Missing required parameter: pool"},
      {args(pool, R"(,"amount":5)"), "Missing required parameter: direction"},
      {args(pool, R"(,"direction":"0to1")"), "Missing required parameter: amount"},
      {args(pool, R"(,"direction":"0to1","amount":"1000000")"),
       "Missing required parameter: amount"},
      {args(pool, R"(,"direction":"0to1","amount":1.5)"), "Missing required parameter: amount"},
      {args(pool, R"(,"direction":"0to1","amount":0)"), "Amount must be positive."},
      {args(pool, R"(,"direction":"0to1","amount":-7)"), "Amount must be positive."},
      {args(pool, R"(,"direction":"0TO1","amount":5)"), "Direction must be '0to1' or '1to0'."},
      {R"({"pool":"nope0","direction":"0to1","amount":5})", "Invalid pool address."},
      {args(absent, ok), "Pool not found: " + b58(absent)},
      {args(small, ok), "Account data too small for a pool."},
      {args(zeros, ok), "Failed to parse pool data."},
      {args(foreign, ok), "Failed to parse pool data."},
      {args(empty, ok),
       "Swap would produce 0 output. Amount may be too small or pool has insufficient "
       "liquidity."},
  };
  for (const auto& [a, reply] : cases) {
    SCOPED_TRACE(a);
    EXPECT_EQ(call(tool_swap_quote, a), reply);
  }
  // The same arguments would give a quote, so the reply is owed to the failed read. It differs
  // from the one for an absent account.
  fail_next("getAccountInfo");
  EXPECT_EQ(call(tool_swap_quote, args(pool, ok)), "Failed to fetch pool data.");
}

TEST_F(PoolDiscoveryTest, SwapQuoteReportsTheQuoteRoutinesMathError) {
  // A stable pool whose curve gives nothing for a non-zero trade.
  const uint64_t b_in = 1'000'000'000'000'000, b_out = 1, amount = 1;
  // Confirms that the routine itself refuses this trade. Without it, a change in the curve could
  // turn the case into an ordinary quote unnoticed.
  ASSERT_EQ(quote_swap_out_checked(b_in, b_out, amount, 1'000, 0).error(), Error::MathOverflow);
  const Pubkey pool = fixture_key(0x9d);
  // The reserves are stored the other way round because the call trades 1to0, which makes balance1
  // the reserve in.
  preload(pool,
          pool_account(PoolFields{.amp = 1'000, .fee_bps = 0, .balance0 = b_out, .balance1 = b_in})
              .bytes());
  EXPECT_EQ(
      call(tool_swap_quote, R"({"pool":")" + b58(pool) + R"(","direction":"1to0","amount":1})"),
      "Math error computing swap output.");
}

// ---- get_npool, list_npools -------------------------------------------------------------------

TEST_F(PoolDiscoveryTest, GetNpoolListsEveryToken) {
  const Pubkey pool = fixture_key(0xb1);
  AccountBuilder b = npool_account();
  // Offset 80 is the first mint. Setting it to USDC puts a known symbol with six decimals beside
  // two unknown mints with nine.
  b.key(80, key(kUsdcText));
  preload(pool, b.bytes());
  const std::string m1 = b58(fixture_key(0x21)), m2 = b58(fixture_key(0x22));
  // The scale follows each mint: 1000 raw USDC is 0.001000, while 2000 raw of an unknown mint is
  // 0.000002. Unknown mints are named here by twelve characters, and the full address follows
  // below.
  EXPECT_EQ(call(tool_get_npool, R"({"address":")" + b58(pool) + "\"}"),
            "N-Pool: " + b58(pool) +
                "\nType: Stable (3-token)\n\n"
                "Authority: " +
                b58(fixture_key(1)) + "\nLP Mint: " + b58(fixture_key(9)) +
                "\nLP Supply: 0.000009 (9000 raw)\nAmp: 50\nFee: 10 bps (0.10%)\n"
                "Admin Fee: 20%\nPaused: no\nBump: 250\n\nTokens:\n"
                "  [0] USDC: 0.001000 (1000 raw)\n      Mint: " +
                std::string(kUsdcText) + "\n  [1] " + m1.substr(0, 12) +
                ": 0.000002 (2000 raw)\n      Mint: " + m1 + "\n  [2] " + m2.substr(0, 12) +
                ": 0.000003 (3000 raw)\n      Mint: " + m2 + "\n");

  // A token count past 8 lists 8 tokens.
  preload(pool, npool_account(NPoolFields{.n_tokens = 9, .paused = 1, .amp = 1}).bytes());
  // The type line repeats the stored count of 9, while the token list stops at index 7. Amp 1
  // turns the label to Volatile here too.
  const std::string text = call(tool_get_npool, R"({"address":")" + b58(pool) + "\"}");
  EXPECT_NE(text.find("\nType: Volatile (9-token)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPaused: YES\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  [7] "), std::string::npos) << text;
  EXPECT_EQ(text.find("\n  [8] "), std::string::npos) << text;
  // The default mints are numbered from 0x20, so the last one listed, index 7, is 0x27, and
  // nothing follows it.
  EXPECT_TRUE(text.ends_with("      Mint: " + b58(fixture_key(0x27)) + "\n")) << text;
}

TEST_F(PoolDiscoveryTest, GetNpoolRefusalsAreText) {
  const Pubkey pool = fixture_key(0xb2), small = fixture_key(0xb3), zeros = fixture_key(0xb4),
               foreign = fixture_key(0xb5), absent = fixture_key(0xb6);
  preload(pool, npool_account().bytes());
  // One byte short of the 2048 required, which tests the edge of the size check.
  preload(small, npool_account().resize(2047).bytes());
  preload(zeros, std::vector<uint8_t>(2048, 0));
  // Good N-pool bytes under another owner get the same reply as bytes that do not parse.
  preload(foreign, npool_account().bytes(), kSystemProgramId);
  auto at = [](const Pubkey& p) { return R"({"address":")" + b58(p) + "\"}"; };
  // A value of the wrong JSON type counts as missing, whereas text that is not base58 is reported
  // as an invalid address.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Missing required parameter: address"},
      {R"({"address":false})", "Missing required parameter: address"},
      {R"({"address":"l0l"})", "Invalid N-pool address."},
      {at(absent), "N-pool not found: " + b58(absent)},
      {at(small), "Account data too small for an N-pool (need 2048 bytes)."},
      {at(zeros), "Failed to parse N-pool data (invalid discriminator?)."},
      {at(foreign), "Failed to parse N-pool data (invalid discriminator?)."},
  };
  // Every one is a refusal, marked as an error, as get_pool's are.
  for (const auto& [a, reply] : cases) {
    SCOPED_TRACE(a);
    const ToolReply got = reply_of(tool_get_npool, a);
    EXPECT_EQ(got.text, reply);
    EXPECT_TRUE(got.is_error);
  }
  // The fault covers one request, so the last check below reads the same pool successfully.
  fail_next("getAccountInfo");
  const ToolReply failed = reply_of(tool_get_npool, at(pool));
  EXPECT_EQ(failed.text, "Failed to fetch N-pool data from RPC.");
  EXPECT_TRUE(failed.is_error);
  // The N-pool that reads is no error.
  EXPECT_FALSE(reply_of(tool_get_npool, at(pool)).is_error);
}

TEST_F(PoolDiscoveryTest, ListNpoolsListsTheConfiguredProgramsPools) {
  const Pubkey first = fixture_key(0xb7), empty = fixture_key(0xb8), elsewhere = fixture_key(0xb9);
  AccountBuilder b =
      npool_account(NPoolFields{.n_tokens = 2, .paused = 1, .lp_supply = 123'456'789});
  // Sets the second balance to the largest u64. Added to the first token's 1000 it would wrap to
  // 999, so the expected 18446744073709551615 shows that the sum stops at the maximum.
  b.key(80, key(kUsdcText)).u64(624 + 8, UINT64_MAX);
  preload(first, b.bytes());
  preload(empty, npool_account(NPoolFields{.n_tokens = 0}).bytes());
  preload(elsewhere, npool_account().bytes(), fixture_key(0x99));
  // This listing shortens unknown mints to six characters, unlike the eight of the two-token
  // listing.
  const std::string m1 = b58(fixture_key(0x21)).substr(0, 6);
  const std::string block = "1. USDC/" + m1 +
                            " (Stable, 2-token) | Fee: 10 bps | Amp: 50\n"
                            "   LP Supply: 0.1235 | TVL: 18446744073709551615 raw\n"
                            "   Paused: YES\n   Address: " +
                            b58(first) + "\n\n";
  // The pool without tokens counts in the header but is not listed.
  EXPECT_EQ(call(tool_list_npools, ""), "Velmor N-Token Pools (2 found)\n\n" + block);
  // A limit of 0 still shows one pool.
  EXPECT_EQ(call(tool_list_npools, R"({"limit":0})"), "Velmor N-Token Pools (2 found)\n\n" + block);
  // The call ran with the default id as the configured one, so the request must name it; the pool
  // stored under 0x99 is in neither the count nor the list.
  const std::string request = node_.last_request();
  EXPECT_NE(request.find(b58(default_program_id())), std::string::npos) << request;
  EXPECT_NE(request.find(R"({"dataSize":2048})"), std::string::npos) << request;

  // Under an id that owns no accounts the reply is an empty listing, which differs from the
  // failure text below.
  EXPECT_EQ(call(tool_list_npools, "", fixture_key(0x98)),
            "Velmor N-Token Pools (0 found)\n\nNo N-token pools found.");
  fail_next("getProgramAccounts");
  EXPECT_EQ(call(tool_list_npools, ""), "Failed to fetch N-pools from RPC.");
}

TEST_F(PoolDiscoveryTest, ListNpoolsStopsAtTheLimit) {
  // Twelve equal pools, two more than the default limit. Their order does not matter here, as only
  // the entry numbers are checked.
  std::vector<std::string> accounts;
  for (uint8_t i = 0; i < 12; ++i) {
    accounts.push_back(vmr::testing::node_account_json(fixture_key(static_cast<uint8_t>(0xc0 + i)),
                                                       default_program_id(),
                                                       npool_account().bytes()));
  }
  node_.admin("accounts", vmr::testing::node_accounts_json(accounts));
  // The header gives the number found, 12, and does not say that only ten are shown.
  const std::string ten = call(tool_list_npools, "");
  EXPECT_TRUE(ten.starts_with("Velmor N-Token Pools (12 found)\n\n")) << ten;
  EXPECT_NE(ten.find("\n10. "), std::string::npos);
  EXPECT_EQ(ten.find("\n11. "), std::string::npos);
  const std::string two = call(tool_list_npools, R"({"limit":2})");
  EXPECT_NE(two.find("\n2. "), std::string::npos);
  EXPECT_EQ(two.find("\n3. "), std::string::npos);
  // A limit above the number of pools lists them all.
  EXPECT_NE(call(tool_list_npools, R"({"limit":99})").find("\n12. "), std::string::npos);
}

}  // namespace
}  // namespace vmr::mcp
