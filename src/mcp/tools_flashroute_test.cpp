/*
 * Checks the two tools at two levels: the multi-hop instruction builder byte by byte, and both
 * tools end to end against a test node. The end-to-end cases share a fixture whose restart() lays
 * out four pools that connect in order. A case passes JSON arguments through send() or call(),
 * then compares the reply text and, where a transaction should land, its logged data and accounts.
 * Expected values are rebuilt from fields() and the pool quote functions, so the pools stored on
 * the node and the figures compared with its log come from one source.
 */
#include "mcp/tools_flashroute.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "mcp/tools_pool_test_fixture.hpp"
#include "pool/quote.hpp"
#include "pool/trade_amounts.hpp"
#include "support/instruction_expect.hpp"
#include "support/text_forms.hpp"

namespace vmr::mcp {
namespace {

using testing::b58;
using vmr::testing::ExpectedAccount;
using vmr::testing::fixture_key;
using vmr::testing::instruction_matches;
using vmr::testing::le_hex;
using vmr::testing::LoggedAccount;
using vmr::testing::pool_account;
using vmr::testing::PoolFields;
using vmr::testing::test_key;

// Instruction tags as 8 bytes in hex, 16 characters. They are compared as plain text with the data
// the node logs, so their letter case matters.
constexpr std::string_view kFlashLoanHex = "616f6c6873616c66";
constexpr std::string_view kMultihopHex = "706f6869746c756d";

// The tool's multi-hop variant for 2, 3 and 4 hops: every hop's three accounts, the user's two,
// the signer and the token program; the deadline is always 0.
TEST(ToolMultihopBuilder, CarriesUpToFourHopsAndAZeroDeadline) {
  for (size_t n : {2u, 3u, 4u}) {
    SCOPED_TRACE(n);
    std::vector<RouteHop> hops;
    std::vector<uint8_t> dirs;
    std::vector<ExpectedAccount> accounts;
    std::string dir_hex;
    for (size_t i = 0; i < n; ++i) {
      // Hop i gets the keys 0x10, 0x11 and 0x12 shifted up by 0x10 per hop; the fourth ends at
      // 0x42, clear of the user's keys from 0xA1 on. With no key repeated, a swapped or missing
      // account shows up in the comparison.
      const auto base = static_cast<uint8_t>(0x10 * (i + 1));
      hops.push_back({test_key(base), test_key(base + 1), test_key(base + 2)});
      accounts.push_back({test_key(base), "w"});
      accounts.push_back({test_key(base + 1), "w"});
      accounts.push_back({test_key(base + 2), "w"});
      // Alternating directions (0, 1, 0, 1) would expose a builder that wrote one fixed byte or
      // reversed the order.
      dirs.push_back(static_cast<uint8_t>(i % 2));
      dir_hex += i % 2 ? "01" : "00";
    }
    accounts.push_back({test_key(0xA1), "w"});
    accounts.push_back({test_key(0xA2), "w"});
    accounts.push_back({test_key(0xA3), "s"});
    accounts.push_back({test_key(0xA4), "-"});
    Instruction ix;
    // The amount has eight different bytes, so the expected 0807060504030201 pins little-endian
    // order as well as the field's position.
    ASSERT_TRUE(tool_multihop_ix(ix, test_key(0xEE), hops, test_key(0xA1), test_key(0xA2),
                                 test_key(0xA3), test_key(0xA4), 0x0102030405060708, 0x99, dirs));
    // Two hops give 10 accounts and 35 data bytes; four give 16 accounts and 37 bytes.
    EXPECT_EQ(ix.account_count, 3 * n + 4);
    EXPECT_EQ(ix.data_len, 33 + n);
    const std::string data =
        "706F6869746C756D"
        "0807060504030201"
        "9900000000000000"
        "0000000000000000" +
        fmt::format("{:02X}", n) + dir_hex;
    EXPECT_TRUE(instruction_matches(ix, test_key(0xEE), accounts, data));
  }
}

TEST(ToolMultihopBuilder, RefusesFiveHopsAndMismatchedDirections) {
  const std::vector<RouteHop> five(5, RouteHop{test_key(1), test_key(2), test_key(3)});
  // Five directions match the five hops, which leaves the hop count as the one thing wrong with
  // this call.
  const std::vector<uint8_t> five_dirs(5, 0);
  Instruction ix;
  auto r = tool_multihop_ix(ix, test_key(0xEE), five, test_key(4), test_key(5), test_key(6),
                            test_key(7), 1, 1, five_dirs);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::InvalidHopCount);
  // The record must stay empty on refusal, so a caller that overlooks the error holds no
  // half-built instruction.
  EXPECT_EQ(ix.account_count, 0u);
  EXPECT_EQ(ix.data_len, 0u);
  const std::vector<RouteHop> two(2, RouteHop{test_key(1), test_key(2), test_key(3)});
  // Two hops are within the limit, so here the extra direction byte is what gets refused.
  const std::vector<uint8_t> three_dirs(3, 0);
  r = tool_multihop_ix(ix, test_key(0xEE), two, test_key(4), test_key(5), test_key(6), test_key(7),
                       1, 1, three_dirs);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::DirectionsMismatch);
  EXPECT_EQ(ix.account_count, 0u);
}

