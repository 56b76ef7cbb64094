// `flash borrow` and `route execute` run in-process against the local node with the clock held
// still, so that every byte of the instruction is known: the route's minimum output is checked
// against the pool family's quote routine chained over the preloaded pools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pda.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "pool/quote.hpp"
#include "pool/trade_amounts.hpp"
#include "protocol/protocol.hpp"
#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/keypair_files.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/node_log.hpp"
#include "support/scoped_env.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// The extra 500 ms make the clock fall inside a second, so the deadline below holds only if
// milliseconds are cut down to 1'750'000'000 before the 60 seconds are added.
constexpr int64_t kNowMs = 1'750'000'000'500;
constexpr int64_t kDeadline = 1'750'000'060;  // a minute after the clock's second

// Gives each test a freshly reset node, a funded user with a key pair file, and helpers that lay
// out pools and run a command family in-process. Tests then read the node's log to see which
// instruction landed.
class FlashRouteCommand : public ::testing::Test {
 protected:
  // The node is a single instance shared by the tests, so its state has to be cleared before the
  // user is funded. The route test also calls this between its cases.
  void SetUp() override {
    node_.reset();
    user_ = write_keypair_file(make_temp_dir(), 0x43);
    node_.admin("airdrop", R"({"address":")" + b58(user_.pubkey) + R"(","lamports":1000000000})");
  }

  // Hop pools: pool i has mints 0x10+2i / 0x11+2i, vaults 0x30+2i / 0x31+2i, key 0x50+i.
  // Pool i trades mint 0x10+i for mint 0x11+i, so the pools in order, 0to1 each, connect.
  static PoolFields hop_fields(size_t i) {
    // Neighbouring pools share a mint: pool 0 has 0x10 and 0x11, pool 1 has 0x11 and 0x12. Vaults
    // step by two and are not shared: 0x30 and 0x31, then 0x32 and 0x33.
    PoolFields f;
    f.mint0 = fixture_key(static_cast<uint8_t>(0x10 + i));
    f.mint1 = fixture_key(static_cast<uint8_t>(0x11 + i));
    f.vault0 = fixture_key(static_cast<uint8_t>(0x30 + 2 * i));
    f.vault1 = fixture_key(static_cast<uint8_t>(0x31 + 2 * i));
    return f;
  }
  // Lays out the mints of the route's pools so that its hops connect: hop h takes mint 0x70+h in
  // and pays mint 0x71+h out, in its own direction.
  static void chain_mints(std::vector<PoolFields>& fields, const std::vector<size_t>& pools,
                          const std::vector<uint8_t>& dirs) {
    // For pools {0, 1} with directions {0, 1}, pool 0 gets mint0 0x70 and mint1 0x71; pool 1 runs
    // backwards, so its mint1 is 0x71, the mint coming in, and its mint0 is 0x72. A pool may
    // appear only once in a route, since a second hop through it would overwrite the mints of the
    // first.
    for (size_t h = 0; h < pools.size(); ++h) {
      const Pubkey in = fixture_key(static_cast<uint8_t>(0x70 + h));
      const Pubkey out = fixture_key(static_cast<uint8_t>(0x71 + h));
      fields[pools[h]].mint0 = dirs[h] == 0 ? in : out;
      fields[pools[h]].mint1 = dirs[h] == 0 ? out : in;
    }
  }
  static Pubkey hop_pool(size_t i) { return fixture_key(static_cast<uint8_t>(0x50 + i)); }
  void preload(const Pubkey& at, const PoolFields& f) {
    node_.admin(
        "accounts",
        node_accounts_json({node_account_json(at, default_program_id(), pool_account(f).bytes())}));
  }
  Pubkey ata(const Pubkey& mint) const {
    return derive_ata(user_.pubkey, mint, kTokenProgramId).value();
  }

  CommandResult run(CommandResult (*family)(const Context&, Args),
                    const std::vector<std::string>& words) {
    // The views borrow from `words`, which outlives the call to `family`.
    std::vector<std::string_view> views(words.begin(), words.end());
    return family(with_still_time(command_context(node_.url(), user_.path), kNowMs), views);
  }

  LocalNode& node_ = LocalNode::instance();
  KeypairFile user_;
};

