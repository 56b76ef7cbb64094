// The N-token pool subcommands against the local node: create-n with a set-up that stops halfway
// and its resume, then swap-n and the liquidity pair on the pool it made, and the refusals.
#include <gtest/gtest.h>

#include "cli/creation_fixture.hpp"

namespace vmr::testing {
namespace {

using PoolNPoolCli = CreationCli;

// First eight bytes of create-n's instruction data, in hex. The test compares against it and also
// counts sent transactions by it, to show that a resume does not create the pool twice.
constexpr std::string_view kCreateNTag = "1b7cc7e5bc33c927";

// Copies a 32-byte key out of raw account data. There is no bounds check, so offset + 32 must not
// pass the end.
Pubkey npool_key_at(const std::vector<uint8_t>& data, size_t offset) {
  Pubkey k{};
  std::copy_n(data.begin() + static_cast<ptrdiff_t>(offset), 32, k.bytes.begin());
  return k;
}

// One pool goes through its whole life here, and each step needs the state left by the one before.
// The node's log keeps growing, so instructions are found by position: 0 is the creation, 1 to 3
// register the vaults, 4 makes the LP mint, and 5 to 7 are the swap, the deposit and the
// withdrawal. A new step in between shifts the later indexes.
TEST_F(PoolNPoolCli, CreateResumeThenSwapAndLiquidity) {
  const Pubkey a = fixture_key(0x71), b = fixture_key(0x72), c = fixture_key(0x73);
  preload_mint(a, 6);
  preload_mint(b, 6);  // c is not a mint yet: its vault account cannot be created
  // Among the mints only the first enters the seeds, so the address is known before the command
  // runs, and a rerun with the same first mint finds the same pool.
  const PdaSeed seeds[] = {PdaSeed::text("npool"), PdaSeed::key(a)};
  const auto npool = find_program_address(seeds, program_id());
  ASSERT_TRUE(npool);
  const std::string pool = b58(npool->address), payer = b58(payer_);

  // The pool account is created first and the vault accounts after it, so the missing mint c makes
  // the run fail with the pool already on the node.
  VmrRun first = vmr({"pool", "create-n", b58(a), b58(b), b58(c), "-k", keypair_path_});
  EXPECT_EQ(first.exit_code, 3) << first.err;
  EXPECT_NE(first.err.find("\n=== CREATE 3-TOKEN POOL ===\n\nPool PDA:      " + pool +
                           "\nAmplification: 100\nTokens:        3\n  Mint 0:     " + b58(a) +
                           "\n  Mint 1:     " + b58(b) + "\n  Mint 2:     " + b58(c) + "\n\n"),
            std::string::npos)
      << first.err;
  EXPECT_TRUE(
      first.err.ends_with("Creating vault accounts did not confirm: "
                          "error.TransactionFailed\nerror: TransactionFailed\n"))
      << first.err;
  // Asks the node for the rent of a 2048-byte account, the size of an N-token pool, so the
  // expected data follows the node's own rate.
  const uint64_t rent = *rpc_get_min_rent_exemption(RpcClient{node_.url()}, 2048);
  auto created = landed_instructions(node_.log(), true);
  // One landed instruction despite exit code 3: what succeeded before the failure stays and is
  // what the resume starts from.
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].accounts, (std::vector<LoggedAccount>{{pool, "w"},
                                                             {b58(a), "-"},
                                                             {b58(b), "-"},
                                                             {b58(c), "-"},
                                                             {payer, "sw"},
                                                             {b58(kSystemProgramId), "-"}}));
  // After the tag come the amplification in eight bytes, the token count in one ("03"), the bump
  // in one and the rent in eight. The amplification is the default 100, as no --amp was typed.
  EXPECT_EQ(created[0].data,
            std::string(kCreateNTag) + le_hex(100) + "03" + le_hex(npool->bump, 1) + le_hex(rent));

