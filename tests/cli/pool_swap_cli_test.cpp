// `vmr pool swap`, `add-liquidity` and `remove-liquidity` against the local node: what a real
// send records (every instruction in order, wrapped-SOL steps included, with exact data), what
// each refusal prints before anything is sent, and the option edge cases.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "core/clock.hpp"
#include "pool/quote.hpp"
#include "pool/trade_amounts.hpp"

namespace vmr::testing {
namespace {

// The number after `label` in `text` (0 when absent).
uint64_t number_after(const std::string& text, const std::string& label) {
  // The label must include its padding spaces as printed. Parsing stops at the first character
  // that is not a digit, so "995 (50 bps" gives 995. A label followed by no number makes stoull
  // throw.
  const size_t at = text.find(label);
  if (at == std::string::npos) return 0;
  return std::stoull(text.substr(at + label.size()));
}

// Builds the instructions a command should have sent, so that tests can compare them whole with
// what the node recorded. Both builders read mint0_ and mint1_ when called, so they must run after
// use_mints has set the mints for the case.
class PoolSwapCli : public PoolTradeFixture {
 protected:
  RecordedIx swap_ix(std::string_view tag_hex, uint64_t amount, uint64_t min_out) const {
    // The accounts keep the token0, token1 order for both directions; only the tag tells the
    // program which side is sold. The data is the tag followed by two 8-byte little-endian
    // numbers, so an amount of 1'000'000 is written 40420f0000000000.
    return {program,
            {b58(pool), b58(vault0), b58(vault1), b58(ata(mint0_)), b58(ata(mint1_)), b58(user),
             token_program},
            std::string(tag_hex) + le_hex(amount) + le_hex(min_out)};
  }
  // The three numbers depend on the tag. Adding passes amount0, amount1 and the minimum LP;
  // removing passes the LP amount, the minimum of token0 and the minimum of token1.
  RecordedIx liquidity_ix(std::string_view tag_hex, uint64_t a, uint64_t b, uint64_t c) const {
    return {program,
            {b58(pool), b58(vault0), b58(vault1), b58(lp_mint), b58(ata(mint0_)), b58(ata(mint1_)),
             b58(ata(lp_mint)), b58(user), token_program},
            std::string(tag_hex) + le_hex(a) + le_hex(b) + le_hex(c)};
  }
  // The pool's mints for the case at hand (a side may be wrapped SOL).
  void use_mints(const Pubkey& m0, const Pubkey& m1) {
    // The members change together with the stored pool, so the token accounts derived in the
    // expected instructions match the mints the command reads from the node. Call this after a
    // node reset, which would otherwise drop the pool again.
    mint0_ = m0;
    mint1_ = m1;
    PoolFields f = pool_fields();
    f.mint0 = m0;
    f.mint1 = m1;
    preload_standard_pool(f);
  }

