// `vmr cl` against the local node: what each subcommand previews and sends (accounts and data as
// the node recorded them), dry runs that only simulate, and the refusals before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "core/pda.hpp"
#include "support/cli_case.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// Fixture for the cl subcommands. Each test starts with one pool preloaded at a fixed address,
// adds whatever linked accounts it needs, runs the command in process, then compares the printed
// text with what the node recorded under "send" and "simulate". The address helpers derive the
// expected accounts independently of the command's output, so a wrong seed or a wrong account
// order shows up as a mismatch.
class ClCli : public PoolTradeFixture {
 protected:
  // The standard pool with the signer as its authority.
  void SetUp() override {
    PoolTradeFixture::SetUp();
    PoolFields f = pool_fields();
    // pool_fields() names fixture_key(1) as authority. Without this override init would be
    // refused, as InitIsRefusedForASignerThatIsNotTheAuthority shows.
    f.authority = user;
    preload_pool(f, pool);
  }

  VmrRun cl(const std::vector<std::string>& words, bool with_keypair = true) {
    return run_family("cl", words, with_keypair);
  }

  Pubkey cl_state() const {
    // The pool key is the only varying seed, so each pool has exactly one CL state address under a
    // given program id.
    const PdaSeed seeds[] = {PdaSeed::text("cl_state"), PdaSeed::key(pool)};
    return find_program_address(seeds, default_program_id())->address;
  }
  // Derives the address of the signer's position for a tick range. Pool, signer and both ticks are
  // all seeds, so the same signer minting the same range in the same pool lands on the same
  // address.
  Pubkey position_pda(int32_t lower, int32_t upper) const {
    std::array<uint8_t, 4> lo{}, up{};
    // Ticks become four little-endian two's complement bytes. The cast to uint32_t comes first so
    // that the shifts work on an unsigned value: -1000 is 0xFFFFFC18 and gives 18 fc ff ff, while
    // 2000 is 0x7D0 and gives d0 07 00 00.
    for (size_t i = 0; i < 4; ++i) {
      lo[i] = static_cast<uint8_t>(static_cast<uint32_t>(lower) >> (8 * i));
      up[i] = static_cast<uint8_t>(static_cast<uint32_t>(upper) >> (8 * i));
    }
    // Seed order is part of the address: the lower tick goes before the upper one, and swapping
    // them would derive a different account.
    const PdaSeed seeds[] = {PdaSeed::text("cl_position"), PdaSeed::key(pool), PdaSeed::key(user),
                             PdaSeed::bytes(lo), PdaSeed::bytes(up)};
    return find_program_address(seeds, default_program_id())->address;
  }
  // The nine accounts of mint, burn and collect with `position` third.
  std::vector<std::string> position_accounts(const Pubkey& position) const {
    // The order matters because the recorded instruction is compared as a list. The position is
    // passed in, not derived, since burn and collect are tested with positions at arbitrary
    // addresses.
    return {b58(pool),       b58(cl_state()), b58(position), b58(vault0),  b58(vault1),
            b58(ata(mint0)), b58(ata(mint1)), b58(user),     token_program};
  }
  // A position account holding its CL pool `cl_pool` at bytes 40..71.
  void preload_position(const Pubkey& at, const Pubkey& cl_pool, size_t size = 256) {
    AccountBuilder b(size);
    // The signer's key fills bytes 8..39 and the CL pool's key bytes 40..71, so 72 bytes is the
    // shortest account that holds both. The refusal test passes 71 and 39 to fall short of that.
    b.magic("CLPOSIT!").key(8, user).key(40, cl_pool);
    preload(at, default_program_id(), b.bytes());
  }
  // A CL pool holding `pool_key` at bytes 8..39 (when it is that long).
  void preload_cl_pool(const Pubkey& at, const Pubkey& pool_key, size_t size = 512) {
    AccountBuilder b(size);
    b.magic("CLPOOL!!");
    // The key ends at byte 39, so an account of 39 bytes or fewer gets the magic alone and names
    // no pool.
    if (size >= 40) b.key(8, pool_key);
    preload(at, default_program_id(), b.bytes());
  }
  // A position of the standard pool, reached as the program lays it out: position -> CL pool (the
  // pool's CL state) -> pool.
  void preload_pool_position(const Pubkey& at) {
    // Both links are needed: burn and collect are given only the position and must walk through
    // the CL pool to reach the pool that SetUp preloaded.
    preload_cl_pool(cl_state(), pool);
    preload_position(at, cl_state());
  }
};

