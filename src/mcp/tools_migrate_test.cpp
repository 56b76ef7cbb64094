/*
 * Tests the migration tools at two levels. The instruction builders are compared account by
 * account and byte by byte with no node involved. The tool handlers then run against a local node:
 * a test preloads pool accounts, calls a handler, and checks its reply text and, for tools that
 * send transactions, the instructions in the node's log. All node tests share one node instance,
 * so they depend on the fixture resetting it, writing a keypair file and funding that key before
 * each test.
 */
#include "mcp/tools_migrate.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/crypto.hpp"
#include "core/pda.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "mcp/tools_migrate_tx.hpp"
#include "support/account_fixtures.hpp"
#include "support/instruction_expect.hpp"
#include "support/local_node.hpp"
#include "support/node_log.hpp"
#include "support/test_files.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_process.hpp"

namespace vmr::mcp {
namespace {

using testing::fixture_key;
using testing::LocalNode;
using testing::migration_pool_account;
using testing::MigrationFields;

using testing::b58;

// Refusals come through here too, since a refusal also carries text, and the tests compare that
// text. An output without a value records a failure and yields an empty string, so the caller's
// own comparison still runs.
std::string tool_text(const McpToolOutput& out) {
  EXPECT_TRUE(out.has_value());
  return out.value_or("").text;
}

// ---------------------------------------------------------------------------------------------
// The tools' own instructions

TEST(MigrationToolInstructions, CreateCarriesTheTypesFlagsAndFiveParams) {
  // Six different keys, so that two accounts swapped in the instruction cannot go unnoticed.
  const ToolCreateMigrationAccounts a{testing::test_key(1), testing::test_key(2),
                                      testing::test_key(3), testing::test_key(4),
                                      testing::test_key(5), testing::test_key(6)};
  const Pubkey program = testing::test_key(0xEE);
  struct Case {
    uint8_t type;
    std::string flags;
  };
  // The caller passes only the type, and the builder must supply the flags byte. Type 11 expects
  // 05, which is the 01 of types 3 and 10 together with the 04 of type 5.
  const std::vector<Case> cases = {{0, "00"},  {1, "00"},  {2, "00"}, {3, "01"}, {4, "02"},
                                   {5, "04"},  {6, "00"},  {7, "00"}, {8, "08"}, {9, "10"},
                                   {10, "01"}, {11, "05"}, {12, "20"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.type});
    Instruction ix;
    // The parameters include zero and the largest 64-bit value, which would expose a skipped field
    // or a narrowed or signed conversion.
    tool_create_migration_ix(ix, program, a, c.type, {1, 0, 3, 0, 0xFFFFFFFFFFFFFFFF});
    // Expected data is an 8-byte tag, the type, the flags and six zero bytes, which brings the
    // header to 16 bytes, then five little-endian 64-bit parameters: 56 bytes in all. In the
    // account roles, s marks a signer and w a writable account. The hex is uppercase here but
    // lowercase in the node log tests.
    EXPECT_TRUE(testing::instruction_matches(
        ix, program,
        {{a.pool, "w"},
         {a.old_mint, "-"},
         {a.new_mint, "-"},
         {a.old_vault, "w"},
         {a.new_vault, "w"},
         {a.creator, "sw"},
         {kSystemProgramId, "-"},
         {kTokenProgramId, "-"}},
        "746165726367696D" + testing::upper_hex(std::array<uint8_t, 1>{c.type}) + c.flags +
            "000000000000" + "0100000000000000" + "0000000000000000" + "0300000000000000" +
            "0000000000000000" + "FFFFFFFFFFFFFFFF"));
  }
}

// Close ends with the token program and then the system program, the reverse of create, and its
// data is the 8-byte tag alone. An account list copied from the create instruction would fail
// here.
TEST(MigrationToolInstructions, CloseHasItsOwnAccountOrder) {
  const Pubkey program = testing::test_key(0xEE);
  const Pubkey pool = testing::test_key(1), old_vault = testing::test_key(2),
               new_vault = testing::test_key(3), user_old = testing::test_key(4),
               user_new = testing::test_key(5), user = testing::test_key(6);
  Instruction ix;
  tool_close_migration_ix(ix, program, pool, old_vault, new_vault, user_old, user_new, user);
  EXPECT_TRUE(testing::instruction_matches(ix, program,
                                           {{pool, "w"},
                                            {old_vault, "w"},
                                            {new_vault, "w"},
                                            {user_old, "w"},
                                            {user_new, "w"},
                                            {user, "sw"},
                                            {kTokenProgramId, "-"},
                                            {kSystemProgramId, "-"}},
                                           "65736F6C6367696D"));
}

// ---------------------------------------------------------------------------------------------
// Against the local node

class MigrationTools : public ::testing::Test {
 protected:
  // The reset has to come before the airdrop, or the funding would be wiped with the rest of the
  // node's state. A failed ASSERT in SetUp makes the framework skip the test body, so tests can
  // rely on the key and its file.
  void SetUp() override {
    node_.reset();
    std::array<uint8_t, 32> seed{};
    // A fixed seed gives the same key on every run, and with it the same derived addresses.
    seed.fill(0x5C);
    auto kp = keypair_from_seed(seed);
    ASSERT_TRUE(kp.has_value());
    me_ = kp->public_key;
    keypair_path_ = testing::make_temp_dir() + "/id.json";
    std::string json = "[";
    // The file is a JSON array of decimal byte values, with a comma before each value but the
    // first, as in [12,34].
    for (size_t i = 0; i < kp->secret.size(); ++i) {
      json += (i ? "," : "") + std::to_string(kp->secret[i]);
    }
    FILE* f = std::fopen(keypair_path_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs((json + "]").c_str(), f);
    std::fclose(f);
    // Gives the key 10 SOL, so the transactions that the tools send have a payer with a balance.
    node_.admin("airdrop", R"({"address":")" + b58(me_) + R"(","lamports":10000000000})");
  }

  // Puts an account on the node directly, with no transaction. Loading the same address again
  // replaces its data, which the report test uses to change the flags. The owner defaults to the
  // program because the tools look for accounts belonging to it.
  void preload(const Pubkey& at, const std::vector<uint8_t>& data,
               const Pubkey& owner = default_program_id()) {
    node_.admin("accounts", R"([{"address":")" + b58(at) + R"(","owner":")" + b58(owner) +
                                R"(","lamports":10000000,"data":")" + base64_encode(data) +
                                R"(","executable":false}])");
  }

  // The call's arguments: `json` (an object's members) with this test's keypair file added.
  Json args(const std::string& json = "") {
    // `json` must be bare members without braces. The comma is added only when there are some, so
    // an empty string still gives a valid object holding just the keypair.
    return Json::parse(R"({"keypair":")" + keypair_path_ + "\"" + (json.empty() ? "" : ",") + json +
                       "}");
  }

  // Reads the log afresh on each call, so a test can compare the counts before and after a tool
  // runs.
  std::vector<testing::LoggedInstruction> landed() {
    return testing::landed_instructions(node_.log(), true);
  }

  McpEndpoint endpoint() const {
    return McpEndpoint{"localhost", node_.url(), default_program_id()};
  }

  // A reference to the shared instance, not a node per test: whatever one test leaves there stays
  // until the next SetUp resets it.
  LocalNode& node_ = LocalNode::instance();
  Pubkey me_;
  std::string keypair_path_;
  // Only an address. Nothing exists there until a test preloads it.
  const Pubkey pool_ = fixture_key(0x61);
};