  // With c now a mint, the step that failed can succeed; nothing else changes between the two
  // runs.
  preload_mint(c, 9);
  // Resuming has no option of its own: the same command notices the half-made pool and carries on
  // from the vault accounts.
  VmrRun resumed = vmr({"pool", "create-n", b58(a), b58(b), b58(c), "--keypair", keypair_path_});
  ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("Pool exists but its setup is incomplete; resuming.\n"
                             "Creating vault accounts...\n"),
            std::string::npos);
  EXPECT_TRUE(resumed.err.ends_with("\nPool address: " + pool + "\n")) << resumed.err;
  EXPECT_EQ(count_transactions_with(node_.log(), "send", kCreateNTag), 1u);  // none resent

  auto info = account(npool->address);
  ASSERT_TRUE(info);
  // The offsets fit together: eight 32-byte mint slots from byte 80 end at 336, eight vault slots
  // from 336 end at 592, and the LP mint key fills 592 to 623. Fewer tokens leave slots unused
  // without moving later fields.
  const Pubkey lp_mint = npool_key_at(info->data, 592);
  std::vector<std::string> vaults;
  for (const Pubkey& m : {a, b, c})
    vaults.push_back(b58(*derive_ata(npool->address, m, kTokenProgramId)));
  // For the three tokens the keys sit at bytes 336, 368 and 400, in the order the mints were
  // typed.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(b58(npool_key_at(info->data, 336 + 32 * i)), vaults[i]);
  auto lp = account(lp_mint);
  ASSERT_TRUE(lp);
  // Byte 4 of a mint holds its mint authority, so the pool itself issues LP tokens.
  EXPECT_EQ(npool_key_at(lp->data, 4), npool->address);
  auto registered = landed_instructions(node_.log(), true);
  // The creation from the first run plus four from the second: three vaults and the LP mint.
  ASSERT_EQ(registered.size(), 5u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The vault is passed read-only: registering it writes its address into the pool and leaves
    // the token account as it was.
    EXPECT_EQ(registered[1 + i].accounts,
              (std::vector<LoggedAccount>{{pool, "w"}, {vaults[i], "-"}, {payer, "sw"}}));
    // The tag is followed by the token index as a single byte, so the last vault's data ends in
    // 02.
    EXPECT_EQ(registered[1 + i].data, "0101766e74696e69" + le_hex(i, 1));
  }
  // The LP mint signs its own creation in the same transaction, hence "sw" in the message.
  EXPECT_EQ(registered[4].accounts,
            (std::vector<LoggedAccount>{{pool, "w"}, {b58(lp_mint), "sw"}, {payer, "sw"}}));
  EXPECT_EQ(registered[4].data, "74696e696d6c706e");

  const auto user = [&](const Pubkey& mint) {
    return b58(*derive_ata(payer_, mint, kTokenProgramId));
  };
  const std::string token = b58(kTokenProgramId);
  // The new pool holds nothing yet, so a swap out of it would receive nothing: refused unsigned.
  VmrRun refused =
      vmr({"pool", "swap-n", pool, "0", "2", "1000", "--min-out", "7", "-k", keypair_path_});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(refused.err.ends_with(
      "Error: this swap would receive nothing (quote 0); nothing was sent\nerror: ZeroQuote\n"))
      << refused.err;
  // The balances a deposit would have left in the pool (u64 each from byte 624).
  std::vector<uint8_t> held = account(npool->address)->data;
  // Sets the lowest byte of each little-endian balance at 624, 632 and 640. The other bytes are
  // still zero in an empty pool, so each side now reads 64 units.
  for (size_t i = 0; i < 3; ++i) held[624 + 8 * i] = 0x40;
  // Replaces the pool's data under the same owner. Only the recorded balances change; the vault
  // token accounts are not touched.
  preload(npool->address, program_id(), held);
  // The same words as the refused swap, so the balances alone account for the different outcome.
  VmrRun swap =
      vmr({"pool", "swap-n", pool, "0", "2", "1000", "--min-out", "7", "-k", keypair_path_});
  ASSERT_EQ(swap.exit_code, 0) << swap.err;
  EXPECT_NE(swap.err.find("\n=== N-POOL SWAP ===\nFrom idx:  0 -> To idx: 2\nAmount:    1000\n"
                          "Min out:   7\n\n"),
            std::string::npos);
  VmrRun add =
      vmr({"pool", "add-liq-n", pool, "1", "2", "3", "--min-lp", "5", "-k", keypair_path_});
  ASSERT_EQ(add.exit_code, 0) << add.err;
  EXPECT_NE(add.err.find("\n=== ADD LIQUIDITY TO 3-TOKEN POOL ===\n  Amount 0: 1\n  Amount 1: 2\n"
                         "  Amount 2: 3\nMin LP:    5\n\n"),
            std::string::npos);
  EXPECT_TRUE(account(*derive_ata(payer_, lp_mint, kTokenProgramId)));  // LP account created
  // --min5 names a token this pool does not have: it is accepted, but neither printed nor sent.
  // Token 0 has no typed minimum and gets 0.
  VmrRun remove = vmr({"pool", "rem-liq-n", pool, "50", "--min1", "4", "--min2", "9", "--min5", "3",
                       "-k", keypair_path_});
  ASSERT_EQ(remove.exit_code, 0) << remove.err;
  EXPECT_NE(remove.err.find("\n=== REMOVE LIQUIDITY FROM 3-TOKEN POOL ===\nLP Amount: 50\n"
                            "  Min 0: 0\n  Min 1: 4\n  Min 2: 9\n\n"),
            std::string::npos);

  auto trades = landed_instructions(node_.log(), true);
  // Five from the set-up plus one each for swap, deposit and withdrawal; the refused swap added
  // none.
  ASSERT_EQ(trades.size(), 8u);
  // Only the two traded sides are passed: vaults 0 and 2 with the payer's accounts for a and c.
  // Token b does not appear.
  EXPECT_EQ(trades[5].accounts, (std::vector<LoggedAccount>{{pool, "w"},
                                                            {vaults[0], "w"},
                                                            {vaults[2], "w"},
                                                            {user(a), "w"},
                                                            {user(c), "w"},
                                                            {payer, "sw"},
                                                            {token, "-"}}));
  // The two literals join into the tag followed by the indexes 0 and 2, one byte each; then come
  // the amount 1000 and the minimum 7, eight bytes each.
  EXPECT_EQ(trades[5].data,
            "f8e5d9b2c7e3a8f1"
            "0002" +
                le_hex(1000) + le_hex(7));
  // Deposit and withdrawal take the same accounts in the same order: pool, the vaults, LP mint,
  // the payer's token accounts, the payer's LP account, payer, token program. With three tokens
  // that makes eleven.
  const std::vector<LoggedAccount> liquidity_accounts = {
      {pool, "w"},          {vaults[0], "w"}, {vaults[1], "w"}, {vaults[2], "w"},
      {b58(lp_mint), "w"},  {user(a), "w"},   {user(b), "w"},   {user(c), "w"},
      {user(lp_mint), "w"}, {payer, "sw"},    {token, "-"}};
  EXPECT_EQ(trades[6].accounts, liquidity_accounts);
  EXPECT_EQ(trades[6].data, "f6e4b9d1c8a2f7e3" + le_hex(1) + le_hex(2) + le_hex(3) + le_hex(5));
  EXPECT_EQ(trades[7].accounts, liquidity_accounts);
  // The LP amount 50 leads, then one minimum per token: 0, 4 and 9. The 3 given to --min5 is
  // absent.
  EXPECT_EQ(trades[7].data, "b4e1d9c7a5e2f8b3" + le_hex(50) + le_hex(0) + le_hex(4) + le_hex(9));
}