TEST_F(ClCli, UsageAndUnknownWords) {
  // Asking for help, or typing no subcommand at all, counts as success, and the usage text goes to
  // the error stream.
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, {"help"}, {"--help"}}) {
    VmrRun r = cl(words);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.err.starts_with("USAGE:\n    vmr cl <subcommand> [options]\n\nDESCRIPTION:\n"));
    EXPECT_NE(r.err.find("\n    Full range: [-887272, 887272]\n"), std::string::npos);
  }
  // An unknown word also prints the usage, but between a line naming the word and a closing error
  // name, and it exits with 1.
  VmrRun r = cl({"open"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("Unknown cl subcommand: open\nUSAGE:\n")) << r.err;
  EXPECT_TRUE(r.err.ends_with("error: InvalidArgument\n")) << r.err;
}

TEST_F(ClCli, InitSendsForTheAuthorityAndSuggestsMint) {
  VmrRun dry = cl({"init", b58(pool), "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(dry.err.find("\n=== INITIALIZE CL POOL ===\nPool:     " + b58(pool) +
                         "\nCL State: " + b58(cl_state()) + "\nMode:     DRY RUN\n\n"),
            std::string::npos)
      << dry.err;
  // Checked before the real run below, because recordings add up over a test and that run would
  // hide a send made by the dry run.
  EXPECT_TRUE(recorded("send").empty());
  ASSERT_EQ(recorded("simulate").size(), 1u);

  VmrRun r = cl({"init", b58(pool)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("DRY RUN"), std::string::npos);
  EXPECT_NE(r.err.find("vmr cl mint " + b58(pool)), std::string::npos) << r.err;
  const auto sent = recorded("send");
  ASSERT_EQ(sent.size(), 1u);
  // With no priority fee typed the transaction holds the program's instruction alone, with no
  // compute budget instructions before it. The data is eight bytes with no arguments after them,
  // and the last account is the system program, not the token program.
  EXPECT_EQ(
      sent[0],
      (std::vector<RecordedIx>{{program,
                                {b58(pool), b58(cl_state()), b58(user), b58(kSystemProgramId)},
                                "01016c6f6f706c63"}}));
}

TEST_F(ClCli, InitIsRefusedForASignerThatIsNotTheAuthority) {
  // Replaces the pool that SetUp put at the same address, bringing back an authority other than
  // the signer.
  preload_pool(pool_fields(), pool);  // authority fixture_key(1)
  VmrRun r = cl({"init", b58(pool)});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Error: Not pool authority. Expected: " + b58(fixture_key(1)) + "\n"),
            std::string::npos)
      << r.err;
  // The authority check comes before the preview, so the heading is never printed and the node is
  // not even asked to simulate.
  EXPECT_EQ(r.err.find("INITIALIZE"), std::string::npos);
  EXPECT_TRUE(recorded("send").empty());
  EXPECT_TRUE(recorded("simulate").empty());
}

