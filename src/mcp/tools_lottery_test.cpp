// The lottery tools: their instruction variants to exact bytes, their replies over crafted
// accounts, and their sends as the local node records them.
#include "mcp/tools_lottery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/well_known.hpp"
#include "mcp/chain_tool_test_fixture.hpp"
#include "protocol/lottery/instructions.hpp"
#include "support/account_fixtures.hpp"
#include "support/instruction_expect.hpp"
#include "support/text_forms.hpp"

namespace vmr::testing {
namespace {

using mcp::tool_claim_lottery;
using mcp::tool_create_lottery;
using mcp::tool_draw_lottery;
using mcp::tool_enter_lottery;
using mcp::tool_get_lottery;
using mcp::tool_list_lotteries;
using nlohmann::json;

// Every key has its own fill value, so two accounts swapped in an instruction show up as a
// mismatch instead of comparing equal.
const Pubkey kLotteryProgram = test_key(0x90);
const Pubkey kLottery = test_key(0x11);
const Pubkey kLotteryPool = test_key(0x12);
const Pubkey kVault = test_key(0x13);
const Pubkey kLotteryUser = test_key(0x14);
const Pubkey kEntry = test_key(0x15);
const Pubkey kLotteryUserLp = test_key(0x16);

// One Instruction is refilled for all four layouts, with 5, 6, 3 and then 7 accounts. A builder
// that appended to the old accounts or data instead of replacing them would fail from the second
// check on.
TEST(LotteryToolInstructions, MatchTheirLayouts) {
  // Create sends the command's layout: the user signs and is writable.
  Instruction ix;
  // The end time 1'750'086'400 is 0x68503300, so its little-endian bytes begin 00 33 50 68. The
  // price 7 comes before it in the data.
  build_lottery_create_ix(ix, kLotteryProgram, kLottery, kLotteryPool, kVault, kLotteryUser, 7,
                          1'750'086'400);
  EXPECT_TRUE(instruction_matches(ix, kLotteryProgram,
                                  {{kLottery, "w"},
                                   {kLotteryPool, "-"},
                                   {kVault, "w"},
                                   {kLotteryUser, "sw"},
                                   {kSystemProgramId, "-"}},
                                  "D4E2B8A3F5E7C9D1"
                                  "0700000000000000"
                                  "0033506800000000"));

  // Enter and claim name the user as signer only; the command's variants also make it writable.
  mcp::tool_lottery_enter_ix(ix, kLotteryProgram, kLottery, kEntry, kLotteryUser, kLotteryUserLp,
                             kVault, 5);
  // The flags are compared along with the keys: "w" is writable, "s" a signer, "-" neither. The
  // user is "s" here and "sw" in create above, which is the difference between the tools' own
  // variants and the command's layout.
  EXPECT_TRUE(instruction_matches(ix, kLotteryProgram,
                                  {{kLottery, "w"},
                                   {kEntry, "w"},
                                   {kLotteryUser, "s"},
                                   {kLotteryUserLp, "w"},
                                   {kVault, "w"},
                                   {kTokenProgramId, "-"}},
                                  "FC48EF4E3A3895E7"
                                  "0500000000000000"));

  // All eight bytes of this seed differ, so the expected 08 07 06 05 04 03 02 01 proves the byte
  // order, which a small number would show less plainly.
  mcp::tool_lottery_draw_ix(ix, kLotteryProgram, kLottery, kLotteryUser, 0x0102030405060708);
  EXPECT_TRUE(instruction_matches(
      ix, kLotteryProgram, {{kLottery, "w"}, {kLotteryUser, "s"}, {kSlotHashesSysvarId, "-"}},
      "11BC7C4D5A226113"
      "0807060504030201"));

  // The expected data is the tag alone. As the previous instruction carried 16 bytes, this also
  // shows that the data shrinks when the instruction is refilled. The pool stands between the
  // vault and the token program.
  mcp::tool_lottery_claim_ix(ix, kLotteryProgram, kLottery, kEntry, kLotteryUser, kLotteryUserLp,
                             kVault, kLotteryPool);
  EXPECT_TRUE(instruction_matches(ix, kLotteryProgram,
                                  {{kLottery, "w"},
                                   {kEntry, "w"},
                                   {kLotteryUser, "s"},
                                   {kLotteryUserLp, "w"},
                                   {kVault, "w"},
                                   {kLotteryPool, "-"},
                                   {kTokenProgramId, "-"}},
                                  "F43CF9153F5E7B7E"));
}

// The expected addresses are built from seeds spelled out again here, so a change to a seed text
// or to the seed order in the tool code fails this test even if all the tools still agree with one
// another.
TEST(LotteryToolAddresses, SeedsInOrder) {
  auto expect = [](std::vector<PdaSeed> seeds) {
    return find_program_address(seeds, kLotteryProgram).value().address;
  };
  EXPECT_EQ(mcp::derive_tool_lottery(kLotteryProgram, kLotteryPool)->address,
            expect({PdaSeed::text("lottery"), PdaSeed::key(kLotteryPool)}));
  EXPECT_EQ(mcp::derive_tool_lottery_vault(kLotteryProgram, kLottery)->address,
            expect({PdaSeed::text("lot_vault"), PdaSeed::key(kLottery)}));
  // Three seeds, lottery before user. Swapping the two keys would still give a valid address, only
  // a different one, so nothing but a comparison like this reveals it.
  EXPECT_EQ(
      mcp::derive_tool_lottery_entry(kLotteryProgram, kLottery, kLotteryUser)->address,
      expect({PdaSeed::text("lot_entry"), PdaSeed::key(kLottery), PdaSeed::key(kLotteryUser)}));
  // The user belongs to the entry's address.
  EXPECT_NE(mcp::derive_tool_lottery_entry(kLotteryProgram, kLottery, kLotteryUser)->address,
            mcp::derive_tool_lottery_entry(kLotteryProgram, kLottery, kLotteryPool)->address);
}

// The base fixture supplies the node, the key pair, the program id and the helpers used below,
// such as call and preload. This class adds the keys of one lottery.
class LotteryToolsTest : public ChainToolTest {
 protected:
  const Pubkey lottery_ = fixture_key(0x61);
  const Pubkey pool_ = fixture_key(0x62);
  const Pubkey vault_ = fixture_key(0x63);
  const Pubkey lp_mint_ = fixture_key(0x64);

  // Only the three keys that enter and claim read from the account are set; the rest keep the
  // fixture's defaults. Tests change the returned copy before they turn it into account bytes.
  LotteryExtFields ext_fields() const {
    LotteryExtFields f;
    f.pool = pool_;
    f.vault = vault_;
    f.lp_mint = lp_mint_;
    return f;
  }
};

// The end time is one second ahead of the test clock, the closest value that still reads ACTIVE.
// The locked amount has a last unit that six decimals cannot show, so the raw figure is tested as
// well.
TEST_F(LotteryToolsTest, GetLotteryReportsEveryField) {
  LotteryExtFields f = ext_fields();
  f.ticket_price = 1'500'000'000;
  f.total_lp_locked = 18'000'000'001;
  f.total_tickets = 12;
  f.end_time = kNow + 1;
  f.bump = 253;
  preload(lottery_, program(), lottery_ext_account(f).bytes());
  // The whole reply is compared, so any change in wording, order or line breaks fails here.
  // Authority and winner are taken from the fixture's defaults.
  EXPECT_EQ(call(tool_get_lottery, {{"address", b58(lottery_)}}),
            "Lottery: " + b58(lottery_) + "\nStatus: ACTIVE\n\nPool: " + b58(pool_) +
                "\nAuthority: " + b58(f.authority) + "\nVault: " + b58(vault_) +
                "\nLP Mint: " + b58(lp_mint_) +
                "\n\nTicket Price: 1.500000 LP (1500000000 raw)\nTotal Tickets: 12\n"
                "Total LP Locked: 18.000000 (18000000001 raw)\n\nEnd Time: 1750000001\n"
                "Is Drawn: no\nIs Claimed: no\nWinner: " +
                b58(f.winner) + "\nBump: 253");
}

TEST_F(LotteryToolsTest, GetLotteryStatus) {
  struct Case {
    std::string name;
    int64_t end_time;
    uint8_t drawn, claimed;
    std::string status;
  };
  // The first two cases stand one second apart on either side of the boundary, and the end time
  // itself counts as ended. The last two put the end in the future on purpose, so that only the
  // flags can explain DRAWN and CLAIMED.
  const std::vector<Case> cases = {
      {"before the end", kNow + 1, 0, 0, "ACTIVE"},
      {"at the end", kNow, 0, 0, "ENDED"},
      {"undrawn after the end", kNow - 100, 0, 0, "ENDED"},
      {"drawn", kNow + 100, 1, 0, "DRAWN"},
      {"claimed, whatever the end time", kNow + 100, 1, 1, "CLAIMED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LotteryExtFields f = ext_fields();
    f.end_time = c.end_time;
    f.drawn = c.drawn;
    f.claimed = c.claimed;
    // Each case writes to the same address, so the account from the case before is replaced.
    preload(lottery_, program(), lottery_ext_account(f).bytes());
    const std::string reply = call(tool_get_lottery, {{"address", b58(lottery_)}});
    // The line breaks on both sides make the status match as a whole line and not as part of a
    // longer word.
    EXPECT_NE(reply.find("\nStatus: " + c.status + "\n"), std::string::npos) << reply;
  }
}

// Three accounts are prepared that exist but must be refused: another magic, another owner and too
// few bytes. Each differs from a readable lottery in its own way, so each reply has one cause.
TEST_F(LotteryToolsTest, GetLotteryRefusals) {
  // The command line's reading of the same account kind is not this reading.
  preload(fixture_key(0x71), program(), lottery_account({}, 256).bytes());
  preload(fixture_key(0x72), fixture_key(0x99), lottery_ext_account(ext_fields()).bytes());
  // At 202 bytes the full parse fails, although the raw read of enter and claim would accept the
  // account, since it asks for only 136.
  preload(fixture_key(0x73), program(), lottery_ext_account(ext_fields(), 202).bytes());
  struct Case {
    std::string name;
    json args;
    std::string reply;
  };
  // An address that is a number gets the same reply as a missing one, because the argument helper
  // yields nothing in both cases. The two parse failures share a text too, so the case names tell
  // them apart.
  const std::vector<Case> cases = {
      {"no address", json::object(), "Missing required parameter: address"},
      {"address of the wrong kind", {{"address", 5}}, "Missing required parameter: address"},
      {"not an address", {{"address", "nope"}}, "Invalid lottery address."},
      {"no account",
       {{"address", b58(fixture_key(0x70))}},
       "Lottery not found: " + b58(fixture_key(0x70))},
      {"the command line's magic",
       {{"address", b58(fixture_key(0x71))}},
       "Failed to parse lottery data (invalid discriminator?)."},
      {"202 bytes",
       {{"address", b58(fixture_key(0x73))}},
       "Failed to parse lottery data (invalid discriminator?)."},
      {"another owner",
       {{"address", b58(fixture_key(0x72))}},
       "Account " + b58(fixture_key(0x72)) + " is not owned by the program " + b58(program()) +
           "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(tool_get_lottery, c.args), c.reply);
  }
  // No account was stored at lottery_, so without the fault the reply would be "Lottery not
  // found". This shows that a failing request is kept apart from an absent account.
  node_.admin("faults",
              R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"busy"}})");
  EXPECT_EQ(call(tool_get_lottery, {{"address", b58(lottery_)}}),
            "Failed to fetch lottery data from RPC.");
}

TEST_F(LotteryToolsTest, ListLotteriesEntriesAndLimit) {
  // This runs before anything is stored. The heading appears even for an empty list, followed by
  // the note in place of rows.
  EXPECT_EQ(call(tool_list_lotteries, json::object()),
            "Velmor Lotteries (0 found)\n\nNo lotteries found.");

  // Three lotteries of the extended reading, and one of the command line's (not listed).
  for (uint8_t i = 0; i < 3; ++i) {
    // The amounts are chosen to round at the fourth decimal: 0.123456789 becomes 0.1235 and
    // 5.00006 becomes 5.0001. Ticket counts differ per account, from 0 to 2.
    LotteryExtFields f = ext_fields();
    f.ticket_price = 123'456'789;
    f.total_lp_locked = 5'000'060'000;
    f.total_tickets = i;
    f.end_time = kNow - 1;
    preload(fixture_key(static_cast<uint8_t>(0x80 + i)), program(), lottery_ext_account(f).bytes());
  }
  // This account belongs to the same program but has the other magic, so a count of 3 in the
  // heading below proves that the filters keep it out.
  preload(fixture_key(0x8F), program(), lottery_account({}, 256).bytes());
  const std::string all = call(tool_list_lotteries, json::object());
  // The check stops right before the ticket count, the one field besides the address that differs
  // between rows, so it does not depend on the order in which the node returns the accounts.
  EXPECT_TRUE(all.starts_with("Velmor Lotteries (3 found)\n\n1. [ENDED] Tickets: ")) << all;
  EXPECT_NE(all.find(" | Price: 0.1235 LP | Locked: 5.0001 LP\n   Pool: " + b58(pool_) +
                     "\n   End Time: 1749999999\n   Address: "),
            std::string::npos)
      << all;
  // Each row ends with a blank line, which is why the third number follows two line breaks and why
  // the whole reply ends with two.
  EXPECT_NE(all.find("\n\n3. [ENDED]"), std::string::npos);
  EXPECT_EQ(all.find("No lotteries found."), std::string::npos);
  EXPECT_TRUE(all.ends_with("\n\n"));

  struct Case {
    json limit;
    size_t listed;
  };
  // Zero and negative limits are raised to 1. Text, a fraction and null list all three accounts
  // like a missing limit; with only three stored, these cases prove no more than a limit of at
  // least three. The upper bound has its own test below.
  const std::vector<Case> cases = {{0, 1},  {-5, 1},  {1, 1},   {2, 2},
                                   {80, 3}, {"7", 3}, {7.5, 3}, {json(), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit.dump());
    const std::string reply = call(tool_list_lotteries, {{"limit", c.limit}});
    size_t entries = 0;
    // The address label occurs once in every row, so counting it counts rows. Searching again from
    // at + 1 moves past the match just found.
    for (size_t at = reply.find("   Address: "); at != std::string::npos;
         at = reply.find("   Address: ", at + 1)) {
      ++entries;
    }
    EXPECT_EQ(entries, c.listed) << reply;
  }

  node_.admin("faults",
              R"({"method":"getProgramAccounts","rpcError":{"code":-32000,"message":"busy"}})");
  EXPECT_EQ(call(tool_list_lotteries, json::object()), "Failed to fetch lotteries from RPC.");
}

// With 55 accounts and a requested 80, both numbers exceed the cap, so the cap alone can explain
// why 50 rows are printed.
TEST_F(LotteryToolsTest, ListLotteriesStopsAtFifty) {
  std::vector<std::string> accounts;
  for (int i = 0; i < 55; ++i) {
    Pubkey key = fixture_key(0x20);
    // Changing one byte gives 55 distinct addresses, 0 to 54 in the first position. With equal
    // keys the accounts could not be told apart by address.
    key.bytes[0] = static_cast<uint8_t>(i);
    accounts.push_back(
        node_account_json(key, program(), lottery_ext_account(ext_fields()).bytes()));
  }
  node_.admin("accounts", node_accounts_json(accounts));
  const std::string reply = call(tool_list_lotteries, {{"limit", 80}});
  // The heading still reports all 55: the limit shortens the rows, not the count. Row 50 must be
  // there and row 51 must not. The rows read ACTIVE because the fixture's default end time lies
  // after the test clock.
  EXPECT_TRUE(reply.starts_with("Velmor Lotteries (55 found)\n\n")) << reply;
  EXPECT_NE(reply.find("\n50. [ACTIVE]"), std::string::npos);
  EXPECT_EQ(reply.find("\n51. "), std::string::npos);
}

// Every case passes the checks that come before the one it names, so the reply shows which check
// stopped the call. Reordering checks in a handler can therefore break cases whose own check has
// not changed.
TEST_F(LotteryToolsTest, ArgumentChecksComeFirstAndInOrder) {
  struct Case {
    std::string name;
    mcp::ToolHandler handler;
    json args;
    std::string reply;
  };
  const std::string pool = b58(pool_);
  const std::string lottery = b58(lottery_);
  // The cases for a bad pool or lottery need a readable key pair, because the signer is loaded
  // first. The count of 0 comes with an unreadable key pair to prove that the count is tested
  // earlier. INT64_MAX / 3600 hours fits when multiplied and overflows only once the time is
  // added. For enter and claim, "no account" is the first reply that depends on the node, as
  // nothing is stored at lottery_.
  const std::vector<Case> cases = {
      {"create: no pool", tool_create_lottery, json::object(), "Missing required parameter: pool"},
      {"create: no price",
       tool_create_lottery,
       {{"pool", pool}},
       "Missing required parameter: ticket_price"},
      {"create: price as text",
       tool_create_lottery,
       {{"pool", pool}, {"ticket_price", "5"}},
       "Missing required parameter: ticket_price"},
      {"create: price 0",
       tool_create_lottery,
       {{"pool", pool}, {"ticket_price", 0}},
       "ticket_price must be positive"},
      {"create: no duration",
       tool_create_lottery,
       {{"pool", pool}, {"ticket_price", 5}},
       "Missing required parameter: duration_hours"},
      {"create: duration 0",
       tool_create_lottery,
       {{"pool", pool}, {"ticket_price", 5}, {"duration_hours", 0}},
       "duration_hours must be positive"},
      {"create: an end time past i64",
       tool_create_lottery,
       {{"pool", pool}, {"ticket_price", 5}, {"duration_hours", INT64_MAX / 3600}},
       "duration_hours is too large."},
      {"create: no keypair",
       tool_create_lottery,
       {{"pool", pool}, {"ticket_price", 5}, {"duration_hours", 1}, {"keypair", "/nope.json"}},
       "Failed to load keypair."},
      {"create: bad pool",
       tool_create_lottery,
       {{"pool", "bad"}, {"ticket_price", 5}, {"duration_hours", 1}, {"keypair", user_.path}},
       "Invalid pool address."},
      {"enter: no lottery", tool_enter_lottery, json::object(),
       "Missing required parameter: lottery"},
      {"enter: no count",
       tool_enter_lottery,
       {{"lottery", lottery}},
       "Missing required parameter: ticket_count"},
      {"enter: count 0 before the key pair",
       tool_enter_lottery,
       {{"lottery", lottery}, {"ticket_count", 0}, {"keypair", "/nope.json"}},
       "ticket_count must be positive"},
      {"enter: no keypair",
       tool_enter_lottery,
       {{"lottery", lottery}, {"ticket_count", 1}, {"keypair", "/nope.json"}},
       "Failed to load keypair."},
      {"enter: bad lottery",
       tool_enter_lottery,
       {{"lottery", "bad"}, {"ticket_count", 1}, {"keypair", user_.path}},
       "Invalid lottery address."},
      {"enter: no account",
       tool_enter_lottery,
       {{"lottery", lottery}, {"ticket_count", 1}, {"keypair", user_.path}},
       "Lottery not found."},
      {"draw: no lottery", tool_draw_lottery, json::object(),
       "Missing required parameter: lottery"},
      {"draw: no keypair",
       tool_draw_lottery,
       {{"lottery", lottery}, {"keypair", "/nope.json"}},
       "Failed to load keypair."},
      {"draw: bad lottery",
       tool_draw_lottery,
       {{"lottery", "bad"}, {"keypair", user_.path}},
       "Invalid lottery address."},
      {"claim: no lottery", tool_claim_lottery, json::object(),
       "Missing required parameter: lottery"},
      {"claim: no account",
       tool_claim_lottery,
       {{"lottery", lottery}, {"keypair", user_.path}},
       "Lottery not found."},
      {"dry_run that is no boolean",
       tool_draw_lottery,
       {{"lottery", lottery}, {"keypair", user_.path}, {"dry_run", "yes"}},
       mcp::format_not_boolean("dry_run")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.handler, c.args), c.reply);
  }
  // The log records simulations as well as sends, so an empty one means that no refusal got as far
  // as a dry run.
  EXPECT_TRUE(transactions().empty());
}

TEST_F(LotteryToolsTest, EnterAndClaimReadOnlyTheKeysOfTheRawAccount) {
  // 136 bytes without any magic: enough for pool, vault and LP mint.
  AccountBuilder raw(136);
  // The offsets repeat those in read_raw_lottery. The last key starts at 104 and ends exactly at
  // byte 136, so this is the smallest account that passes.
  raw.key(8, pool_).key(72, vault_).key(104, lp_mint_);
  preload(lottery_, program(), raw.bytes());
  const std::string dry =
      call(tool_enter_lottery,
           with_keypair({{"lottery", b58(lottery_)}, {"ticket_count", 3}, {"dry_run", true}}));
  EXPECT_TRUE(dry.starts_with("Simulation: WOULD SUCCEED")) << dry;

  // One byte less cuts into the LP mint, and both tools must refuse it before they read any key.
  preload(lottery_, program(), raw.resize(135).bytes());
  // Claim is given a ticket_count too, which it never looks at, so one set of arguments serves
  // both handlers.
  for (auto handler : {tool_enter_lottery, tool_claim_lottery}) {
    EXPECT_EQ(call(handler, with_keypair({{"lottery", b58(lottery_)}, {"ticket_count", 3}})),
              "Lottery account data too small.");
  }
  // The account is a complete lottery here and only its owner is wrong, so the reply can come from
  // nothing but the ownership check.
  preload(lottery_, fixture_key(0x99), lottery_ext_account(ext_fields()).bytes());
  EXPECT_EQ(call(tool_claim_lottery, with_keypair({{"lottery", b58(lottery_)}})),
            "Account " + b58(lottery_) + " is not owned by the program " + b58(program()) + ".");
  node_.admin("faults",
              R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"busy"}})");
  EXPECT_EQ(
      call(tool_enter_lottery, with_keypair({{"lottery", b58(lottery_)}, {"ticket_count", 3}})),
      "Failed to fetch lottery data.");
  // Nothing but the one dry run reached the node as a transaction.
  ASSERT_EQ(transactions().size(), 1u);
  EXPECT_EQ(transactions()[0].kind, "simulate");
}