// Only --amount1 is given, so amount0 must reach both the preview and the instruction as 0. The
// loan of 500 against reserves of 1'000'000 is 0 whole percent, which leaves the base 9 bps, and
// 500 x 9 / 10000 rounds down to a fee of 0.
TEST_F(FlashRouteCommand, BorrowSendsTheFlashLoanOfTheNamedAmounts) {
  PoolFields f = hop_fields(0);
  f.balance0 = 600'000;
  f.balance1 = 400'000;
  preload(hop_pool(0), f);
  CapturedStderr err;
  ASSERT_TRUE(run(run_flash_command, {"borrow", b58(hop_pool(0)), "--amount1", "500"}).has_value())
      << err.text;
  EXPECT_NE(err.text.find("Amount0:  0 (token0)\nAmount1:  500 (token1)\n"
                          "Estimated fee: ~9 bps (0 tokens)\n"),
            std::string::npos)
      << err.text;
  const auto sent = landed_instructions(node_.log(), true);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].program, b58(default_program_id()));
  // After eight leading bytes come the two amounts, token0 first, as 64-bit little-endian numbers;
  // 500 reads f401000000000000.
  EXPECT_EQ(sent[0].data, "616f6c6873616c66" + le_hex(0) + le_hex(500));
  const std::vector<LoggedAccount> accounts = {
      {b58(hop_pool(0)), "w"},     {b58(f.vault0), "w"},
      {b58(f.vault1), "w"},        {b58(ata(f.mint0)), "w"},
      {b58(ata(f.mint1)), "w"},    {b58(user_.pubkey), "sw"},  // the fee payer
      {b58(kTokenProgramId), "-"},
  };
  EXPECT_EQ(sent[0].accounts, accounts);
}