// Fixture for the end-to-end cases: a node with four connecting pools and a funded signer. Cases
// that change pools or need a clean transaction log call restart() again.
class FlashRouteToolTest : public testing::PoolToolTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before restart() uses the node.
    PoolToolTest::SetUp();
    restart();
  }
  // A fresh node holding four hop pools laid out for `dirs`, the signer funded again.
  void restart(const std::vector<int>& dirs = {}) {
    // The reset has to come first: the signer's funds and the preloaded pools belong to the fresh
    // node. Since signer_ is assigned anew here, addresses from user() are to be derived after a
    // restart, not kept across one.
    node_.reset();
    signer_ = funded_signer();
    for (size_t i = 0; i < 4; ++i) preload(pools_[i], pool_account(fields(i, dirs)).bytes());
  }
  // Pool i: vaults 0x30+2i / 0x31+2i, its own balances and curve. Traded in direction dirs[i] (0
  // when not given) it takes mint 0x10+i in and pays mint 0x11+i out, so the pools in order make
  // a route whose hops connect.
  static PoolFields fields(size_t i, const std::vector<int>& dirs = {}) {
    PoolFields f;
    const Pubkey in = fixture_key(static_cast<uint8_t>(0x10 + i));
    const Pubkey out = fixture_key(static_cast<uint8_t>(0x11 + i));
    // A direction list shorter than the pool index counts as forward, so a two-hop case still gets
    // valid third and fourth pools. For example, pool 1 with direction 1 has mint0 0x12 and mint1
    // 0x11: selling token1 still takes 0x11 in and pays 0x12 out.
    const bool backwards = i < dirs.size() && dirs[i] != 0;
    f.mint0 = backwards ? out : in;
    f.mint1 = backwards ? in : out;
    f.vault0 = fixture_key(static_cast<uint8_t>(0x30 + 2 * i));
    f.vault1 = fixture_key(static_cast<uint8_t>(0x31 + 2 * i));
    // The figures differ from pool to pool so that a quote taken from the wrong pool or side gives
    // another result. Pool 1 holds 1,100,000,000 and 1,700,000,000 with amp 1 and a 14 bps fee.
    // balance1 falls by 300,000,000 per pool and is unsigned, so the formula holds up to index 6
    // and would wrap at 7.
    f.balance0 = 1'000'000'000 + 100'000'000 * i;
    f.balance1 = 2'000'000'000 - 300'000'000 * i;
    f.amp = i % 2 ? 1 : 100;
    f.fee_bps = 4 + 10 * i;
    return f;
  }
  // Replaces any "keypair" already in the arguments with the fixture's signer. A case that needs
  // its own keypair path has to use call() directly.
  std::string send(ToolHandler tool, Json args) {
    args["keypair"] = signer_.path;
    return call(tool, args.dump());
  }
  // The current signer's associated token account for `mint`, derived the way the expected account
  // lists need it; a failed derivation throws and fails the test.
  std::string user(const Pubkey& mint) {
    return b58(derive_ata(signer_.key, mint, kTokenProgramId).value());
  }
  // The first n pool addresses in route order; n may not exceed the four in pools_.
  Json route(size_t n) const {
    Json pools = Json::array();
    for (size_t i = 0; i < n; ++i) pools.push_back(b58(pools_[i]));
    return pools;
  }

  // Fixed addresses, so a restart changes what the pools hold but not where they are.
  const std::array<Pubkey, 4> pools_ = {fixture_key(0x81), fixture_key(0x82), fixture_key(0x83),
                                        fixture_key(0x84)};
  SignerFile signer_;
};