TEST_F(MigrationTools, ListMigrationsWritesUpToTheLimit) {
  // The empty reply has to be checked first, while the freshly reset node still holds no pools.
  EXPECT_EQ(tool_text(tool_list_migrations(endpoint(), nullptr)),
            "Migration Pools (0 found)\n\nNo migration pools found.");
  // This pool covers the special cases in one entry: paused, a mint with a known symbol, and a
  // type number that has no name. The other pools keep the default fields and so show shortened
  // addresses.
  MigrationFields paused;
  paused.paused = 1;
  paused.old_mint = *pubkey_from_base58("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");  // USDC
  paused.migration_type = 13;
  preload(fixture_key(0x70), migration_pool_account(paused).bytes());
  for (uint8_t i = 1; i < 4; ++i) preload(fixture_key(0x70 + i), migration_pool_account().bytes());
  // Never listed: a short account and a pool-sized one of another magic.
  preload(fixture_key(0x78), migration_pool_account().resize(511).bytes());
  preload(fixture_key(0x79), migration_pool_account().magic("MIGPOOL?").bytes());

  const std::string all = tool_text(tool_list_migrations(endpoint(), nullptr));
  // Four is the paused pool plus the three default ones, so the count also proves that the two odd
  // accounts were left out.
  EXPECT_TRUE(all.starts_with("Migration Pools (4 found)\n\n")) << all;
  const std::string old_label = b58(fixture_key(2)).substr(0, 8);
  const std::string new_label = b58(fixture_key(3)).substr(0, 8);
  // The search text starts after the entry's number, because the order in which the node returns
  // accounts is not something to rely on.
  EXPECT_NE(all.find(". [PAUSED] USDC -> " + new_label +
                     " | Type: Unknown | PAUSED\n   Users: 4 | "
                     "TXs: 5\n   Address: " +
                     b58(fixture_key(0x70)) + "\n\n"),
            std::string::npos)
      << all;
  EXPECT_NE(
      all.find(". [active] " + old_label + " -> " + new_label + " | Type: Vesting | ACTIVE\n"),
      std::string::npos)
      << all;
  EXPECT_NE(all.find("4. ["), std::string::npos);
  EXPECT_TRUE(all.ends_with("\n\n"));

  // Entry numbers show where the list stops: with a limit of 2 there is a "2. [" but no "3. [". A
  // limit of 0 still gives one entry, not an empty list.
  const Json two = Json::parse(R"({"limit":2})");
  const std::string limited = tool_text(tool_list_migrations(endpoint(), &two));
  EXPECT_NE(limited.find("2. ["), std::string::npos);
  EXPECT_EQ(limited.find("3. ["), std::string::npos);
  const Json zero = Json::parse(R"({"limit":0})");
  const std::string one = tool_text(tool_list_migrations(endpoint(), &zero));
  EXPECT_NE(one.find("1. ["), std::string::npos);
  EXPECT_EQ(one.find("2. ["), std::string::npos);

  // Nothing is expected to listen on port 1, so the request fails and the handler must answer with
  // its refusal text.
  const McpEndpoint down{"localhost", "http://127.0.0.1:1", default_program_id()};
  EXPECT_EQ(tool_text(tool_list_migrations(down, nullptr)),
            "Failed to fetch migration pools from RPC.");
}