TEST_F(FlashRouteCommand, RouteMinimumIsTheChainedPoolQuoteLessTheSlippage) {
  // Three pools of different shapes: stable, volatile with a high fee, stable with a low one.
  std::vector<PoolFields> fields = {hop_fields(0), hop_fields(1), hop_fields(2)};
  fields[0].amp = 200, fields[0].fee_bps = 4;
  fields[0].balance0 = 80'000'000, fields[0].balance1 = 75'000'000;
  fields[1].amp = 1, fields[1].fee_bps = 30;
  fields[1].balance0 = 9'000'000, fields[1].balance1 = 40'000'000;
  fields[2].amp = 1000, fields[2].fee_bps = 1;
  fields[2].balance0 = 300'000'000, fields[2].balance1 = 310'000'000;
  for (size_t i = 0; i < fields.size(); ++i) preload(hop_pool(i), fields[i]);

  // The pool family's routine, hop by hop, on the same balances.
  auto hop = [&](size_t i, uint8_t dir, uint64_t in) {
    const PoolFields& f = fields[i];
    return dir == 0 ? quote_swap_out_checked(f.balance0, f.balance1, in, f.amp, f.fee_bps).value()
                    : quote_swap_out_checked(f.balance1, f.balance0, in, f.amp, f.fee_bps).value();
  };
  struct Case {
    std::string name;
    std::vector<size_t> pools;
    std::vector<uint8_t> dirs;
    std::vector<std::string> extra;
    uint64_t amount;
    uint64_t slippage_bps;
    std::string slippage_shown;
  };
  // Between them the cases cover both directions, a route that visits the pools in reverse, the
  // default slippage, and a --min-out of 0, which must count as not given.
  const std::vector<Case> cases = {
      {"two hops, default slippage", {0, 1}, {0, 1}, {}, 1'000'000, 50, "0.5"},
      {"three hops, 1% slippage", {0, 1, 2}, {1, 0, 1}, {"--slippage", "1"}, 2'500'000, 100, "1.0"},
      {"three hops, --min-out 0 derives too",
       {2, 1, 0},
       {0, 0, 0},
       {"--min-out", "0", "--slippage", "2.5"},
       700'000,
       250,
       "2.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a fresh node the log would still hold the previous case's instruction, and the check
    // for exactly one landed instruction would fail.
    node_.admin("reset");
    SetUp();
    // Mints are laid out on a copy, so one case's chain does not leak into the next. Balances and
    // vaults stay as in `fields`, which is why the quote and the vault accounts below can read
    // from there.
    std::vector<PoolFields> laid = fields;
    chain_mints(laid, c.pools, c.dirs);
    for (size_t i = 0; i < laid.size(); ++i) preload(hop_pool(i), laid[i]);
    uint64_t expected = c.amount;
    std::string pools_text, dirs_text, dirs_hex;
    std::vector<LoggedAccount> accounts;
    for (size_t h = 0; h < c.pools.size(); ++h) {
      // Each hop's output becomes the next hop's input; after the loop `expected` is what the last
      // pool pays out.
      expected = hop(c.pools[h], c.dirs[h], expected);
      pools_text += (h ? "," : "") + b58(hop_pool(c.pools[h]));
      // The directions are joined with a comma and a space but the pools with a bare comma, so the
      // command has to accept the space as well.
      dirs_text += std::string(h ? ", " : "") + (c.dirs[h] == 0 ? "0to1" : "1to0");
      dirs_hex += le_hex(c.dirs[h], 1);
      const PoolFields& f = fields[c.pools[h]];
      accounts.push_back({b58(hop_pool(c.pools[h])), "w"});
      accounts.push_back({b58(f.vault0), "w"});
      accounts.push_back({b58(f.vault1), "w"});
    }
    // Slippage is taken once, from the final output, and not at each hop.
    const uint64_t min_out = swap_min_out(expected, c.slippage_bps);
    // Keeps the case meaningful: with a minimum of 0, a command that derived nothing would pass
    // too.
    ASSERT_GT(min_out, 0u);
    const PoolFields& first = laid[c.pools.front()];
    const PoolFields& last = laid[c.pools.back()];
    // The user's accounts are those of the route's two ends only, the mint going into the first
    // hop and the one coming out of the last. In the first case these are 0x70 and 0x72; the mint
    // in between, 0x71, does not appear.
    accounts.push_back({b58(ata(c.dirs.front() == 0 ? first.mint0 : first.mint1)), "w"});
    accounts.push_back({b58(ata(c.dirs.back() == 0 ? last.mint1 : last.mint0)), "w"});
    accounts.push_back({b58(user_.pubkey), "sw"});
    accounts.push_back({b58(kTokenProgramId), "-"});

    std::vector<std::string> words = {
        "execute",      "--pools", pools_text, "--amount", std::to_string(c.amount),
        "--directions", dirs_text};
    words.insert(words.end(), c.extra.begin(), c.extra.end());
    CapturedStderr err;
    ASSERT_TRUE(run(run_route_command, words).has_value()) << err.text;
    EXPECT_NE(err.text.find("Input:    " + std::to_string(c.amount) + "\nExpected: " +
                            std::to_string(expected) + "\nMin out:  " + std::to_string(min_out) +
                            " (slippage: " + c.slippage_shown + "%)\n"),
              std::string::npos)
        << err.text;
    const auto sent = landed_instructions(node_.log(), true);
    ASSERT_EQ(sent.size(), 1u);
    // Four 8-byte fields are followed by a one-byte hop count and one byte per direction, so a
    // two-hop route takes 35 bytes and a three-hop route 36.
    EXPECT_EQ(sent[0].data, "706f6869746c756d" + le_hex(c.amount) + le_hex(min_out) +
                                le_hex(static_cast<uint64_t>(kDeadline)) +
                                le_hex(c.pools.size(), 1) + dirs_hex);
    EXPECT_EQ(sent[0].accounts, accounts);
  }
}

// The minimum of 7 must be sent as given, while the report still shows the default slippage of
// 0.5% beside it.
TEST_F(FlashRouteCommand, AnExplicitMinimumWinsOverTheQuote) {
  for (size_t i = 0; i < 2; ++i) preload(hop_pool(i), hop_fields(i));
  CapturedStderr err;
  ASSERT_TRUE(
      run(run_route_command, {"execute", "--pools", b58(hop_pool(0)) + "," + b58(hop_pool(1)),
                              "--directions", "0to1,0to1", "--amount", "1000", "--min-out", "7"})
          .has_value())
      << err.text;
  EXPECT_NE(err.text.find("\nMin out:  7 (slippage: 0.5%)\n"), std::string::npos) << err.text;
  const auto sent = landed_instructions(node_.log(), true);
  ASSERT_EQ(sent.size(), 1u);
  // Two hex digits make a byte: offset 32 skips the eight leading bytes and the 8-byte amount, and
  // the next 16 digits are the minimum output.
  EXPECT_EQ(sent[0].data.substr(32, 16), le_hex(7));
}

}  // namespace
}  // namespace vmr::testing