TEST_F(ClCli, MintSendsSignedTicksAndSuggestsTheNextSteps) {
  // Covers two parsing points at once: a value starting with a minus sign is not mistaken for an
  // option, and an underscore between digits is ignored, so "-1_000" reads as -1000. Only --min1
  // is typed, so the other minimum shows and is sent as 0.
  VmrRun r = cl({"mint", b58(pool), "--tick-lower", "-1_000", "--tick-upper", "2000", "--amount0",
                 "1500000000", "--amount1", "7", "--min1", "3", "--priority-fee", "9"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("\n=== MINT CL POSITION ===\nPool:       " + b58(pool) +
                       "\nTick Range: [-1000, 2000]\nAmount0:    1500000000 (1.5000 tokens)\n"
                       "Amount1:    7 (0.0000 tokens)\nMin Out:    [0, 3]\n\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("vmr cl swap " + b58(pool)), std::string::npos);
  EXPECT_NE(r.err.find("vmr cl burn " + b58(pool)), std::string::npos);
  const auto sent = recorded("send");
  ASSERT_EQ(sent.size(), 1u);
  // The two compute budget instructions come first, then the program's. After its first eight
  // bytes the data holds the two ticks in four bytes each, then amount0, amount1, min0 and min1 in
  // eight bytes each. The lower tick -1000 is written as 18fcffff, matching the bytes used as a
  // seed in position_pda.
  EXPECT_EQ(sent[0],
            (std::vector<RecordedIx>{
                cu_limit_ix(400'000),
                cu_price_ix(9),
                {program, position_accounts(position_pda(-1000, 2000)),
                 "0101746e696d6c63" + le_hex(static_cast<uint32_t>(-1000), 4) + le_hex(2000, 4) +
                     le_hex(1'500'000'000) + le_hex(7) + le_hex(0) + le_hex(3)}}));
}

TEST_F(ClCli, SwapSendsTheDirectionByte) {
  VmrRun r = cl({"swap", b58(pool), "--amount", "1000000000", "--direction", "1to0", "--min-out",
                 "90000000"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("\n=== CL SWAP PREVIEW ===\nPool:      " + b58(pool) +
                       "\nAmount:    1000000000 (1.0000 tokens)\nDirection: 1to0\n"
                       "Min Out:   90000000\n\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Next steps"), std::string::npos);
  VmrRun dry = cl({"swap", b58(pool), "--amount", "5", "--direction", "0to1", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  // No minimum typed: the swap still keeps one unit, as every quoted trade does.
  EXPECT_NE(dry.err.find("Min Out:   1\nMode:      DRY RUN\n\n"), std::string::npos) << dry.err;

  // One list serves both directions: vaults and token accounts keep their 0, 1 order whichever way
  // the swap goes, and only the last data byte tells the direction, 00 for 1to0 and 01 for 0to1.
  // No position account is involved.
  const std::vector<std::string> accounts = {b58(pool),   b58(cl_state()), b58(vault0),
                                             b58(vault1), b58(ata(mint0)), b58(ata(mint1)),
                                             b58(user),   token_program};
  const auto sent = recorded("send");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::vector<RecordedIx>{{program, accounts,
                                               "0101706177736c63" + le_hex(1'000'000'000) +
                                                   le_hex(90'000'000) + "00"}}));
  // Only the last simulation is examined, which belongs to the dry run. The test does not fix how
  // many simulations came before it, so the real swap may simulate ahead of sending.
  const auto simulated = recorded("simulate");
  ASSERT_FALSE(simulated.empty());
  EXPECT_EQ(simulated.back().back(),
            (RecordedIx{program, accounts, "0101706177736c63" + le_hex(5) + le_hex(1) + "01"}));
}

// A swap without a minimum of its own, even out of a side that holds a single unit, is signed with
// a minimum of 1, never 0; a minimum typed as 0 is lifted the same way.
TEST_F(ClCli, ASwapWithoutAMinimumIsSentWithOne) {
  struct Case {
    std::string name;
    // A 0to1 swap pays out of side 1, so this is the balance that limits what the swap can
    // receive.
    uint64_t balance1;
    std::vector<std::string> extra;
  };
  const std::vector<Case> cases = {
      {"a side holding one unit", 1, {}},
      {"a deep pool", 1'000'000'000, {}},
      {"a minimum typed as 0", 1'000'000'000, {"--min-out", "0"}},
  };
  const std::vector<std::string> accounts = {b58(pool),   b58(cl_state()), b58(vault0),
                                             b58(vault1), b58(ata(mint0)), b58(ata(mint1)),
                                             b58(user),   token_program};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh node for every case empties the recordings, so the count of one send below belongs
    // to this case alone. SetUp then preloads its standard pool, which the case's own pool
    // replaces.
    node_.reset();
    SetUp();
    PoolFields f = pool_fields();
    f.authority = user;
    f.balance1 = c.balance1;
    preload_pool(f, pool);
    std::vector<std::string> words = {"swap", b58(pool), "--amount", "5", "--direction", "0to1"};
    words.insert(words.end(), c.extra.begin(), c.extra.end());
    VmrRun r = cl(words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Min Out:   1\n"), std::string::npos) << r.err;
    const auto sent = recorded("send");
    ASSERT_EQ(sent.size(), 1u) << r.err;
    // Compares the last instruction only, so anything placed ahead of the swap would not fail this
    // test. The data ends with amount 5, minimum 1 and direction byte 01.
    EXPECT_EQ(sent[0].back(),
              (RecordedIx{program, accounts, "0101706177736c63" + le_hex(5) + le_hex(1) + "01"}));
  }
}

TEST_F(ClCli, BurnAndCollectFindThePoolThroughThePositionAndItsClPool) {
  // An arbitrary key, not one derived from ticks: burn and collect take the position address as
  // typed and learn the pool from the account's contents.
  const Pubkey position = fixture_key(0x71);
  preload_pool_position(position);
  // The amount is 2^64 + 5, one that does not fit in 64 bits. If it were cut to 64 bits the
  // preview would show 5, so the printed number proves that the full width survives parsing.
  VmrRun dry = cl({"burn", b58(position), "--liquidity", "18446744073709551621", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  // The age warning comes with every burn, a dry run included.
  EXPECT_NE(dry.err.find("\n=== BURN CL POSITION ===\nPosition:  " + b58(position) +
                         "\nLiquidity: 18446744073709551621\nMode:      DRY RUN\n\n"
                         "WARNING: Position must be at least 5 minutes old (JIT protection)\n\n"),
            std::string::npos)
      << dry.err;
  EXPECT_TRUE(recorded("send").empty());

  VmrRun burn = cl({"burn", b58(position), "--liquidity", "18446744073709551621", "--min0", "4"});
  EXPECT_EQ(burn.exit_code, 0) << burn.err;
  // The Min Out line appears once a minimum is typed, with the other side shown as 0. The dry run
  // above typed none, and its preview goes straight from Liquidity to Mode.
  EXPECT_NE(burn.err.find("Liquidity: 18446744073709551621\nMin Out:   [4, 0]\n\nWARNING: "),
            std::string::npos)
      << burn.err;
  VmrRun collect = cl({"collect", b58(position)});
  EXPECT_EQ(collect.exit_code, 0) << collect.err;
  EXPECT_NE(collect.err.find("\n=== COLLECT CL FEES ===\nPosition: " + b58(position) + "\n\n"),
            std::string::npos);
  EXPECT_EQ(collect.err.find("Next steps"), std::string::npos);

  // Exactly two sends, burn then collect, in the order they were run; the dry run contributed
  // none.
  const auto sent = recorded("send");
  ASSERT_EQ(sent.size(), 2u);
  // 2^64 + 5: low half 5 first, then the high half 1.
  EXPECT_EQ(sent[0], (std::vector<RecordedIx>{
                         {program, position_accounts(position),
                          "01016e7275626c63" + le_hex(5) + le_hex(1) + le_hex(4) + le_hex(0)}}));
  // Collect takes no arguments, so its data is the eight leading bytes alone, over the same nine
  // accounts as burn.
  EXPECT_EQ(sent[1],
            (std::vector<RecordedIx>{{program, position_accounts(position), "63656c6c6f636c63"}}));
}

TEST_F(ClCli, EverySubcommandDryRunsWithoutSending) {
  const Pubkey position = fixture_key(0x7A);
  preload_pool_position(position);
  const std::string p = b58(pool), q = b58(position);
  // Each command line is paired with the Mode line it should print. The spacing after "Mode:"
  // differs because every preview pads its labels to its own column width.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"init", p, "--dry-run"}, "\nMode:     DRY RUN\n\n"},
      {{"mint", p, "--tick-lower", "-5", "--tick-upper", "5", "--amount0", "1", "--amount1", "1",
        "--dry-run"},
       "\nMode:       DRY RUN\n\n"},
      {{"burn", q, "--liquidity", "1", "--dry-run"}, "\nMode:      DRY RUN\n\n"},
      {{"collect", q, "--dry-run"}, "\nMode:     DRY RUN\n\n"},
      {{"swap", p, "--amount", "1", "--direction", "0to1", "--dry-run"},
       "\nMode:      DRY RUN\n\n"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(args_trace(cases[i].first));
    VmrRun r = cl(cases[i].first);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(cases[i].second), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("=== SIMULATION RESULT ===\nStatus:        SUCCESS\n"), std::string::npos)
        << r.err;
    // The node is shared by the whole loop and its recordings add up, so i + 1 means that this
    // command added exactly one simulation.
    EXPECT_EQ(recorded("simulate").size(), i + 1);
  }
  EXPECT_TRUE(recorded("send").empty());
}

// The curve is the program's, but a swap of nothing, or out of a pool side that holds nothing,
// receives nothing: refused before anything is signed, with or without a minimum.
TEST_F(ClCli, ASwapThatWouldReceiveNothingIsNeverSigned) {
  struct Case {
    std::string name;
    uint64_t balance0;
    uint64_t balance1;
    std::vector<std::string> words;
  };
  const std::string p = b58(pool);
  // The direction decides which balance counts: 0to1 pays out of balance1 and 1to0 out of
  // balance0. The first two cases empty just that side and fund the other, so a check on the wrong
  // side would let them through. One of them types a minimum and the other is a dry run, and
  // neither changes the refusal.
  const std::vector<Case> cases = {
      {"token 1 out of an empty side",
       1'000'000,
       0,
       {"swap", p, "--amount", "1000", "--direction", "0to1", "--min-out", "5"}},
      {"token 0 out of an empty side",
       0,
       1'000'000,
       {"swap", p, "--amount", "1000", "--direction", "1to0", "--dry-run"}},
      {"an amount of 0", 1'000'000, 1'000'000, {"swap", p, "--amount", "0", "--direction", "0to1"}},
  };
  // The node is not reset between cases, since nothing may be recorded in any of them. Preloading
  // at the same address is enough to swap in the next pool.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolFields f = pool_fields();
    f.authority = user;
    f.balance0 = c.balance0;
    f.balance1 = c.balance1;
    preload_pool(f, pool);
    VmrRun r = cl(c.words);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.ends_with(
        "Error: this swap would receive nothing (quote 0); nothing was sent\nerror: ZeroQuote\n"))
        << r.err;
    // The refusal comes before the preview, so the user never sees a summary of a swap that cannot
    // pay out.
    EXPECT_EQ(r.err.find("CL SWAP PREVIEW"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(recorded("send").empty());
  EXPECT_TRUE(recorded("simulate").empty());
}

TEST_F(ClCli, RefusalsBeforeAnythingIsSent) {
  // Each key stands for one way in which the chain from position to CL pool to pool can break. The
  // keys 0x76, 0x77 and 0x78 are used below without ever being preloaded, so they stand for
  // missing accounts.
  const Pubkey short_position = fixture_key(0x72), tiny_position = fixture_key(0x73),
               orphan_position = fixture_key(0x74), not_pool_position = fixture_key(0x75),
               orphan_cl_pool = fixture_key(0x7B), short_cl_pool = fixture_key(0x7C),
               not_pool_cl_pool = fixture_key(0x7D);
  // 71 bytes is one short of the 72 needed to hold the CL pool key, and 39 also cuts into the
  // signer's key at bytes 8..39. The two lengths get different messages.
  preload_position(short_position, cl_state(), 71);
  preload_position(tiny_position, cl_state(), 39);
  // The position's CL pool is missing; the CL pool's pool is missing; the CL pool is too short
  // to name its pool; the CL pool names an account that is not a pool.
  preload_position(orphan_position, fixture_key(0x76));
  preload_position(fixture_key(0x7E), orphan_cl_pool);
  preload_cl_pool(orphan_cl_pool, fixture_key(0x76));
  preload_position(fixture_key(0x7F), short_cl_pool);
  preload_cl_pool(short_cl_pool, pool, 39);
  preload_position(not_pool_position, not_pool_cl_pool);
  // Points at a position account on purpose: the account exists, so the lookup succeeds and the
  // refusal must come from its contents, giving "Invalid pool data" where a missing account gives
  // "Pool not found".
  preload_cl_pool(not_pool_cl_pool, short_position);
  const std::string p = b58(pool);
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    // Matched as a prefix, so whatever the command prints after this text is not checked.
    std::string err;
  };
  // A required number that does not parse is reported as if it were absent: 2147483648 is one past
  // the largest 32-bit tick and yields "--tick-lower required", and so do "x" for an amount and -1
  // for liquidity. Equal ticks are refused too, since 5 to 5 is an empty range. The burn cases on
  // the 71-byte position also pin the order: a bad minimum or a missing liquidity is reported
  // before the short account is.
  const std::vector<Case> cases = {
      {{"init"}, 1, "Error: Pool address required\nUsage: vmr cl init <pool>\n"},
      {{"mint"},
       1,
       "Error: Pool address required\nUsage: vmr cl mint <pool> --tick-lower <n> --tick-upper "
       "<n> --amount0 <n> --amount1 <n>\n"},
      {{"swap"},
       1,
       "Error: Pool address required\n"
       "Usage: vmr cl swap <pool> --amount <n> --direction <0to1|1to0>\n"},
      {{"burn"},
       1,
       "Error: Position address required\nUsage: vmr cl burn <position> --liquidity <n>\n"},
      {{"collect"}, 1, "Error: Position address required\nUsage: vmr cl collect <position>\n"},
      {{"init", "0OIl"}, 1, "Error: Invalid pool address '<not an address: 4 characters>'\n"},
      {{"collect", "0OIl"},
       1,
       "Error: Invalid position address '<not an address: 4 characters>'\n"},
      {{"mint", p, "--tick-upper", "5", "--amount0", "1", "--amount1", "1"},
       1,
       "Error: --tick-lower required\n"},
      {{"mint", p, "--tick-lower", "2147483648", "--tick-upper", "5", "--amount0", "1", "--amount1",
        "1"},
       1,
       "Error: --tick-lower required\n"},
      {{"mint", p, "--tick-lower", "1", "--amount0", "1", "--amount1", "1"},
       1,
       "Error: --tick-upper required\n"},
      {{"mint", p, "--tick-lower", "1", "--tick-upper", "5", "--amount1", "1"},
       1,
       "Error: --amount0 required\n"},
      {{"mint", p, "--tick-lower", "1", "--tick-upper", "5", "--amount0", "x", "--amount1", "1"},
       1,
       "Error: --amount0 required\n"},
      {{"mint", p, "--tick-lower", "1", "--tick-upper", "5", "--amount0", "1"},
       1,
       "Error: --amount1 required\n"},
      {{"mint", p, "--tick-lower", "5", "--tick-upper", "5", "--amount0", "1", "--amount1", "1"},
       1,
       "Error: tick-lower must be less than tick-upper\n"},
      // A minimum that does not parse is refused, never read as 0.
      {{"mint", p, "--tick-lower", "1", "--tick-upper", "5", "--amount0", "1", "--amount1", "1",
        "--min0", "abc"},
       1,
       "Error: Invalid value for --min0: 'abc'\n"},
      {{"burn", b58(short_position), "--liquidity", "1", "--min1", "-3"},
       1,
       "Error: Invalid value for --min1: '-3'\n"},
      {{"swap", p, "--amount", "1", "--direction", "0to1", "--min-out", "lots"},
       1,
       "Error: Invalid value for --min-out: 'lots'\n"},
      {{"swap", p, "--direction", "0to1"}, 1, "Error: --amount required\n"},
      {{"swap", p, "--amount", "1"}, 1, "Error: --direction required (0to1 or 1to0)\n"},
      {{"swap", p, "--amount", "1", "--direction", "0TO1"},
       1,
       "Error: Invalid direction '0TO1'. Use 0to1 or 1to0\n"},
      {{"burn", b58(short_position)}, 1, "Error: --liquidity required\n"},
      {{"burn", b58(short_position), "--liquidity", "-1"}, 1, "Error: --liquidity required\n"},
      {{"burn", b58(short_position), "--liquidity", "1"},
       1,
       "Error: Position data too short to name its pool (71 bytes, 72 needed)\n"},
      {{"collect", b58(tiny_position)}, 1, "Error: Invalid position data\n"},
      {{"collect", b58(fixture_key(0x77))}, 1, "Error: Position not found\n"},
      {{"collect", b58(orphan_position)}, 1, "Error: Pool not found\n"},
      {{"collect", b58(not_pool_position)}, 1, "Error: Invalid pool data\n"},
      {{"collect", b58(fixture_key(0x7E))}, 1, "Error: Pool not found\n"},
      {{"burn", b58(fixture_key(0x7F)), "--liquidity", "1"}, 1, "Error: Invalid pool data\n"},
      {{"swap", b58(fixture_key(0x78)), "--amount", "1", "--direction", "0to1"},
       1,
       "Error: Pool not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.words));
    VmrRun r = cl(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  // Checked once after the loop, which covers every case because the node is never reset in
  // between.
  EXPECT_TRUE(recorded("send").empty());
  EXPECT_TRUE(recorded("simulate").empty());
}

TEST_F(ClCli, KeypairAndNetworkFailures) {
  VmrRun init = cl({"init", b58(pool)}, false);
  EXPECT_EQ(init.exit_code, 1);
  EXPECT_TRUE(
      init.err.starts_with("Error: No keypair specified. Use --keypair or set in config.\n"));
  // The address given is a pool, not a position, yet the missing keypair is what gets reported, so
  // that check comes before the account's contents are judged. The wording is shorter than the one
  // init uses.
  VmrRun mint = cl({"collect", b58(pool)}, false);
  EXPECT_EQ(mint.exit_code, 1);
  EXPECT_TRUE(mint.err.starts_with("Error: No keypair specified.\n")) << mint.err;
  // The path typed on the command line is the one that is tried, and failing to load it ends the
  // command with 1.
  VmrRun bad = cl({"init", b58(pool), "--keypair", "/nonexistent/id.json"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("Error: Failed to load keypair: error.FileNotFound\n"), std::string::npos)
      << bad.err;

  // A node that cannot be reached is a network failure (exit 2).
  VmrRun unreachable = run_vmr({"--rpc-url", "http://127.0.0.1:1", "cl", "swap", b58(pool),
                                "--amount", "1", "--direction", "0to1"},
                               {{"VELMOR_KEYPAIR", keypair_path}});
  EXPECT_EQ(unreachable.exit_code, 2) << unreachable.err;
  // The match stops at the opening bracket, leaving the cause that follows unchecked.
  EXPECT_TRUE(
      unreachable.err.starts_with("Error: no answer from the RPC node at http://127.0.0.1:1 ("))
      << unreachable.err;
  EXPECT_NE(unreachable.err.find("\nError fetching pool: error."), std::string::npos)
      << unreachable.err;

  // An on-chain refusal comes back through the send report.
  const Pubkey position = fixture_key(0x79);
  preload_pool_position(position);
  // The error has to be scripted before the command runs. The position and its links are all
  // valid, so no local check can refuse first.
  script_program_error(6001);
  VmrRun refused = cl({"collect", b58(position)});
  // Exit code 3 sets a refusal by the program apart from local refusals, which exit with 1, and
  // from an unreachable node, which exits with 2.
  EXPECT_EQ(refused.exit_code, 3) << refused.err;
  EXPECT_TRUE(recorded("send").empty());
}

}  // namespace
}  // namespace vmr::testing