TEST_F(MigrationTools, GetMigrationReportsThePool) {
  MigrationFields f;
  // 0x41 has two bits set, 0x40 and 0x01, and the report must name both. Type 13 again has no
  // name, so its number has to appear beside "Unknown".
  f.flags = 0x41;
  f.migration_type = 13;
  preload(pool_, migration_pool_account(f).bytes());
  const Json address = Json::parse(R"({"address":")" + b58(pool_) + "\"}");
  // The whole reply is compared, so a change to wording, order or spacing shows up here. The
  // amounts follow each mint's decimals: 10000 raw at 9 decimals is 0.000010.
  EXPECT_EQ(
      tool_text(tool_get_migration(endpoint(), &address)),
      "Migration Pool: " + b58(pool_) +
          "\nName: Old to New\nDescription: Swap the old token for the new one\n\nType: Unknown "
          "(type=13)\nFlags: VEST REF (0x41)\nPaused: no\n\nAuthority: " +
          b58(f.authority) + "\nOld Mint: " + b58(f.old_mint) +
          " (old_token, 6 decimals)\nNew Mint: " + b58(f.new_mint) +
          " (new_token, 9 decimals)\nOld Vault: " + b58(f.old_vault) +
          "\nNew Vault: " + b58(f.new_vault) +
          "\n\nParameters:\n  param0: 1\n  param1: 2\n  param2: 3\n  param3: 4\n  param4: 5\n"
          "Stats:\n  Migrated Old: 0.001000 (1000 raw)\n  Migrated New: 0.000002 (2000 raw)\n"
          "  Fee Collected: 0.000000 (30 raw)\n  Deposited New: 0.000010 (10000 raw)\n  Users: 4\n"
          "  Transactions: 5\n\nTiming:\n  Start: 1700000000\n  End: 1800000000\n  Last Migrate: "
          "1750000000\n  Bump: 248");

  // Overwrites the same pool to reach the branch where no flag is set, which prints a word instead
  // of leaving the field blank.
  f.flags = 0;
  preload(pool_, migration_pool_account(f).bytes());
  EXPECT_NE(tool_text(tool_get_migration(endpoint(), &address)).find("\nFlags: none (0x00)\n"),
            std::string::npos);

  struct Case {
    std::string arguments;
    std::string reply;
  };
  // Each case is stopped by a later check in the handler than the one before: missing argument,
  // bad address, absent account, short data, wrong magic. The key 0x64 is deliberately never
  // preloaded, which makes it the absent account.
  preload(fixture_key(0x62), migration_pool_account().resize(511).bytes());
  preload(fixture_key(0x63), migration_pool_account().magic("NOTAPOOL").bytes());
  const std::vector<Case> cases = {
      {"{}", "Missing required parameter: address"},
      {R"({"address":"nope"})", "Invalid migration pool address."},
      {R"({"address":")" + b58(fixture_key(0x64)) + "\"}",
       "Migration pool not found: " + b58(fixture_key(0x64))},
      {R"({"address":")" + b58(fixture_key(0x62)) + "\"}",
       "Account data too small for a migration pool."},
      {R"({"address":")" + b58(fixture_key(0x63)) + "\"}",
       "Failed to parse migration pool data (invalid discriminator?)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Json a = Json::parse(c.arguments);
    EXPECT_EQ(tool_text(tool_get_migration(endpoint(), &a)), c.reply);
  }
}