TEST_F(FlashRouteToolTest, FlashLoanSendsThePoolLayout) {
  const PoolFields f = fields(0);
  // Borrowing one side alone shows that a zero amount0 is accepted when amount1 is positive, and
  // the unequal amounts fix their order in the data.
  const std::string reply =
      send(tool_execute_flash_loan, {{"pool", b58(pools_[0])}, {"amount0", 0}, {"amount1", 5}});
  EXPECT_TRUE(reply.starts_with("Transaction CONFIRMED\n\nSignature: ")) << reply;
  const auto ix = only_landed();
  EXPECT_EQ(ix.data, std::string(kFlashLoanHex) + le_hex(0) + le_hex(5));
  // Pool, both vaults, the user's two token accounts in mint order, the signer, then the token
  // program. The instruction log keeps order, so the lists must match position by position.
  const std::vector<LoggedAccount> accounts = {{b58(pools_[0]), "w"},      {b58(f.vault0), "w"},
                                               {b58(f.vault1), "w"},       {user(f.mint0), "w"},
                                               {user(f.mint1), "w"},       {b58(signer_.key), "sw"},
                                               {b58(kTokenProgramId), "-"}};
  EXPECT_EQ(ix.accounts, accounts);
}

// A route's minimum, without "min_out", is the pool family's quote chained over the hops less
// 0.5%; the tool's deadline is 0 and it takes four hops.
TEST_F(FlashRouteToolTest, MultihopSendsTheChainedQuoteLessHalfAPercent) {
  struct Case {
    std::string name;
    size_t hops;
    std::vector<int> dirs;
    Json extra;
    int64_t amount;
    std::optional<uint64_t> min_out;  // none: derived from the quote
  };
  // The directions cover forward and backward trades at the first, middle and last hop. The zero
  // minimum expects a derived value, as an absent one does, while 123 must reach the instruction
  // unchanged.
  const std::vector<Case> cases = {
      {"two hops", 2, {0, 1}, Json::object(), 1'000'000, std::nullopt},
      {"three hops", 3, {1, 0, 1}, Json::object(), 25'000'000, std::nullopt},
      {"four hops, min_out 0 derives too",
       4,
       {0, 0, 1, 1},
       {{"min_out", 0}},
       300'000,
       std::nullopt},
      {"an explicit minimum wins", 2, {1, 1}, {{"min_out", 123}}, 1'000, 123},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pools are laid out again for this case's directions, because the tool refuses a route
    // whose hops do not connect. The fresh node also keeps earlier cases' transactions away from
    // only_landed().
    restart(c.dirs);
    // Starts as the amount sold; the loop then replaces it with each hop's output, which becomes
    // the next hop's input. After the last hop it is the route's quote.
    uint64_t expected = static_cast<uint64_t>(c.amount);
    std::vector<LoggedAccount> accounts;
    std::string dir_hex;
    for (size_t i = 0; i < c.hops; ++i) {
      const PoolFields f = fields(i, c.dirs);
      // The quote takes the balance being sold into first and the balance being paid from second,
      // so direction 1 swaps the two.
      const uint64_t in = c.dirs[i] == 0 ? f.balance0 : f.balance1;
      const uint64_t out = c.dirs[i] == 0 ? f.balance1 : f.balance0;
      expected = quote_swap_out_checked(in, out, expected, f.amp, f.fee_bps).value();
      accounts.push_back({b58(pools_[i]), "w"});
      accounts.push_back({b58(f.vault0), "w"});
      accounts.push_back({b58(f.vault1), "w"});
      dir_hex += le_hex(static_cast<uint64_t>(c.dirs[i]), 1);
    }
    const PoolFields first = fields(0, c.dirs), last = fields(c.hops - 1, c.dirs);
    // The user pays with the mint entering the first hop and receives the mint leaving the last
    // one; mints passed between hops need no user account. For directions {1, 0, 1} these are pool
    // 0's mint1 (0x10) and pool 2's mint0 (0x13).
    accounts.push_back({user(c.dirs.front() == 0 ? first.mint0 : first.mint1), "w"});
    accounts.push_back({user(c.dirs.back() == 0 ? last.mint1 : last.mint0), "w"});
    // The layout marks the user as signer only, but a Solana fee payer is writable in the message,
    // so the log shows "sw".
    accounts.push_back({b58(signer_.key), "sw"});
    accounts.push_back({b58(kTokenProgramId), "-"});
    // Fifty basis points come off the whole route's quote once, not per hop: a quote of 10,000
    // gives 9,950. The floor of 1 matters for tiny quotes, where the reduction rounds down to 0.
    const uint64_t min_out = c.min_out.value_or(std::max<uint64_t>(swap_min_out(expected, 50), 1));

    Json args = {{"pools", route(c.hops)}, {"directions", c.dirs}, {"amount", c.amount}};
    // Adds the case's "min_out", if it has one, to the common arguments.
    args.update(c.extra);
    const std::string reply = send(tool_execute_multihop, args);
    EXPECT_TRUE(reply.starts_with("Transaction CONFIRMED\n\nSignature: ")) << reply;
    const auto ix = only_landed();
    // In order: tag, amount, minimum, the zero deadline, the hop count in one byte, then the
    // direction bytes.
    EXPECT_EQ(ix.data, std::string(kMultihopHex) + le_hex(static_cast<uint64_t>(c.amount)) +
                           le_hex(min_out) + le_hex(0) + le_hex(c.hops, 1) + dir_hex);
    EXPECT_EQ(ix.accounts, accounts);
  }
}

// Dry runs simulate and send nothing; a scripted refusal of the program (6000, the code the
// deployed program answers a flash loan with) comes back in the reply, at simulation and at send.
TEST_F(FlashRouteToolTest, DryRunsAndProgramErrors) {
  // Neither base call carries "dry_run", so the same arguments can later be used for the sending
  // path.
  const std::vector<std::pair<ToolHandler, Json>> calls = {
      {tool_execute_flash_loan, {{"pool", b58(pools_[1])}, {"amount0", 10}}},
      {tool_execute_multihop, {{"pools", route(3)}, {"directions", {0, 0, 0}}, {"amount", 1000}}},
  };
  for (const auto& [tool, base] : calls) {
    SCOPED_TRACE(base.dump());
    // Five refusals are scripted near the end of this loop; a fresh node per tool keeps leftovers
    // from reaching the next one.
    restart();
    Json args = base;
    args["dry_run"] = true;
    std::string reply = send(tool, args);
    EXPECT_TRUE(reply.starts_with("Simulation: WOULD SUCCEED\nCompute Units: ")) << reply;
    EXPECT_TRUE(landed().empty());

    // One refusal is enough for the single dry run that follows. Code 6000 appears in the log text
    // in hex, as 0x1770.
    node_.admin("program-error", R"({"code":6000,"count":1})");
    reply = send(tool, args);
    EXPECT_TRUE(reply.starts_with("Simulation: WOULD FAIL\n")) << reply;
    EXPECT_NE(reply.find("failed: custom program error: 0x1770\n"), std::string::npos) << reply;
    EXPECT_TRUE(reply.ends_with("\nTransaction would FAIL. Check logs above.")) << reply;

    node_.admin("program-error", R"({"code":6000,"count":5})");
    // Uses `base`, without "dry_run", so this takes the sending path. The simulation made before
    // sending must stop it, which the empty landed() list confirms.
    reply = send(tool, base);
    EXPECT_EQ(reply,
              "Transaction FAILED: on-chain simulation failed — nothing was sent (see pre-flight "
              "logs above)");
    EXPECT_TRUE(landed().empty());
  }
}

// Refusals: the first failing check's text, and nothing sent or simulated.
TEST_F(FlashRouteToolTest, RefusalsReplyTheirTextsInOrder) {
  // Addresses for the distinct ways a pool can be unusable: nothing stored there, the wrong owner,
  // or contents that do not parse.
  const std::string p0 = b58(pools_[0]), p1 = b58(pools_[1]);
  const std::string absent = b58(fixture_key(0x99));
  const std::string foreign = b58(fixture_key(0x98));   // another program's account
  const std::string not_pool = b58(fixture_key(0x97));  // the program's, but no pool
  // The bytes are those of a valid pool, so the owner is the sole reason for refusing this
  // account.
  preload(fixture_key(0x98), pool_account(fields(0)).bytes(), kTokenProgramId);
  // Without an owner argument the account counts as the program's, so it passes the owner check
  // and fails when its 1024 bytes are parsed.
  preload(fixture_key(0x97), std::vector<uint8_t>(1024, 7));
  const std::string foreign_reply =
      "Account " + foreign + " is not owned by the program " + b58(default_program_id()) + ".";
  struct Case {
    ToolHandler tool;
    Json args;  // "keypair" is the funded signer's unless the case names one
    std::string reply;
  };
  const Json two = {p0, p1};
  // Each row breaks one argument or account and leaves the rest valid, so its reply identifies the
  // check. Wrongly typed values have their own rows: a numeric pool reads as missing, a text
  // amount0 as not positive, and 1.0 is no direction although it equals 1. "0OIl" consists of the
  // four characters base58 leaves out. The five-pool route repeats pools that do not connect in
  // that order, yet the reply names the hop count.
  const std::vector<Case> cases = {
      {tool_execute_flash_loan, {{"amount0", 5}}, "Missing required parameter: pool"},
      {tool_execute_flash_loan, {{"pool", 7}, {"amount0", 5}}, "Missing required parameter: pool"},
      {tool_execute_flash_loan, {{"pool", p0}}, "At least one of amount0 or amount1 must be > 0"},
      {tool_execute_flash_loan,
       {{"pool", p0}, {"amount0", -3}},
       "At least one of amount0 or amount1 must be > 0"},
      {tool_execute_flash_loan,
       {{"pool", p0}, {"amount0", "5"}},
       "At least one of amount0 or amount1 must be > 0"},
      {tool_execute_flash_loan,
       {{"pool", p0}, {"amount0", 5}, {"keypair", "/nonexistent/id.json"}},
       "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR."},
      {tool_execute_flash_loan,
       {{"pool", p0}, {"amount0", 5}, {"dry_run", "yes"}},
       format_not_boolean("dry_run")},
      {tool_execute_flash_loan, {{"pool", "0OIl"}, {"amount0", 5}}, "Invalid pool address."},
      {tool_execute_flash_loan, {{"pool", absent}, {"amount0", 5}}, "Pool not found."},
      {tool_execute_flash_loan, {{"pool", not_pool}, {"amount0", 5}}, "Failed to parse pool data."},
      {tool_execute_flash_loan, {{"pool", foreign}, {"amount0", 5}}, foreign_reply},

      {tool_execute_multihop,
       {{"directions", {0, 0}}, {"amount", 5}},
       "Missing required parameter: pools (array of pool addresses)"},
      {tool_execute_multihop,
       {{"pools", p0 + "," + p1}, {"directions", {0, 0}}, {"amount", 5}},
       "Parameter 'pools' must be an array of strings"},
      {tool_execute_multihop,
       {{"pools", {p0}}, {"directions", {0}}, {"amount", 5}},
       "Route must have 2-4 pools (hops)"},
      {tool_execute_multihop,
       {{"pools", {p0, p1, p0, p1, p0}}, {"directions", {0, 0, 0, 0, 0}}, {"amount", 5}},
       "Route must have 2-4 pools (hops)"},
      {tool_execute_multihop,
       {{"pools", two}, {"amount", 5}},
       "Missing required parameter: directions"},
      {tool_execute_multihop,
       {{"pools", two}, {"directions", "0,0"}, {"amount", 5}},
       "Parameter 'directions' must be an array of integers"},
      {tool_execute_multihop,
       {{"pools", two}, {"directions", {0}}, {"amount", 5}},
       "directions array must have same length as pools array"},
      {tool_execute_multihop,
       {{"pools", two}, {"directions", {0, 0}}},
       "Missing required parameter: amount"},
      {tool_execute_multihop,
       {{"pools", two}, {"directions", {0, 0}}, {"amount", 0}},
       "amount must be > 0"},
      {tool_execute_multihop,
       {{"pools", two}, {"directions", {0, 0}}, {"amount", 5}, {"min_out", -1}},
       "min_out must be non-negative."},
      {tool_execute_multihop,
       {{"pools", two}, {"directions", {0, 0}}, {"amount", 5}, {"min_out", "10"}},
       "min_out must be a non-negative integer."},
      {tool_execute_multihop,
       {{"pools", two}, {"directions", {0, 0}}, {"amount", 5}, {"keypair", "/nonexistent/k"}},
       "Failed to load keypair."},
      // Each hop's pool, then its direction, before any pool is read.
      {tool_execute_multihop,
       {{"pools", {5, p1}}, {"directions", {0, 0}}, {"amount", 5}},
       "Each pool must be a string address"},
      {tool_execute_multihop,
       {{"pools", {p0, "0OIl"}}, {"directions", {0, 0}}, {"amount", 5}},
       "Invalid pool address in route"},
      {tool_execute_multihop,
       {{"pools", two}, {"directions", {0, 2}}, {"amount", 5}},
       "Each direction must be 0 or 1"},
      {tool_execute_multihop,
       {{"pools", two}, {"directions", {0, 1.0}}, {"amount", 5}},
       "Each direction must be 0 or 1"},
      {tool_execute_multihop,
       {{"pools", {p0, absent}}, {"directions", {0, 0}}, {"amount", 5}},
       "Pool in route not found"},
      {tool_execute_multihop,
       {{"pools", {not_pool, p1}}, {"directions", {0, 0}}, {"amount", 5}},
       "Failed to parse pool in route"},
      {tool_execute_multihop,
       {{"pools", {p0, foreign}}, {"directions", {0, 0}}, {"amount", 5}},
       foreign_reply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Json args = c.args;
    // This is why the loop uses call() and not send(), which would overwrite the unloadable
    // keypair paths in the table.
    if (!args.contains("keypair")) args["keypair"] = signer_.path;
    EXPECT_EQ(call(c.tool, args.dump()), c.reply);
  }
  // An empty argument text is refused before any single parameter is looked at.
  EXPECT_EQ(call(tool_execute_multihop, ""), "Missing arguments");
  const auto log = Json::parse(node_.log());
  // Checked once after the loop, so it covers the whole table.
  EXPECT_TRUE(log["transactions"].empty());
}

// 0.5% off a route quoted 1 rounds down to nothing: the route is signed with a minimum of 1, with
// or without a minimum of 0 of its own.
TEST_F(FlashRouteToolTest, MultihopQuotedOneKeepsAMinimumOfOne) {
  // A null value means the argument is left out below; Json(0) passes an explicit zero. Both must
  // end in the same minimum.
  for (const Json& min_out : {Json(), Json(0)}) {
    SCOPED_TRACE(min_out.dump());
    // The restart writes the standard pools, so it has to come before the preloads that replace
    // the first two.
    restart();
    uint64_t quoted = 1;
    for (size_t i = 0; i < 2; ++i) {
      PoolFields f = fields(i);
      // Equal balances, amp 1 and no fee are chosen to carry an input of 1 through both hops as 1.
      // The mints from fields() stay, so the hops still connect.
      f.balance0 = 1'000'000, f.balance1 = 1'000'000, f.amp = 1, f.fee_bps = 0;
      preload(pools_[i], pool_account(f).bytes());
      quoted = quote_swap_out_checked(f.balance0, f.balance1, quoted, f.amp, f.fee_bps).value();
    }
    // Guards the premise: with a larger quote the reduced minimum could be above zero and the
    // floor would go untested.
    ASSERT_EQ(quoted, 1u);
    Json args = {{"pools", route(2)}, {"directions", {0, 0}}, {"amount", 1}};
    if (!min_out.is_null()) args["min_out"] = min_out;
    const std::string reply = send(tool_execute_multihop, args);
    EXPECT_TRUE(reply.starts_with("Transaction CONFIRMED")) << reply;
    // The first 48 hex characters are 24 bytes: the tag, the amount of 1 and the minimum of 1.
    EXPECT_EQ(only_landed().data.substr(0, 48), std::string(kMultihopHex) + le_hex(1) + le_hex(1));
  }
}

// A route whose hop takes in another token than the hop before it pays out is refused before
// signing, with or without a minimum of its own, naming the hop and both tokens.
TEST_F(FlashRouteToolTest, MultihopWhoseHopsDoNotConnectIsRefused) {
  // `hop` counts from 1, as the reply does. `takes` and `pays` are the fixture key bytes of the
  // refused hop's input mint and the previous hop's output mint.
  struct Case {
    std::string name;
    std::vector<size_t> pools;
    std::vector<int> dirs;
    Json extra;
    size_t hop;
    uint8_t takes, pays;
  };
  // The pools keep the forward layout from SetUp, where pool i takes 0x10+i and pays 0x11+i. In
  // the first case, pool 1 traded backwards takes 0x12 while pool 0 pays 0x11. In the last, pool 0
  // comes again after pool 2, taking 0x10 where 0x13 was paid.
  const std::vector<Case> cases = {
      {"the second hop backwards", {0, 1}, {0, 1}, Json::object(), 2, 0x12, 0x11},
      {"a pool skipped, with a minimum", {0, 2}, {0, 0}, {{"min_out", 5}}, 2, 0x12, 0x11},
      {"the fourth hop, dry run", {0, 1, 2, 0}, {0, 0, 0, 0}, {{"dry_run", true}}, 4, 0x10, 0x13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json pools = Json::array();
    for (size_t i : c.pools) pools.push_back(b58(pools_[i]));
    Json args = {{"pools", pools}, {"directions", c.dirs}, {"amount", 1000}};
    args.update(c.extra);
    EXPECT_EQ(send(tool_execute_multihop, args),
              "Error: hop " + std::to_string(c.hop) + " does not connect: it takes " +
                  b58(fixture_key(c.takes)) + " in, hop " + std::to_string(c.hop - 1) + " pays " +
                  b58(fixture_key(c.pays)) + " out");
  }
  // Nothing was simulated or sent.
  EXPECT_TRUE(vmr::testing::parse_node_log(node_.log()).empty());
}

// A read that fails names the step it failed at; a route with no quote is never sent.
TEST_F(FlashRouteToolTest, FailedReadsAndRoutesWithoutAQuote) {
  const Json two = {b58(pools_[0]), b58(pools_[1])};
  // Armed again before the second call, so each tool meets its own failed read and must answer
  // with its own wording.
  fail_next("getAccountInfo");
  EXPECT_EQ(send(tool_execute_flash_loan, {{"pool", b58(pools_[0])}, {"amount1", 1}}),
            "Failed to fetch pool.");
  fail_next("getAccountInfo");
  EXPECT_EQ(send(tool_execute_multihop, {{"pools", two}, {"directions", {0, 0}}, {"amount", 5}}),
            "Failed to fetch pool in route");
  // A hop whose pool holds none of its output token.
  PoolFields dry = fields(1);
  // Hop 2 trades in direction 0 and pays token1, so emptying this one balance brings its quote to
  // zero. Mints and direction still fit, which keeps the connection check out of the way.
  dry.balance1 = 0;
  preload(pools_[1], pool_account(dry).bytes());
  // It would receive nothing: refused before signing, with or without a minimum of its own.
  for (const Json& min_out : {Json(), Json(1)}) {
    Json args = {{"pools", two}, {"directions", {0, 0}}, {"amount", 5}};
    if (!min_out.is_null()) args["min_out"] = min_out;
    // The explicit minimum of 1 makes no difference: the route is quoted in that case too, and a
    // zero quote is refused.
    EXPECT_EQ(send(tool_execute_multihop, args),
              "Hop 2 of the route gives nothing at the pools' current balances. Error: this swap "
              "would receive nothing (quote 0); nothing was sent");
  }
  EXPECT_TRUE(landed().empty());
}

}  // namespace
}  // namespace vmr::mcp