TEST_F(PoolNPoolCli, Refusals) {
  // A 2-token pool, one whose second mint entry is empty, and an account too small to be one.
  const Pubkey two = fixture_key(0x81), gap = fixture_key(0x82), small = fixture_key(0x83);
  NPoolFields f;
  f.n_tokens = 2;
  AccountBuilder two_pool = npool_account(f);
  // Clears the third mint slot, bytes 144 to 175, so that exactly two mints precede the first
  // empty one.
  two_pool.fill(80 + 64, 32, 0);
  preload(two, program_id(), two_pool.bytes());
  AccountBuilder gap_pool = npool_account(f);
  // Clears the second slot, bytes 112 to 143. Just one mint is left before the gap, too few for a
  // pool, although the count field still says 2.
  gap_pool.fill(80 + 32, 32, 0);
  preload(gap, program_id(), gap_pool.bytes());
  preload(small, program_id(), npool_account(f).resize(1000).bytes());
  const std::string m0 = b58(fixture_key(0x20)), m1 = b58(fixture_key(0x21));
  // Nine well-formed mints are one more than the limit of eight, so the count alone causes the
  // refusal.
  std::vector<std::string> nine = {"pool", "create-n"};
  for (uint8_t i = 0; i < 9; ++i) nine.push_back(b58(fixture_key(0x90 + i)));

  const std::string create_usage =
      "Usage: vmr pool create-n <mint0> <mint1> [mint2..mint7] [options]\n\nRequires 2-8 token "
      "mints.\n\nOptions:\n  --amp <value>      Amplification coefficient (default: 100)\n"
      "  -k, --keypair      Path to keypair file\n  --dry-run          Simulate without sending\n";
  const std::string add_usage =
      "Usage: vmr pool add-liq-n <pool> <amt0> <amt1> [amt2..amt7] [options]\n\nRequires 2-8 "
      "amounts matching the pool's token count.\n";
  // The error name has a default that no row replaces: here even an unreadable keypair file and a
  // malformed address end in InvalidArgument, unlike in `pool create`.
  struct Case {
    std::vector<std::string> args;
    std::string err;  // everything before the final "error: <Name>" line
    std::string error = "InvalidArgument";
  };
  const std::string K = "KEYPAIR";
  // Rows without a keypair show which errors come from the words alone; rows with one get as far
  // as reading the pool. There index 2 is out of range for two tokens, and three amounts bring
  // back the usage because the count does not match. Aliases are reported under the full name:
  // rem-liq-n appears as remove-liquidity-n.
  const std::vector<Case> cases = {
      {{"pool", "create-n", m0}, create_usage},
      {nine, create_usage},
      {{"pool", "create-n", m0, m1, "--amp", "0"},
       "Error: Amp must be between 1 and 100,000. Got: 0\n"},
      {{"pool", "create-n", m0, m1, "--amp", "100001"},
       "Error: Amp must be between 1 and 100,000. Got: 100001\n"},
      {{"pool", "create-n", m0, m1, "--amp", "x1"}, "Invalid amp value: x1\n"},
      // A bad value is refused where it stands: a later valid one does not replace it.
      {{"pool", "create-n", m0, m1, "--amp", "x1", "--amp", "5"}, "Invalid amp value: x1\n"},
      {{"pool", "create-n", m0, m1, "--amp"},
       "Error: option '--amp' for 'vmr pool create-n' needs a value\n"},
      {{"pool", "swap-n", b58(two), "0", "1", "5", "6"},
       "Error: unexpected word '6' for 'vmr pool swap-n'\n"},
      {{"pool", "rem-liq-n", b58(two), "5", "--slippage", "1"},
       "Error: unknown option '--slippage' for 'vmr pool remove-liquidity-n'\n"},
      {{"pool", "create-n", m0, m1}, "Error: No keypair specified.\n"},
      {{"pool", "create-n", m0, m1, "-k", "/nonexistent"},
       "Error opening keypair file '/nonexistent': error.FileNotFound\n"
       "Failed to load keypair: error.FileNotFound\n"},
      {{"pool", "swap-n", b58(two), "0", "1"},
       "Usage: vmr pool swap-n <pool> <from_idx> <to_idx> <amount> [options]\n\nOptions:\n"
       "  --min-out <n>      Minimum output (default: 0)\n  -k, --keypair      Path to keypair "
       "file\n  --priority-fee <n> Priority fee in micro-lamports\n  --dry-run          Simulate "
       "without sending\n"},
      // A minimum that does not parse is refused, never read as 0.
      {{"pool", "swap-n", b58(two), "0", "1", "5", "--min-out", "abc"}, "Invalid min-out: abc\n"},
      {{"pool", "swap-n", b58(two), "0", "1", "5", "--min-out", "abc", "--min-out", "3"},
       "Invalid min-out: abc\n"},
      {{"pool", "swap-n", b58(two), "256", "1", "5"}, "Invalid from_idx: 256\n"},
      {{"pool", "swap-n", b58(two), "0", "-1", "5"}, "Invalid to_idx: -1\n"},
      {{"pool", "swap-n", "0OIl", "0", "1", "5"},
       "Invalid pool address: <not an address: 4 characters>\n"},
      {{"pool", "swap-n", b58(two), "0", "2", "5", "-k", K}, "Error: Token index out of range\n"},
      {{"pool", "swap-n", b58(small), "0", "1", "5", "-k", K},
       "Error: Account too small for N-pool (expected 2048 bytes)\n"},
      {{"pool", "swap-n", b58(fixture_key(0x84)), "0", "1", "5", "-k", K},
       "Error: Pool account not found\n"},
      {{"pool", "add-liq-n", b58(two), "1", "2", "--min-lp", "x"}, "Invalid min-lp: x\n"},
      {{"pool", "add-liq-n", b58(two), "1", "two"}, "Invalid amount: two\n"},
      // Amounts and the minimum are read left to right: the first bad word is the one reported.
      {{"pool", "add-liq-n", b58(two), "two", "--min-lp", "x"}, "Invalid amount: two\n"},
      {{"pool", "add-liq-n", b58(two), "--min-lp", "x", "two"}, "Invalid min-lp: x\n"},
      {{"pool", "add-liq-n", b58(two), "1", "2", "--min-lp", "x", "--min-lp", "5"},
       "Invalid min-lp: x\n"},
      {{"pool", "add-liq-n", b58(two), "1"}, add_usage},
      {{"pool", "add-liq-n", b58(two), "1", "2", "3", "-k", K}, add_usage},
      {{"pool", "rem-liq-n", b58(two), "5", "--min0", "abc"}, "Invalid min amount: abc\n"},
      {{"pool", "rem-liq-n", b58(two), "5", "--min9", "1"},
       "Error: max 8 tokens (--min0 to --min7)\n"},
      {{"pool", "rem-liq-n", b58(two), "5", "--minx", "1"}, "Invalid min flag: --minx\n"},
      {{"pool", "rem-liq-n", b58(two), "x"}, "Invalid LP amount: x\n"},
      {{"pool", "rem-liq-n", b58(gap), "5", "-k", K},
       "Error: Could not determine token count from pool data\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    for (const auto& w : c.args) args.push_back(w == K ? keypair_path_ : w);
    SCOPED_TRACE(::testing::PrintToString(args));
    VmrRun r = vmr(args);
    EXPECT_EQ(r.exit_code, 1);
    // The whole output is compared, so a second message or an early heading would fail the row.
    EXPECT_EQ(r.err, c.err + "error: " + c.error + "\n");
  }
  // Checked once after the loop, so it covers the whole table, including the rows that had a
  // keypair to sign with.
  EXPECT_TRUE(landed_instructions(node_.log(), false).empty());
}

TEST_F(PoolNPoolCli, DryRunsSimulateOnly) {
  const Pubkey two = fixture_key(0x85);
  NPoolFields f;
  f.n_tokens = 2;
  AccountBuilder pool = npool_account(f);
  pool.fill(80 + 64, 32, 0);
  preload(two, program_id(), pool.bytes());
  // Neither mint is preloaded, yet the dry run exits with 0: it stops short of the vault accounts,
  // which need real mints.
  VmrRun create = vmr({"pool", "create-n", b58(fixture_key(0x86)), b58(fixture_key(0x87)),
                       "--dry-run", "-k", keypair_path_});
  EXPECT_EQ(create.exit_code, 0) << create.err;
  EXPECT_NE(create.err.find("Mode:          DRY RUN\n\n"), std::string::npos);
  VmrRun swap = vmr({"pool", "swap-n", b58(two), "1", "0", "9", "--dry-run", "-k", keypair_path_});
  EXPECT_EQ(swap.exit_code, 0) << swap.err;
  // No minimum typed, and a side that holds something: the swap keeps a minimum of one unit.
  EXPECT_NE(swap.err.find("Min out:   1\nMode:      DRY RUN\n\n"), std::string::npos) << swap.err;
  const auto logged = parse_node_log(node_.log());
  // An empty log would pass this loop unnoticed, so the next check demands at least one entry.
  for (const auto& tx : logged) EXPECT_EQ(tx.kind, "simulate");
  ASSERT_FALSE(logged.empty());
  ASSERT_FALSE(logged.back().instructions.empty());
  const std::string& data = logged.back().instructions.back().data;
  // Guards the subtraction below, which would wrap around on shorter data.
  ASSERT_GE(data.size(), 32u);
  // The last 32 hex digits are two 8-byte numbers: the amount 9 (0900000000000000) and the minimum
  // 1 (0100000000000000). This shows that the printed minimum is also the one put in the
  // instruction.
  EXPECT_EQ(data.substr(data.size() - 32), le_hex(9) + le_hex(1)) << data;
}

}  // namespace
}  // namespace vmr::testing