TEST_F(MigrationTools, TransactionToolsSendTheirInstructions) {
  MigrationFields f;
  // The pool's authority is set to the test's own key, the one that signs every transaction below.
  f.authority = me_;
  preload(pool_, migration_pool_account(f).bytes());
  const std::string pool = b58(pool_), me = b58(me_);
  // The calls name only the pool, so a tool has to work out the user's token accounts from the
  // wallet and the mints stored in the pool. These are the addresses it should arrive at.
  const std::string my_old = b58(*derive_token_ata(me_, f.old_mint));
  const std::string my_new = b58(*derive_token_ata(me_, f.new_mint));
  const std::string token = b58(kTokenProgramId), system = b58(kSystemProgramId);
  const std::string migration = R"("migration":")" + pool + "\"";
  // The claim record's address depends on both the pool and the user, so each user has a separate
  // record in each pool. The seeds must be given in this order to reach the same address.
  auto record = find_program_address(
      std::vector{PdaSeed::text("migclm"), PdaSeed::key(pool_), PdaSeed::key(me_)},
      default_program_id());
  ASSERT_TRUE(record.has_value());

  // Shared by both execute cases, which differ only in the minimum output they send.
  const std::vector<testing::LoggedAccount> trade = {
      {pool, "w"},   {b58(f.old_vault), "w"}, {b58(f.new_vault), "w"},
      {my_old, "w"}, {my_new, "w"},           {me, "sw"},
      {token, "-"}};
  struct Case {
    McpToolOutput (*tool)(const McpEndpoint&, const Json*);
    std::string arguments;
    std::vector<testing::LoggedAccount> accounts;
    std::string data;
  };
  // Amounts follow the 8-byte tag as little-endian 64-bit values, so 1000000 is 40420f0000000000.
  // A negative min_out is sent as 0, and pause without a `paused` argument sends 00. Claim is the
  // one case that passes the pool as read-only.
  const std::vector<Case> cases = {
      {tool_deposit_migration,
       migration + R"(,"amount":1000000)",
       {{pool, "w"}, {b58(f.new_vault), "w"}, {my_new, "w"}, {me, "sw"}, {token, "-"}},
       "006f70656467696d" + testing::le_hex(1'000'000)},
      {tool_execute_migration, migration + R"(,"amount":5000,"min_out":-3)", trade,
       "007061777367696d" + testing::le_hex(5'000) + testing::le_hex(0)},
      {tool_execute_migration, migration + R"(,"amount":5000,"min_out":4900)", trade,
       "007061777367696d" + testing::le_hex(5'000) + testing::le_hex(4'900)},
      {tool_claim_migration_vested,
       migration,
       {{pool, "-"},
        {b58(record->address), "w"},
        {b58(f.new_vault), "w"},
        {my_new, "w"},
        {me, "sw"},
        {token, "-"}},
       "00006d6c6367696d"},
      {tool_pause_migration, migration, {{pool, "w"}, {me, "sw"}}, "657375617067696d00"},
      {tool_pause_migration,
       migration + R"(,"paused":true)",
       {{pool, "w"}, {me, "sw"}},
       "657375617067696d01"},
      {tool_close_migration,
       migration,
       {{pool, "w"},
        {b58(f.old_vault), "w"},
        {b58(f.new_vault), "w"},
        {my_old, "w"},
        {my_new, "w"},
        {me, "sw"},
        {token, "-"},
        {system, "-"}},
       "65736f6c6367696d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The log grows from case to case, so success is exactly one more instruction than before. The
    // ASSERT also guards the back() calls, which need a non-empty list.
    const size_t before = landed().size();
    const Json a = args(c.arguments);
    const std::string reply = tool_text(c.tool(endpoint(), &a));
    EXPECT_NE(reply.find("Signature: "), std::string::npos) << reply;
    auto sent = landed();
    ASSERT_EQ(sent.size(), before + 1) << reply;
    EXPECT_EQ(sent.back().accounts, c.accounts);
    EXPECT_EQ(sent.back().data, c.data);
  }

  // A dry run simulates and sends nothing.
  const size_t before = landed().size();
  const Json dry = args(migration + R"(,"amount":7,"dry_run":true)");
  EXPECT_TRUE(
      tool_text(tool_deposit_migration(endpoint(), &dry)).starts_with("Simulation: WOULD SUCCEED"));
  EXPECT_EQ(landed().size(), before);
}

TEST_F(MigrationTools, CreateMigrationSendsTheToolLayout) {
  const Pubkey old_mint = fixture_key(0x66), new_mint = fixture_key(0x67);
  // The tool gets no pool address and must derive it from the two mints. The old mint comes first,
  // so swapping the mints would lead to a different pool.
  auto pool = find_program_address(
      std::vector{PdaSeed::text("migpool"), PdaSeed::key(old_mint), PdaSeed::key(new_mint)},
      default_program_id());
  ASSERT_TRUE(pool.has_value());
  const std::string mints =
      R"("old_mint":")" + b58(old_mint) + R"(","new_mint":")" + b58(new_mint) + "\"";
  // The parameter list is irregular on purpose: the string "x" is sent as 0 and the sixth value is
  // dropped, leaving 1, 0, 3, 4, 5. Type 11 appears in the data as 0b with flags 05.
  const Json a = args(mints + R"(,"mig_type":11,"params":[1,"x",3,4,5,6])");
  const std::string reply = tool_text(tool_create_migration(endpoint(), &a));
  EXPECT_NE(reply.find("Signature: "), std::string::npos) << reply;
  auto sent = landed();
  ASSERT_EQ(sent.size(), 1u);
  // Both vaults are token accounts derived from the pool's address, not the creator's, so the
  // creator appears only as the signer.
  EXPECT_EQ(sent[0].accounts, (std::vector<testing::LoggedAccount>{
                                  {b58(pool->address), "w"},
                                  {b58(old_mint), "-"},
                                  {b58(new_mint), "-"},
                                  {b58(*derive_token_ata(pool->address, old_mint)), "w"},
                                  {b58(*derive_token_ata(pool->address, new_mint)), "w"},
                                  {b58(me_), "sw"},
                                  {b58(kSystemProgramId), "-"},
                                  {b58(kTokenProgramId), "-"}}));
  EXPECT_EQ(sent[0].data,
            "746165726367696d"
            "0b"
            "05"
            "000000000000" +
                testing::le_hex(1) + testing::le_hex(0) + testing::le_hex(3) + testing::le_hex(4) +
                testing::le_hex(5));
}

TEST_F(MigrationTools, RefusalsAreRepliesAndSendNothing) {
  MigrationFields f;
  preload(pool_, migration_pool_account(f).bytes());
  const std::string migration = R"("migration":")" + b58(pool_) + "\"";
  const std::string mints = R"("old_mint":")" + b58(fixture_key(0x66)) + R"(","new_mint":")" +
                            b58(fixture_key(0x67)) + "\"";
  struct Case {
    McpToolOutput (*tool)(const McpEndpoint&, const Json*);
    std::string arguments;
    std::string reply;
  };
  // The cases also fix the order of the checks: a call with unusable mints but no mig_type is told
  // about the missing mig_type, so presence is tested before the addresses are decoded. An amount
  // given as a string counts as missing, and a negative one is refused, not wrapped into a huge
  // unsigned value. In params, -1 is refused although a non-number becomes 0.
  const std::vector<Case> cases = {
      {tool_deposit_migration, R"("amount":5)", "Missing required parameter: migration"},
      {tool_deposit_migration, migration, "Missing required parameter: amount"},
      {tool_deposit_migration, migration + R"(,"amount":"5")",
       "Missing required parameter: amount"},
      {tool_deposit_migration, migration + R"(,"amount":0)", "amount must be > 0"},
      {tool_execute_migration, migration + R"(,"amount":-1)", "amount must be > 0"},
      {tool_claim_migration_vested, R"("migration":"nope")", "Invalid migration address."},
      {tool_claim_migration_vested, R"("migration":")" + b58(fixture_key(0x68)) + "\"",
       "Migration pool not found."},
      {tool_close_migration, migration + R"(,"keypair":"/nonexistent/id.json")",
       "Failed to load keypair."},
      {tool_create_migration, R"("new_mint":"x","mig_type":1)",
       "Missing required parameter: old_mint"},
      {tool_create_migration, R"("old_mint":"x","mig_type":1)",
       "Missing required parameter: new_mint"},
      {tool_create_migration, R"("old_mint":"x","new_mint":"y")",
       "Missing required parameter: mig_type"},
      {tool_create_migration, mints + R"(,"mig_type":13)", "mig_type must be 0-12"},
      {tool_create_migration, mints + R"(,"mig_type":-1)", "mig_type must be 0-12"},
      {tool_create_migration, R"("old_mint":"x","new_mint":"y","mig_type":1)",
       "Invalid old_mint address."},
      {tool_create_migration, mints + R"(,"mig_type":1,"params":[-1])",
       "params must be non-negative integers."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The keypair named last wins: a refusal case may name a missing file.
    Json a = args();
    // Merged member by member because passing the case through args() would put two keypair
    // members into one object.
    Json own = Json::parse("{" + c.arguments + "}");
    for (auto& [key, value] : own.items()) a[key] = value;
    EXPECT_EQ(tool_text(c.tool(endpoint(), &a)), c.reply);
  }
  // Checked once after the loop, so it covers every case but does not say which one sent
  // something. The log is examined both through landed() and as a whole.
  EXPECT_TRUE(landed().empty());
  EXPECT_EQ(testing::parse_node_log(node_.log()).size(), 0u);
}

}  // namespace
}  // namespace vmr::mcp