  Pubkey mint0_ = mint0, mint1_ = mint1;
};

// Each tag is the first 8 bytes of the instruction data, written as 16 hex digits.
constexpr std::string_view kSwap0to1 = "2a4ef1e0b7f22a64";
constexpr std::string_view kSwap1to0 = "c8c475ac1b130e3a";
constexpr std::string_view kAddLiquidity = "a9e5d1b3f8c4e7a2";
constexpr std::string_view kRemoveLiquidity = "02f9c9752cbc542e";

TEST_F(PoolSwapCli, SwapSendsTheExpectedTransaction) {
  struct Case {
    std::string name;
    bool wsol0;  // mint0 is wrapped SOL
    bool wsol1;  // mint1 is wrapped SOL
    std::vector<std::string> words;
    // These amounts are loaded as token accounts of the signer. A 0 creates no account at all,
    // which is not the same as an account with a zero balance.
    uint64_t token0_held, token1_held;  // 0: no token account
    uint64_t slippage;
    // Expected instructions, given the minimum output the preview announced.
    std::function<std::vector<RecordedIx>(uint64_t)> expected;
    std::vector<std::string> printed;
    std::vector<std::string> not_printed = {};
  };
  const Pubkey wsol = kWrappedSolMint;
  // The expected lists are lambdas because they depend on values known only later: the mints
  // chosen by use_mints in the loop and the minimum output read from the preview. Building them
  // here would use the fixture's default mints.
  const std::vector<Case> cases = {
      {"0to1 sells token0",
       false,
       false,
       {"swap", b58(pool), "0to1", "1000000"},
       5'000'000,
       0,
       50,
       [&](uint64_t min) {
         // Both token accounts get a create instruction, the sold side first, even though the
         // signer already holds token0 in this case.
         return std::vector{create_ata_ix(mint0_, true), create_ata_ix(mint1_, true),
                            swap_ix(kSwap0to1, 1'000'000, min)};
       },
       {"Wallet: " + b58(user) + "\n",
        "\n=== SWAP PREVIEW ===\nDirection:       Token 0 -> Token 1\n"
        "Input:           1000000\nExpected Output: ",
        " (50 bps slippage)\n\n", "\n=== TRANSACTION CONFIRMED ===\n",
        "Next steps:", "vmr pool stats " + b58(pool)},
       {"Warning", "Priority Fee", "Auto-"}},
      {"1to0 buys wrapped SOL and unwraps it, with a priority fee",
       true,
       false,
       {"swap", b58(pool), "1to0", "2000000", "--slippage", "100", "--priority-fee", "7"},
       0,
       5'000'000,
       100,
       [&](uint64_t min) {
         // The compute-budget pair leads the transaction. The sold side is now token1, so its
         // account is created first. Closing the wrapped-SOL account comes last because it turns
         // the balance back into SOL, and the swap output has to arrive before that.
         return std::vector{cu_limit_ix(200'000),
                            cu_price_ix(7),
                            create_ata_ix(mint1_, true),
                            create_ata_ix(mint0_, true),
                            swap_ix(kSwap1to0, 2'000'000, min),
                            close_ix(ata(mint0_))};
       },
       {"Direction:       Token 1 -> Token 0\n", " (100 bps slippage)\n",
        "Priority Fee:    7 micro-lamports/CU\n\nAuto-unwrapping output WSOL → SOL\n",
        "=== TRANSACTION CONFIRMED ==="}},
      {"0to1 wraps the SOL it sells",
       true,
       false,
       {"swap", b58(pool), "0to1", "3000000"},
       0,
       0,
       50,
       [&](uint64_t min) {
         // The order matters: the account must exist before lamports are moved into it, and the
         // sync makes its token balance match those lamports. Without the sync the swap would find
         // no wrapped SOL to take. No token account is held here and no warning is expected,
         // because the source is native SOL.
         return std::vector{create_ata_ix(mint0_, true), create_ata_ix(mint1_, true),
                            transfer_ix(ata(mint0_), 3'000'000), sync_native_ix(ata(mint0_)),
                            swap_ix(kSwap0to1, 3'000'000, min)};
       },
       {"Auto-wrapping 3000000 lamports SOL → WSOL\n", " (50 bps slippage)\n"},
       {"Warning"}},
      {"a missing source account only warns",
       false,
       true,
       {"swap", b58(pool), "0to1", "1000"},
       0,
       0,
       50,
       [&](uint64_t min) {
         // With no token0 account the balance cannot be compared, so the command warns and still
         // sends. The bought side is wrapped SOL, which adds the closing instruction.
         return std::vector{create_ata_ix(mint0_, true), create_ata_ix(mint1_, true),
                            swap_ix(kSwap0to1, 1000, min), close_ix(ata(mint1_))};
       },
       {"Warning: Could not verify source token balance (ATA may not exist)\n",
        "Auto-unwrapping output WSOL → SOL\n"},
       {"Priority Fee"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a cleared node and the fixture's own setup. Transactions recorded for
    // an earlier case would break the check for exactly one send.
    node_.reset();
    SetUp();
    // The mints must be set before the balances are loaded, since the next two lines use mint0_
    // and mint1_.
    use_mints(c.wsol0 ? wsol : mint0, c.wsol1 ? wsol : mint1);
    if (c.token0_held) preload_user_tokens(mint0_, c.token0_held);
    if (c.token1_held) preload_user_tokens(mint1_, c.token1_held);
    VmrRun r = vmr(c.words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const auto& p : c.printed) EXPECT_NE(r.err.find(p), std::string::npos) << p << r.err;
    for (const auto& p : c.not_printed) EXPECT_EQ(r.err.find(p), std::string::npos) << p;
    const uint64_t expected_out = number_after(r.err, "Expected Output: ");
    const uint64_t min_out = number_after(r.err, "Min Output:      ");
    // A missing label also reads as 0, and 0 would satisfy the minimum check below, so the quote
    // has to be shown nonzero first.
    EXPECT_GT(expected_out, 0u);
    // The minimum is rounded down. At 50 bps an output of 999 gives 999 * 9950 / 10000 = 994. This
    // plain formula fits because the quotes here are large enough not to need the floor of one
    // unit.
    EXPECT_EQ(min_out, expected_out * (10'000 - c.slippage) / 10'000);
    const auto sent = recorded("send");
    ASSERT_EQ(sent.size(), 1u) << r.err;
    // The minimum printed in the preview goes into the expected data, so the test fails if the
    // user is shown one limit and another is signed.
    EXPECT_EQ(sent[0], c.expected(min_out));
  }
}

TEST_F(PoolSwapCli, FarmTrackedSwapCarriesIndexesAndDeadline) {
  preload_standard_pool(pool_fields());
  const Pubkey farm = fixture_key(0xA6);
  // The second and third values are the one-byte input and output token indexes in hex, which swap
  // places with the direction.
  for (const auto& [dir, in, out] : {std::tuple{"0to1", "00", "01"}, {"1to0", "01", "00"}}) {
    SCOPED_TRACE(dir);
    node_.reset();
    SetUp();
    preload_standard_pool(pool_fields());
    // The clock is read on both sides of the run because the deadline is computed at some moment
    // in between. The range check below then holds however long the run takes.
    const int64_t before = now_ms() / 1000;
    VmrRun r = vmr({"swap", b58(pool), dir, "5000", "--farm-state", b58(farm)});
    const int64_t after = now_ms() / 1000;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("\nFarming: tracked swap (generic D_SWAP + FarmState account)\n"),
              std::string::npos);
    const uint64_t min_out = number_after(r.err, "Min Output:      ");
    const auto sent = recorded("send");
    ASSERT_EQ(sent.size(), 1u);
    // Without a fee or wrapped SOL there are three instructions, and the swap is the last, at
    // index 2.
    ASSERT_EQ(sent[0].size(), 3u);
    const RecordedIx& swap = sent[0][2];
    EXPECT_EQ(swap.program, program);
    // The account list is that of a plain swap with the farm state added at the end.
    EXPECT_EQ(swap.accounts, (std::vector{b58(pool), b58(vault0), b58(vault1), b58(ata(mint0)),
                                          b58(ata(mint1)), b58(user), token_program, b58(farm)}));
    // 68 hex digits are 34 bytes: 8 for the tag, 1 for each index, and 8 each for the amount, the
    // minimum and the deadline. The first 52 digits are known exactly; the deadline fills the last
    // 16.
    ASSERT_EQ(swap.data.size(), 68u);
    EXPECT_EQ(swap.data.substr(0, 52),
              "c88775e1919ec682" + std::string(in) + out + le_hex(5000) + le_hex(min_out));
    int64_t deadline = 0;
    for (size_t i = 0; i < 8; ++i) {
      // Two hex digits make one byte, lowest byte first. For example, 2c01 followed by zeros is
      // 0x2c + (0x01 << 8) = 300.
      deadline |= static_cast<int64_t>(std::stoul(swap.data.substr(52 + 2 * i, 2), nullptr, 16))
                  << (8 * i);
    }
    // The deadline is in seconds and lies 300 seconds after the moment the swap was built.
    EXPECT_GE(deadline, before + 300);
    EXPECT_LE(deadline, after + 300);
  }
}

// The tolerance signed is the one typed: whole basis points from 0 to 10000 are sent as they stand
// (10000 leaves the minimum of 1 unit a nonzero quote keeps), and any other text is refused before
// anything is read or signed, never read as the default 50, which would be looser than 0.1 or 0.5%.
TEST_F(PoolSwapCli, SlippageIsTheOneTypedOrRefused) {
  struct Row {
    std::string slippage;
    std::optional<uint64_t> bps;  // none: refused
  };
  // The accepted rows include both ends of the range, 0 and 10000, and 10001 is the first whole
  // number past it. Fractions, signs and unit suffixes are refused even where the number in them
  // would make sense.
  const std::vector<Row> rows = {
      {"0", 0},    {"50", 50},    {"10000", 10000}, {"0.1", {}},   {"-1", {}},
      {"abc", {}}, {"50bps", {}}, {"0.5%", {}},     {"10001", {}}, {"20000", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.slippage);
    node_.reset();
    SetUp();
    preload_standard_pool(pool_fields());
    preload_user_tokens(mint0, 5'000'000);
    VmrRun r = vmr({"swap", b58(pool), "0to1", "1000000", "--slippage", row.slippage});
    if (!row.bps) {
      EXPECT_EQ(r.exit_code, 1);
      // Comparing the full output also shows that the refusal comes before the "Wallet:" line that
      // later refusals print.
      EXPECT_EQ(r.err, "Error: Invalid value for --slippage: '" + row.slippage +
                           "'\nerror: InvalidArgument\n");
      EXPECT_TRUE(recorded("simulate").empty());
      EXPECT_TRUE(recorded("send").empty());
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const uint64_t expected_out = number_after(r.err, "Expected Output: ");
    ASSERT_GT(expected_out, 0u) << r.err;
    // The helper is used in place of the bare percentage because at 10000 bps the division gives
    // 0, while the signed minimum is 1.
    const uint64_t min_out = swap_signed_min_out(expected_out, *row.bps);
    EXPECT_NE(r.err.find("Min Output:      " + std::to_string(min_out) + " (" +
                         std::to_string(*row.bps) + " bps slippage)\n"),
              std::string::npos)
        << r.err;
    const auto sent = recorded("send");
    ASSERT_EQ(sent.size(), 1u) << r.err;
    // The swap is the last instruction because neither mint is wrapped SOL, so no closing
    // instruction follows it.
    EXPECT_EQ(sent[0].back(), swap_ix(kSwap0to1, 1'000'000, min_out));
  }
}

// The fee written after the command word is a number as typed, by the global flag's rule: any
// other value is refused by name before anything is read or signed, never sent without its fee.
// No --compute-budget is taken after the command word: it is refused as the unknown option it is.
TEST_F(PoolSwapCli, PriorityFeeIsTheOneTypedOrRefused) {
  struct Row {
    // The option is a list of words so that a row can repeat a flag or use another one.
    std::vector<std::string> option;
    std::optional<uint64_t> fee;  // none: refused
    std::string err = {};
  };
  const auto invalid = [](const std::string& value) {
    return "Error: Invalid value for --priority-fee: '" + value + "'\nerror: InvalidArgument\n";
  };
  const std::string unknown =
      "Error: unknown option '--compute-budget' for 'vmr pool swap'\nerror: InvalidArgument\n";
  // The accepted spellings include a leading plus and underscores between digits, so "+1_000" is
  // 1000. The long number is 2^64, one more than a uint64_t can hold, and must be refused and not
  // wrap round to 0.
  const std::vector<Row> rows = {
      {{"--priority-fee", "5000"}, 5000},
      {{"--priority-fee", "0"}, 0},
      {{"--priority-fee", "+1_000"}, 1000},
      {{"--priority-fee", "abc"}, {}, invalid("abc")},
      {{"--priority-fee", "1,000"}, {}, invalid("1,000")},
      {{"--priority-fee", "10k"}, {}, invalid("10k")},
      {{"--priority-fee", "-5"}, {}, invalid("-5")},
      {{"--priority-fee", "1.5"}, {}, invalid("1.5")},
      {{"--priority-fee", ""}, {}, invalid("")},
      {{"--priority-fee", "18446744073709551616"}, {}, invalid("18446744073709551616")},
      // A bad value is refused even where a later one would replace it.
      {{"--priority-fee", "abc", "--priority-fee", "5"}, {}, invalid("abc")},
      {{"--compute-budget", "200000"}, {}, unknown},
      {{"--compute-budget", "abc"}, {}, unknown},
  };
  for (const Row& row : rows) {
    std::vector<std::string> words = {"swap", b58(pool), "0to1", "1000000"};
    words.insert(words.end(), row.option.begin(), row.option.end());
    SCOPED_TRACE(args_trace(words));
    node_.reset();
    SetUp();
    preload_standard_pool(pool_fields());
    preload_user_tokens(mint0, 5'000'000);
    // The pool and a sufficient balance are loaded for the refused rows too, so the option is the
    // only thing that can stop them.
    const VmrRun r = vmr(words);
    const auto sent = recorded("send");
    if (!row.fee) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, row.err);
      // Nothing signed, nor even read.
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(recorded("simulate").empty());
      // The pool and tokens were loaded just before this, so the count covers what the command
      // asks of the node and not the test's own loading.
      EXPECT_EQ(request_count(), 0u);
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(sent.size(), 1u) << r.err;
    // This guards the two index reads below when the fee instructions are absent.
    ASSERT_GE(sent[0].size(), 2u);
    // Giving a fee adds both compute-budget instructions, with a limit of 200'000 units for a
    // swap. A typed fee of 0 still adds them, with a price of 0.
    EXPECT_EQ(sent[0][0], cu_limit_ix(200'000));
    EXPECT_EQ(sent[0][1], cu_price_ix(*row.fee));
  }
}

// Refusals print their lines and send nothing; the entry point adds the error's name.
TEST_F(PoolSwapCli, SwapRefusals) {
  const Pubkey absent = fixture_key(0xAF);
  const std::string wallet = "Wallet: " + b58(user) + "\n";
  struct Case {
    std::vector<std::string> words;
    std::function<void()> setup;
    // When false, the run gets no keypair, which one row needs to reach its refusal.
    bool with_keypair;
    std::string err;
  };
  PoolFields paused = pool_fields();
  // The setup lambdas hold these pools by reference, so they must outlive the loop that runs the
  // cases.
  paused.paused = 1;
  PoolFields stable_tiny = pool_fields();
  stable_tiny.balance0 = stable_tiny.balance1 = 1;  // amp 100: no output for 1
  // The rows whose error begins with the wallet line fail after the keypair is loaded, on what the
  // node returns. The others fail on their words or on the missing keypair, so they need no pool.
  // A missing pool gives exit code 1 here, unlike the 3 of `vmr pool stats`.
  const std::vector<Case> cases = {
      {{"swap", b58(pool), "0to1"},
       {},
       true,
       "Error: Pool address, direction, and amount required\n"
       "Usage: vmr pool swap <pool> <dir> <amount> [options]\nerror: MissingArgument\n"},
      {{"swap", "0OIl", "0to1", "5"},
       {},
       true,
       "Error: Invalid pool address '<not an address: 4 characters>'\nerror: InvalidAddress\n"},
      {{"swap", b58(pool), "0->1", "5"},
       {},
       true,
       "Error: Direction must be '0to1' or '1to0', got '0->1'\nerror: InvalidArgument\n"},
      {{"swap", b58(pool), "0to1", "-5"},
       {},
       true,
       "Error: Invalid amount '-5' - must be a positive integer\nerror: InvalidArgument\n"},
      {{"swap", b58(pool), "0to1", "0"},
       {},
       true,
       "Error: swap amount cannot be zero\nerror: ZeroAmount\n"},
      {{"swap", b58(pool), "0to1", "5", "--farm-state", "bad0"},
       {},
       true,
       "Error: Invalid farm-state address '<not an address: 4 characters>'\nerror: "
       "InvalidAddress\n"},
      // A bad farm state stops the swap even when a later occurrence is a valid address.
      {{"swap", b58(pool), "0to1", "5", "--farm-state", "bad1", "--farm-state", b58(pool)},
       {},
       true,
       "Error: Invalid farm-state address 'bad1'\nerror: InvalidAddress\n"},
      // Nothing passes that swap does not know, not even a final option without its value.
      {{"swap", b58(pool), "0to1", "5", "--slippage"},
       {},
       true,
       "Error: option '--slippage' for 'vmr pool swap' needs a value\nerror: InvalidArgument\n"},
      {{"swap", b58(pool), "0to1", "5", "--slipage", "100"},
       {},
       true,
       "Error: unknown option '--slipage' for 'vmr pool swap'\nerror: InvalidArgument\n"},
      {{"swap", b58(pool), "0to1", "5", "-k", "k.json"},
       {},
       true,
       "Error: '-k' is a global flag: put it before the command word, e.g. vmr -k k.json pool "
       "swap\nerror: InvalidArgument\n"},
      {{"swap", b58(pool), "0to1", "5"},
       {},
       false,
       "Error: No keypair specified. Use --keypair or set in config.\nerror: InvalidArgument\n"},
      {{"swap", b58(absent), "0to1", "5"},
       {},
       true,
       wallet + "Error: Pool not found at " + b58(absent) + "\nerror: InvalidArgument\n"},
      {{"swap", b58(pool), "0to1", "5"},
       [&] { preload_standard_pool(paused); },
       true,
       wallet + "Error: Pool is paused by admin\nerror: InvalidArgument\n"},
      {{"swap", b58(pool), "1to0", "11"},
       [&] {
         // The two balances differ so that the message shows which one was checked: selling token1
         // must report 10, not 1'000. The amount of 11 is the smallest that exceeds the balance.
         preload_standard_pool(pool_fields());
         preload_user_tokens(mint0, 1'000);
         preload_user_tokens(mint1, 10);
       },
       true,
       wallet + "Error: Insufficient balance. Have 10, need 11\nerror: InvalidArgument\n"},
      {{"swap", b58(pool), "0to1", "1"},
       [&] {
         // The signer holds more than the single unit sold, so the refusal comes from the quote
         // and not from the balance.
         preload_standard_pool(stable_tiny);
         preload_user_tokens(mint0, 10);
       },
       true,
       wallet + "Error: Math overflow in swap calculation\nerror: InvalidArgument\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back() + " " + c.words[1]);
    node_.reset();
    SetUp();
    // Rows without a setup hold an empty std::function, and calling one would throw.
    if (c.setup) c.setup();
    VmrRun r = vmr(c.words, c.with_keypair);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    // Both lists are checked because a dry run or preflight would leave a simulation without a
    // send.
    EXPECT_TRUE(recorded("send").empty());
    EXPECT_TRUE(recorded("simulate").empty());
  }
}

// A swap the pool quotes 0 for would take the tokens and give nothing: refused before anything is
// signed (dry runs included), whatever slippage was asked for.
TEST_F(PoolSwapCli, ASwapThatWouldReceiveNothingIsNeverSigned) {
  struct Case {
    std::string name;
    uint64_t balance0;
    uint64_t balance1;
    std::vector<std::string> words;
  };
  // Each row reaches a quote of 0 in its own way. In the fourth, one unit goes in against reserves
  // of 10^12 and 1'000, so its share of the output side is about a billionth of a unit and rounds
  // down to 0. The last row shows that giving up all slippage protection does not lift the
  // refusal.
  const std::vector<Case> cases = {
      {"both reserves 0", 0, 0, {"swap", b58(pool), "0to1", "1000"}},
      {"the output side empty", 1'000'000, 0, {"swap", b58(pool), "0to1", "1000"}},
      {"a one-sided pool", 0, 1'000'000, {"swap", b58(pool), "0to1", "1000"}},
      {"too small to get one unit out", 1'000'000'000'000, 1'000, {"swap", b58(pool), "0to1", "1"}},
      {"dry run, full slippage",
       0,
       0,
       {"swap", b58(pool), "0to1", "1000", "--slippage", "10000", "--dry-run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_.reset();
    SetUp();
    PoolFields f = pool_fields();
    // The amp is lowered from the fixture's value because small reserves at amp 100 can fail with
    // the overflow error seen in SwapRefusals, which is a different refusal from the one tested
    // here.
    f.amp = 1;
    f.balance0 = c.balance0;
    f.balance1 = c.balance1;
    preload_standard_pool(f);
    // The balance covers every amount in the table, so the balance check cannot refuse first.
    preload_user_tokens(mint0, 1'000'000);
    VmrRun r = vmr(c.words, true);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Wallet: " + b58(user) +
                         "\nError: this swap would receive nothing (quote 0); nothing was sent\n"
                         "error: ZeroQuote\n");
    EXPECT_TRUE(recorded("send").empty());
    EXPECT_TRUE(recorded("simulate").empty());
  }
}

// A swap quoted a single unit, or whose slippage takes the whole output, is signed with a minimum
// of 1 and shows that minimum: a minimum of 0 would leave the whole input to a sandwich.
TEST_F(PoolSwapCli, ASmallQuoteKeepsAMinimumOfOne) {
  struct Case {
    std::string name;
    uint64_t amount;
    std::vector<std::string> options;
    uint64_t expected, min_out;
    // The slippage is kept as text because it is compared with the preview line; it must agree
    // with what the options ask for.
    std::string slippage;
  };
  // One unit into a million against a million: one unit out.
  const std::vector<Case> cases = {
      {"a quote of 1 at the default slippage", 1, {}, 1, 1, "50"},
      {"a quote of 1 at full slippage", 1, {"--slippage", "10000"}, 1, 1, "10000"},
      {"a quote of 2 at the default slippage", 2, {}, 2, 1, "50"},
      {"a larger quote at full slippage", 1000, {"--slippage", "10000"}, 1000, 1, "10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_.reset();
    SetUp();
    PoolFields f = pool_fields();
    f.amp = 1;
    // With no fee and equal reserves these small amounts come out one for one. A fee could take
    // the single unit and turn the quote into 0.
    f.fee_bps = 0;
    f.balance0 = 1'000'000;
    f.balance1 = 1'000'000;
    preload_standard_pool(f);
    preload_user_tokens(mint0, 1'000'000);
    // The quote is checked directly first, so a wrong pool setup shows up here and not as a wrong
    // preview. At 50 bps a quote of 1 gives 9950 / 10000 = 0 and is raised to 1, while a quote of
    // 2 gives 19900 / 10000 = 1 without help.
    ASSERT_EQ(quote_swap_out(f.balance0, f.balance1, c.amount, f.amp, f.fee_bps), c.expected);
    std::vector<std::string> words = {"swap", b58(pool), "0to1", std::to_string(c.amount)};
    words.insert(words.end(), c.options.begin(), c.options.end());
    VmrRun r = vmr(words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Expected Output: " + std::to_string(c.expected) + "\nMin Output:      " +
                         std::to_string(c.min_out) + " (" + c.slippage + " bps slippage)\n"),
              std::string::npos)
        << r.err;
    const auto sent = recorded("send");
    ASSERT_EQ(sent.size(), 1u) << r.err;
    EXPECT_EQ(sent[0].back(), swap_ix(kSwap0to1, c.amount, c.min_out));
    // The quote command below is run without a slippage option and prints 0.5%, so it can only be
    // compared with the rows at 50 bps.
    if (c.slippage != "50") continue;
    // The quote shows the minimum the swap signs at its default slippage (the mints are unknown:
    // 9 decimals), never "0.000000000" for an output of a unit or two.
    const VmrRun quoted = vmr({"quote", b58(pool), "0to1", std::to_string(c.amount)});
    EXPECT_EQ(quoted.exit_code, 0) << quoted.err;
    // The format has eight fixed decimals and one digit for the value, so it works only while the
    // amounts are below 10: a quote of 2 reads 0.000000002.
    EXPECT_NE(quoted.err.find(fmt::format("Output:        0.00000000{}\nMin Output:    "
                                          "0.00000000{} (0.5% slippage)\n",
                                          c.expected, c.min_out)),
              std::string::npos)
        << quoted.err;
  }
}

TEST_F(PoolSwapCli, AddLiquiditySendsTheExpectedTransaction) {
  struct Case {
    std::string name;
    bool wsol0, wsol1;
    // When true, no create instruction for the LP account is expected.
    bool lp_account;  // the signer already holds an LP token account
    std::vector<std::string> words;
    std::function<std::vector<RecordedIx>()> expected;
    std::vector<std::string> printed;
  };
  const Pubkey wsol = kWrappedSolMint;
  const std::vector<Case> cases = {
      {"a first LP account is created",
       false,
       false,
       false,
       {"add-liquidity", b58(pool), "100000", "100000", "--min-lp", "+1_000"},
       [&] {
         // The signer already holds both tokens, so only the LP account is created. The accepted
         // spelling "+1_000" has to arrive as 1'000 in the data. The expected LP follows the
         // scarcer side: going by the removal test, an LP unit stands for about two thirds of a
         // token1, so 100'000 of token1 backs 150'000 LP, while token0 alone would back 300'000.
         return std::vector{create_ata_ix(lp_mint, false),
                            liquidity_ix(kAddLiquidity, 100'000, 100'000, 1'000)};
       },
       {"Wallet: " + b58(user) +
            "\n\n=== ADD LIQUIDITY PREVIEW ===\nToken 0 Amount: 100000\nToken 1 Amount: 100000\n"
            "Expected LP:    150000\nMin LP:         1000\n\n",
        "=== TRANSACTION CONFIRMED ===", "vmr pool remove-liq " + b58(pool)}},
      {"a wrapped-SOL side is wrapped into an account created when missing",
       false,
       true,
       true,
       {"add-liq", b58(pool), "100000", "70000", "--priority-fee", "9"},
       [&] {
         // The compute limit is 250'000 here against 200'000 for a swap. Token1 is wrapped in the
         // order create, transfer, sync, and only then can the program take it. With no --min-lp
         // the minimum is sent as 0.
         return std::vector{
             cu_limit_ix(250'000),        cu_price_ix(9),
             create_ata_ix(mint1_, true), transfer_ix(ata(mint1_), 70'000),
             sync_native_ix(ata(mint1_)), liquidity_ix(kAddLiquidity, 100'000, 70'000, 0)};
       },
       {"Min LP:         0\nPriority Fee:   9 micro-lamports/CU\n\n"
        "Auto-wrapping 70000 lamports SOL for token1\n"}},
      {"a wrapped-SOL token0 is not checked against a token balance",
       true,
       false,
       true,
       {"add-liquidity", b58(pool), "5000", "6000"},
       [&] {
         // There is no closing instruction after adding, because the wrapped SOL goes into the
         // pool and nothing has to be turned back.
         return std::vector{create_ata_ix(mint0_, true), transfer_ix(ata(mint0_), 5'000),
                            sync_native_ix(ata(mint0_)),
                            liquidity_ix(kAddLiquidity, 5'000, 6'000, 0)};
       },
       {"Auto-wrapping 5000 lamports SOL for token0\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    node_.reset();
    SetUp();
    use_mints(c.wsol0 ? wsol : mint0, c.wsol1 ? wsol : mint1);
    // Only ordinary tokens are loaded. A wrapped-SOL side has no token account, so the check below
    // for no warning shows that its missing balance is not reported.
    if (!c.wsol0) preload_user_tokens(mint0_, 1'000'000);
    if (!c.wsol1) preload_user_tokens(mint1_, 1'000'000);
    // The account is loaded with a balance of 0 because its existence, not its balance, decides
    // whether a create instruction is sent.
    if (c.lp_account) preload_user_tokens(lp_mint, 0);
    VmrRun r = vmr(c.words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const auto& p : c.printed) EXPECT_NE(r.err.find(p), std::string::npos) << p << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    const auto sent = recorded("send");
    ASSERT_EQ(sent.size(), 1u) << r.err;
    EXPECT_EQ(sent[0], c.expected());
  }
}

TEST_F(PoolSwapCli, RemoveLiquiditySendsOneInstruction) {
  preload_standard_pool(pool_fields());
  // Only LP tokens are loaded. The signer has no accounts for the two pool tokens, and still no
  // create instruction is expected.
  preload_user_tokens(lp_mint, 5'000);
  VmrRun r = vmr({"remove-liq", b58(pool), "1000", "--min0", "300", "--min1", "600"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Shares are rounded down: 1'000 LP is worth a third in token0 and two thirds in token1, shown
  // as 333 and 666. Both typed minimums lie below these.
  EXPECT_NE(r.err.find("\n=== REMOVE LIQUIDITY PREVIEW ===\nLP Amount:        1000\n"
                       "Expected Token 0: 333\nExpected Token 1: 666\nMin Token 0:      300\n"
                       "Min Token 1:      600\n\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("vmr pool add-liq " + b58(pool)), std::string::npos);
  const auto sent = recorded("send");
  ASSERT_EQ(sent.size(), 1u);
  // The vector has a single element, so an extra instruction before or after the removal would
  // fail the comparison.
  EXPECT_EQ(sent[0], std::vector{liquidity_ix(kRemoveLiquidity, 1'000, 300, 600)});
}

TEST_F(PoolSwapCli, LiquidityRefusals) {
  const std::string wallet = "Wallet: " + b58(user) + "\n";
  PoolFields empty = pool_fields();
  // With no LP supply there is nothing to share out, so the removal must be refused before any
  // share is computed.
  empty.lp_supply = 0;
  struct Case {
    std::vector<std::string> words;
    std::function<void()> setup;
    std::string err;
  };
  // Rows without a wallet line fail on their words alone. Where a flag is repeated, the first bad
  // value is refused although a good one follows, as with the priority fee of a swap.
  const std::vector<Case> cases = {
      {{"add-liquidity", b58(pool), "5"},
       {},
       "Error: Pool address and amounts required\n"
       "Usage: vmr pool add-liquidity <pool> <amount0> <amount1> [options]\n"
       "error: MissingArgument\n"},
      {{"add-liquidity", b58(pool), "5", "x"},
       {},
       "Error: Invalid amount1 'x' - must be a positive integer\nerror: InvalidArgument\n"},
      {{"add-liquidity", b58(pool), "0", "0"},
       {},
       "Error: token0 amount cannot be zero\nerror: ZeroAmount\n"},
      // A minimum that is not a number is refused, never sent as 0; nothing is read first.
      {{"add-liquidity", b58(pool), "5", "5", "--min-lp", "abc"},
       {},
       "Error: Invalid value for --min-lp: 'abc'\nerror: InvalidArgument\n"},
      {{"add-liquidity", b58(pool), "5", "5", "--min-lp", "-1"},
       {},
       "Error: Invalid value for --min-lp: '-1'\nerror: InvalidArgument\n"},
      {{"add-liquidity", b58(pool), "50", "50"},
       [&] {
         // Token0 is checked first, so being one unit short there ends the command before the
         // missing token1 account could cause a warning.
         preload_standard_pool(pool_fields());
         preload_user_tokens(mint0, 49);
       },
       wallet + "Error: Insufficient token0 balance. Have 49, need 50\nerror: InvalidArgument\n"},
      {{"add-liquidity", b58(pool), "50", "50"},
       [&] {
         // Here token0 has no account, which only warns, and the check goes on to token1, which is
         // short and refuses. The output must show both lines in that order.
         preload_standard_pool(pool_fields());
         preload_user_tokens(mint1, 1);
       },
       wallet + "Warning: Could not verify token0 balance (ATA may not exist)\n"
                "Error: Insufficient token1 balance. Have 1, need 50\nerror: InvalidArgument\n"},
      {{"remove-liquidity", b58(pool)},
       {},
       "Error: Pool address and LP amount required\n"
       "Usage: vmr pool remove-liquidity <pool> <lp-amount> [options]\nerror: MissingArgument\n"},
      {{"remove-liquidity", b58(pool), "0"},
       {},
       "Error: LP amount cannot be zero\nerror: ZeroAmount\n"},
      {{"remove-liquidity", b58(pool), "5", "--min0", "1", "--min1", "1e3"},
       {},
       "Error: Invalid value for --min1: '1e3'\nerror: InvalidArgument\n"},
      {{"remove-liquidity", b58(pool), "5", "--min0", "x", "--min0", "1"},
       {},
       "Error: Invalid value for --min0: 'x'\nerror: InvalidArgument\n"},
      {{"remove-liquidity", b58(pool), "5"},
       [&] { preload_standard_pool(empty); },
       wallet + "Error: Pool has no liquidity\nerror: InvalidArgument\n"},
      {{"remove-liquidity", b58(pool), "5001"},
       [&] {
         // One LP unit more than the balance is the smallest amount that must be refused.
         preload_standard_pool(pool_fields());
         preload_user_tokens(lp_mint, 5'000);
       },
       wallet + "Error: Insufficient LP balance. Have 5000, need 5001\nerror: InvalidArgument\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words.back());
    node_.reset();
    SetUp();
    if (c.setup) c.setup();
    // The count is taken after the setup, so that only requests made by the command itself show up
    // in the difference.
    const size_t requests_before = request_count();
    VmrRun r = vmr(c.words);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(recorded("send").empty());
    EXPECT_TRUE(recorded("simulate").empty());
    // An error that begins with the wallet line comes after the node has been read, so the
    // unchanged count is required only of the earlier refusals.
    if (!c.err.starts_with("Wallet")) {
      EXPECT_EQ(request_count(), requests_before);
    }
  }
}

}  // namespace
}  // namespace vmr::testing