// Each tool runs once as a dry run and once for real, and the instruction the node recorded is
// compared with expected accounts and data that are assembled here by hand.
TEST_F(LotteryToolsTest, EachToolSendsItsOneInstruction) {
  preload(lottery_, program(), lottery_ext_account(ext_fields()).bytes());
  const Pubkey user = user_.pubkey;
  const std::string user_text = b58(user);
  // Two families of addresses are in play. Create must use the lottery and vault derived from the
  // pool, while the other tools use lottery_ as given, with vault_ read from its bytes. The two
  // vaults differ, so a tool that took the wrong source would be caught.
  const Pubkey lottery_pda = mcp::derive_tool_lottery(program(), pool_)->address;
  const Pubkey vault_pda = mcp::derive_tool_lottery_vault(program(), lottery_pda)->address;
  const Pubkey entry = mcp::derive_tool_lottery_entry(program(), lottery_, user)->address;
  const Pubkey user_lp = derive_ata(user, lp_mint_, kTokenProgramId).value();

  struct Case {
    std::string name;
    mcp::ToolHandler handler;
    json args;
    std::vector<LoggedAccount> accounts;
    std::string data;
  };
  // Create's data ends with the test clock plus 86400, that is 24 hours of 3600 seconds. Draw's
  // seed is the clock combined by XOR with a constant, so a fixed clock makes it predictable for
  // the comparison. The logged data is lower-case hex, unlike the strings in the layout test.
  const std::vector<Case> cases = {
      {"create: the pool's lottery and vault addresses, 24 hours ahead",
       tool_create_lottery,
       {{"pool", b58(pool_)}, {"ticket_price", 1000}, {"duration_hours", 24}},
       {{b58(lottery_pda), "w"},
        {b58(pool_), "-"},
        {b58(vault_pda), "w"},
        {user_text, "sw"},
        {b58(kSystemProgramId), "-"}},
       "d4e2b8a3f5e7c9d1" + le_hex(1000) + le_hex(kNow + 86400)},
      {"enter: the user's entry and LP account",
       tool_enter_lottery,
       {{"lottery", b58(lottery_)}, {"ticket_count", 4}},
       {{b58(lottery_), "w"},
        {b58(entry), "w"},
        {user_text, "sw"},  // the fee payer is writable in the message
        {b58(user_lp), "w"},
        {b58(vault_), "w"},
        {b58(kTokenProgramId), "-"}},
       "fc48ef4e3a3895e7" + le_hex(4)},
      {"draw: the time as seed",
       tool_draw_lottery,
       {{"lottery", b58(lottery_)}},
       {{b58(lottery_), "w"}, {user_text, "sw"}, {b58(kSlotHashesSysvarId), "-"}},
       "11bc7c4d5a226113" + le_hex(static_cast<uint64_t>(kNow) ^ 0xDEADBEEF)},
      {"claim: entry, LP account, vault and pool",
       tool_claim_lottery,
       {{"lottery", b58(lottery_)}},
       {{b58(lottery_), "w"},
        {b58(entry), "w"},
        {user_text, "sw"},
        {b58(user_lp), "w"},
        {b58(vault_), "w"},
        {b58(pool_), "-"},
        {b58(kTokenProgramId), "-"}},
       "f43cf9153f5e7b7e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset separates the cases, so the log checked below holds this case's transactions only.
    // Funding the user and storing the lottery again after it gives each case the same start.
    node_.admin("reset");
    node_.admin("airdrop", R"({"address":")" + user_text + R"(","lamports":10000000000})");
    preload(lottery_, program(), lottery_ext_account(ext_fields()).bytes());

    // The dry run goes first so that the first log entry can be checked as its simulation. Only
    // the dry_run argument differs between the two calls.
    json dry = with_keypair(c.args);
    dry["dry_run"] = true;
    const std::string simulated = call(c.handler, dry);
    // Just the first and last lines of the simulated reply are fixed; what stands between them may
    // vary by tool.
    EXPECT_EQ(simulated.substr(0, simulated.find('\n')), "Simulation: WOULD SUCCEED");
    EXPECT_TRUE(simulated.ends_with("\nTransaction would succeed. Set dry_run=false to execute."));

    const std::string sent = call(c.handler, with_keypair(c.args));
    EXPECT_TRUE(sent.starts_with("Transaction CONFIRMED\n\nSignature: ")) << sent;
    EXPECT_NE(sent.find("?cluster=custom"), std::string::npos);
    // The dry run and the pre-flight are simulations; one transaction was sent.
    auto txs = transactions();
    // The lower bound leaves room for the pre-flight simulation, while the exact count of sends
    // below makes sure the dry run sent nothing and the real call sent once.
    ASSERT_GE(txs.size(), 2u);
    EXPECT_EQ(txs[0].kind, "simulate");
    size_t sends = 0;
    for (const auto& tx : txs) sends += tx.kind == "send" ? 1 : 0;
    EXPECT_EQ(sends, 1u);
    // The last entry is the one that must have landed, so its instruction is the one to compare.
    // These are ASSERTs because instructions[0] below would be out of range on an empty list.
    ASSERT_TRUE(txs.back().landed);
    ASSERT_EQ(txs.back().instructions.size(), 1u);
    const LoggedInstruction& ix = txs.back().instructions[0];
    EXPECT_TRUE(ix.protocol);
    EXPECT_EQ(ix.program, b58(program()));
    EXPECT_EQ(ix.accounts, c.accounts);
    EXPECT_EQ(ix.data, c.data);
    EXPECT_TRUE(all_signatures_verified());
  }
}

// The node is told to fail the program with a code. The tool must then return ordinary text, and
// only its opening is checked, which leaves the wording of the reason free.
TEST_F(LotteryToolsTest, AFailingProgramIsAReplyNotAnError) {
  preload(lottery_, program(), lottery_ext_account(ext_fields()).bytes());
  node_.admin("program-error", R"({"code":6029,"count":5})");
  const std::string reply = call(tool_draw_lottery, with_keypair({{"lottery", b58(lottery_)}}));
  EXPECT_TRUE(reply.starts_with("Transaction FAILED: ")) << reply;
}

}  // namespace
}  // namespace vmr::testing
