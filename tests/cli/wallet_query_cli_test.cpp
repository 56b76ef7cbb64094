// The read-only `vmr wallet` subcommands against the local node, over token accounts the runtime
// made itself (mints, associated accounts, mints-to and transfers sent through the node): show,
// balances, lp-positions, portfolio of one address or of every store wallet, derive-ata, staking
// and activity, with their exact lines, totals and refusals.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "cli/wallet_chain_fixture.hpp"
#include "core/box_table.hpp"
#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/keypair_files.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// The JSON is joined by hand with no escaping, which holds because base58 and base64 text contains
// no quote or backslash. The result is an array of one account, and each account gets the same
// 10,000,000 lamports whatever the size of its data.
std::string preload_json(const Pubkey& address, const Pubkey& owner,
                         const std::vector<uint8_t>& data) {
  return R"([{"address":")" + b58(address) + R"(","owner":")" + b58(owner) +
         R"(","lamports":10000000,"data":")" + base64_encode(data) + R"(","executable":false}])";
}

// The search resumes one character after each hit, not after the whole match, so overlapping
// matches count too: "aa" is found twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Each test puts state on the node first, through `chain_` (transactions) or `preload` (raw
// account bytes), then runs the real program through `vmr` or `wallet` and checks its exit code
// and standard error. Tests that need a wallet store fill it with `import_wallet`, and the store
// lives under this test's own `home_`.
class WalletQueryCli : public ::testing::Test {
 protected:
  // The node is one instance shared by the tests, so it is reset before `ChainTokens` is built on
  // it. Tests reuse the same seeds for mints and wallets and expect exact balances, which
  // leftovers from an earlier test would upset.
  void SetUp() override {
    node_.reset();
    chain_ = std::make_unique<ChainTokens>(node_);
    home_ = make_temp_dir();
  }

  // `--rpc-url` goes before the caller's words, so those may begin with another global option, as
  // the staking test does with `--program-id`. HOME is set last and replaces one given in `env`,
  // which keeps every run through here inside the test's folder.
  VmrRun vmr(const std::vector<std::string>& words, std::map<std::string, std::string> env = {}) {
    std::vector<std::string> args = {"--rpc-url", node_.url()};
    args.insert(args.end(), words.begin(), words.end());
    env["HOME"] = home_;
    return run_vmr(args, env);
  }
  VmrRun wallet(std::vector<std::string> words, std::map<std::string, std::string> env = {}) {
    words.insert(words.begin(), "wallet");
    return vmr(words, env);
  }
  // Writes the account straight into the node without a transaction. Pools and staking positions
  // are made this way, so their fields can hold figures that no earlier transaction has to account
  // for.
  void preload(const Pubkey& address, const Pubkey& owner, const std::vector<uint8_t>& data) {
    node_.admin("accounts", preload_json(address, owner, data));
  }
  // Imports the key pair of seed `fill` into the store under `label`.
  void import_wallet(uint8_t fill, const std::string& label) {
    // The same `fill` given to `ChainTokens::signer` yields the same address, which is how
    // importing 0x31 makes `owner` a store wallet. The store is sealed with "pw", so later
    // commands on it must give that password. A failed ASSERT here leaves only this helper, not
    // the calling test.
    const KeypairFile file = write_keypair_file(home_, fill);
    VmrRun r = wallet({"import-file", file.path, label}, {{"VELMOR_WALLET_PASSWORD", "pw"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // The owner's holdings: 2.5 SOL; 1.5 of token A (6 decimals) minted to it; 2.25 of token B (9
  // decimals) sent to it by another wallet; an empty account of token C; LP tokens of two pools
  // (a quarter of the first one's supply, and 400 raw units of a pool without supply); a third
  // pool whose LP token it does not hold.
  void build_holdings() {
    // Tests expect the owner to have exactly 2.5 SOL after this, so no step here may be charged to
    // the owner. The one transfer is signed by `other`, which gets SOL of its own for that reason.
    ChainTokens& c = *chain_;
    c.airdrop(owner.pubkey, 2'500'000'000);
    c.airdrop(other.pubkey, 1'000'000'000);
    mint_a = c.create_mint(0x41, 6);
    mint_b = c.create_mint(0x42, 9);
    mint_c = c.create_mint(0x45, 6);
    lp1 = c.create_mint(0x43, 9);
    lp2 = c.create_mint(0x44, 9);
    lp3 = c.create_mint(0x46, 9);
    c.mint_to(owner.pubkey, mint_a, 1'500'000);
    c.mint_to(other.pubkey, mint_b, 5'000'000'000);
    // Token B reaches the owner by transfer and not by minting, so the owner's account for it is
    // one that another wallet's transaction brought about. `other` keeps the remaining 2.75.
    c.transfer_tokens(other, owner.pubkey, mint_b, 2'250'000'000);
    c.open_account(owner.pubkey, mint_c);
    c.mint_to(owner.pubkey, lp1, 1'000'000'000);
    c.mint_to(owner.pubkey, lp2, 400);

    // The pool record states an LP supply of 4,000,000,000, while only 1,000,000,000 units of
    // `lp1` were ever minted. The expected share of 25% therefore holds only if the supply is
    // taken from the pool; the mint's own supply would give 100%.
    PoolFields p1;
    p1.mint0 = mint_a;
    p1.mint1 = mint_b;
    p1.lp_mint = lp1;
    p1.balance0 = 1'000'000;
    p1.balance1 = 3'000'000;
    p1.lp_supply = 4'000'000'000;
    preload(pool1, default_program_id(), pool_account(p1).bytes());
    // Same mints and balances as the first pool, so the zero supply alone must bring the share and
    // amounts to 0. It is the case where a plain division by the supply would fail.
    PoolFields p2 = p1;
    p2.lp_mint = lp2;
    p2.lp_supply = 0;
    preload(pool2, default_program_id(), pool_account(p2).bytes());
    // Keeps the first pool's mints, balances and supply and changes only the LP mint. The owner
    // holds both of its tokens but no LP token, so a search that matched pools by token would
    // wrongly list it.
    PoolFields p3 = p1;
    p3.lp_mint = lp3;
    preload(pool3, default_program_id(), pool_account(p3).bytes());
  }

  LocalNode& node_ = LocalNode::instance();
  std::unique_ptr<ChainTokens> chain_;
  std::string home_;
  // Fixed seeds give the same addresses on each run. 0x31 is also the seed the tests import into
  // the store when they need `owner` to be the active wallet.
  const Signer owner = ChainTokens::signer(0x31);
  const Signer other = ChainTokens::signer(0x32);
  // These are assigned in `build_holdings`, so a test that does not call it must set the ones it
  // uses, as the activity test does with `mint_a`.
  Pubkey mint_a, mint_b, mint_c, lp1, lp2, lp3;
  const Pubkey pool1 = fixture_key(0xB1), pool2 = fixture_key(0xB2), pool3 = fixture_key(0xB3);
};

TEST_F(WalletQueryCli, ShowGivesTheSolBalance) {
  // The nine decimal places end in nonzero digits, so rounding or a trip through too small a
  // floating type would show in the printed amount.
  chain_->airdrop(owner.pubkey, 1'234'567'891);
  VmrRun r = wallet({"show", b58(owner.pubkey)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "=== WALLET INFO ===\nAddress: " + b58(owner.pubkey) +
                       "\nSOL Balance: 1.234567891 SOL\n");
}

// The heading is compared as a block, but the rows are looked up one by one, so the order in which
// the node returns the accounts does not matter.
TEST_F(WalletQueryCli, BalancesListEveryTokenAccountEmptyOnesIncluded) {
  build_holdings();
  VmrRun r = wallet({"balances", b58(owner.pubkey)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // "Token Mint" is 10 characters and 36 spaces follow, which puts the bar after 46 columns, above
  // the plus sign that follows 46 dashes.
  const std::string head = "Fetching balances for " + b58(owner.pubkey) +
                           "...\n\n=== BALANCES ===\nSOL: 2.500000000\n\n" + "Token Mint" +
                           std::string(36, ' ') + "| Balance\n" + std::string(46, '-') + "+" +
                           std::string(18, '-') + "\n";
  EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
  // Amounts print with six places whatever the mint's decimals. The 400 raw units of `lp2` are
  // 0.0000004 at nine decimals, so they show as 0.000000, just like the empty account of token C.
  for (const auto& [mint, amount] :
       std::vector<std::pair<Pubkey, std::string>>{{mint_a, "1.500000"},
                                                   {mint_b, "2.250000"},
                                                   {mint_c, "0.000000"},
                                                   {lp1, "1.000000"},
                                                   {lp2, "0.000000"}}) {
    EXPECT_EQ(count_of(r.err, "\n" + b58(mint) + " | " + amount + "\n"), 1u) << b58(mint);
  }
  // Five separators after the heading mean there is no sixth row. The heading is cut off first
  // because its own column bar would match as well.
  EXPECT_EQ(count_of(r.err.substr(head.size()), " | "), 5u);
  EXPECT_TRUE(r.err.ends_with("\nTotal token accounts: 5\n")) << r.err;

  VmrRun none = wallet({"balances", b58(fixture_key(0xEE))});
  ASSERT_EQ(none.exit_code, 0) << none.err;
  EXPECT_TRUE(none.err.ends_with("SOL: 0.000000000\n\nNo token accounts found\n")) << none.err;
}

// The owner's quarter of the first pool is 1,000,000,000 / 4,000,000,000. Applied to balances of
// 1,000,000 and 3,000,000 it gives 250,000 and 750,000, and the last column is their sum,
// 1,000,000.
TEST_F(WalletQueryCli, LpPositionsAreValuedAtThePoolBalances) {
  build_holdings();
  VmrRun r = wallet({"lp-positions", b58(owner.pubkey)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Builds the expected table row with the program's own cell formatter, so padding follows the
  // same rules as the output. `widths[0]` is for the pool address and cell i uses `widths[i + 1]`,
  // so at most five cells may be passed.
  auto row = [](const Pubkey& pool, std::vector<std::string> cells) {
    const unsigned widths[] = {44, 14, 8, 14, 14, 14};
    std::string line = "│ " + box_format_cell(b58(pool), widths[0], kAlignLeft) + " │";
    for (size_t i = 0; i < cells.size(); ++i) {
      line += " " + box_format_cell(cells[i], widths[i + 1], kAlignRight) + " │";
    }
    return line + "\n";
  };
  EXPECT_EQ(r.err.find("Fetching LP positions for " + b58(owner.pubkey) +
                       "...\n\n=== LP POSITIONS ===\n\n┌"),
            0u)
      << r.err;
  EXPECT_NE(r.err.find(row(pool1, {"1.0000", "25.00%", "250000", "750000", "1000000"})),
            std::string::npos)
      << r.err;
  // Without LP supply the share and the amounts are 0.
  EXPECT_NE(r.err.find(row(pool2, {"0.0000", "0.00%", "0", "0", "0"})), std::string::npos);
  // The third pool has a supply and balances, but the owner has no account for its LP token, so
  // its address must not appear anywhere.
  EXPECT_EQ(r.err.find(b58(pool3)), std::string::npos);
  EXPECT_TRUE(r.err.ends_with("┘\n\nTotal LP positions: 2\n")) << r.err;

  // `other` still holds token B, a token of all three pools, yet has no LP token. Holding a pool's
  // token must not count as a position, and an empty result is still a success.
  VmrRun none = wallet({"lp-positions", b58(other.pubkey)});
  ASSERT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(none.err,
            "Fetching LP positions for " + b58(other.pubkey) + "...\n\nNo LP positions found\n");
}

TEST_F(WalletQueryCli, PortfolioOfOneAddressSumsItsPositions) {
  build_holdings();
  // The portfolio prints only the first eight characters of a mint, so the checks compare against
  // the same prefix.
  const std::string a = b58(mint_a).substr(0, 8), b = b58(mint_b).substr(0, 8);
  VmrRun r = wallet({"portfolio", b58(owner.pubkey)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Fetching portfolio for " + b58(owner.pubkey) +
                       "...\n\n=== PORTFOLIO SUMMARY ===\n\nNative SOL:     2.500000000 SOL\n"
                       "Token Accounts: 5\n"),
            0u)
      << r.err;
  // Held tokens only (the empty account of C is counted above but not listed).
  EXPECT_NE(r.err.find("\n  " + a + ": 1.500000\n"), std::string::npos);
  EXPECT_NE(r.err.find("\n  " + b + ": 2.250000\n"), std::string::npos);
  // Listing depends on the raw amount and not on the printed one: 400 units round to 0.000000 and
  // are still shown, while the account holding 0 units is left out.
  EXPECT_NE(r.err.find("\n  " + b58(lp2).substr(0, 8) + ": 0.000000\n"), std::string::npos);
  EXPECT_EQ(r.err.find(b58(mint_c).substr(0, 8)), std::string::npos);
  // Two positions are counted, but the second is worth 0, so the totals equal the first pool's
  // share alone and that pool is also the largest position.
  EXPECT_NE(r.err.find("LP Positions:   2\n\nLP Portfolio Value:\n"
                       "  Total Value:      1000000 lamports\n"
                       "  Token0 Total:     250000 lamports\n"
                       "  Token1 Total:     750000 lamports\n\n"
                       "  Largest Position: " +
                       b58(pool1) +
                       "\n    Share:          25.00%\n"
                       "    Value:          1000000 lamports\n\nNetwork: "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("vmr wallet distribute <amount>"), std::string::npos);

  // Without an address: the store's active wallet.
  import_wallet(0x31, "main");
  // With no address given, the command must open the store to find the active wallet, hence the
  // password. Only the first line is checked, since it proves which address was chosen.
  VmrRun active = wallet({"portfolio", "--password", "pw"});
  ASSERT_EQ(active.exit_code, 0) << active.err;
  EXPECT_EQ(active.err.find("Fetching portfolio for " + b58(owner.pubkey) + "...\n"), 0u)
      << active.err;
}

// The wallets overlap in token A only: 1.5 and 0.5 must merge into one total of 2.0, while token B
// stays at 2.25. SOL adds up to 2.5 + 1.0 = 3.5.
TEST_F(WalletQueryCli, PortfolioOfEveryStoreWalletAddsUpTheirHoldings) {
  build_holdings();
  const Signer second = ChainTokens::signer(0x33);
  chain_->airdrop(second.pubkey, 1'000'000'000);
  chain_->mint_to(second.pubkey, mint_a, 500'000);
  import_wallet(0x31, "main");
  import_wallet(0x33, "second");
  const std::string a = b58(mint_a).substr(0, 8), b = b58(mint_b).substr(0, 8);

  VmrRun r = wallet({"portfolio", "--all"}, {{"VELMOR_WALLET_PASSWORD", "pw"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The star marks the active wallet, which is the first one imported. Wallet lines show four
  // decimals, the totals more.
  EXPECT_EQ(r.err.find("=== AGGREGATED PORTFOLIO (2 wallets) ===\n\n* main (" +
                       b58(owner.pubkey).substr(0, 16) + "...): 2.5000 SOL | "),
            0u)
      << r.err;
  // The order of the tokens on a wallet's line is left open, so each is searched for separately.
  // The leading bar keeps the totals from matching, as those lines begin with the mint.
  for (const std::string& held :
       {" | 1.5000 " + a, " | 2.2500 " + b, " | 1.0000 " + b58(lp1).substr(0, 8),
        " | 0.0000 " + b58(lp2).substr(0, 8)}) {
    EXPECT_EQ(count_of(r.err, held), 1u) << held;
  }
  // The second wallet's line is matched up to the totals heading, which shows that it lists one
  // token and that no third wallet follows.
  EXPECT_NE(r.err.find("\n  second (" + b58(second.pubkey).substr(0, 16) +
                       "...): 1.0000 SOL | 0.5000 " + a +
                       "\n\n--- TOTALS ---\n"
                       "SOL:  3.500000000 (3500000000 lamports)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\n" + a + ": 2.000000\n"), std::string::npos);
  EXPECT_NE(r.err.find("\n" + b + ": 2.250000\n"), std::string::npos);
  EXPECT_NE(r.err.find("vmr wallet distribute <amount>"), std::string::npos);

  // A wrong password is refused, not read as an empty store.
  VmrRun wrong = wallet({"portfolio", "--all", "--password", "nope"});
  EXPECT_EQ(wrong.exit_code, 1);
  // The exit code alone would not tell the two apart for a reader, so the message of an empty
  // store must be absent too.
  EXPECT_EQ(wrong.err.find("No wallets in store."), std::string::npos);
}

// All 25 mints must appear on the wallet's own line, while the totals stop at 20, so the limit
// applies to the summary and not to the reading of accounts.
TEST_F(WalletQueryCli, PortfolioTotalsKeepTwentyMints) {
  const Signer many = ChainTokens::signer(0x34);
  chain_->airdrop(many.pubkey, 1'000'000'000);
  const std::vector<Pubkey> mints = chain_->create_mints(0x80, 25, 6);
  std::vector<uint64_t> amounts;
  // Amounts run from 1 to 25 whole tokens at six decimals. None is zero, so no mint can be missing
  // merely because its account is empty.
  for (uint64_t i = 0; i < 25; ++i) amounts.push_back(1'000'000 * (i + 1));
  chain_->mint_many(many.pubkey, mints, amounts);
  import_wallet(0x34, "many");
  VmrRun r = wallet({"portfolio", "--all", "--password", "pw"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const size_t totals = r.err.find("--- TOTALS ---\n");
  ASSERT_NE(totals, std::string::npos);
  const std::string wallet_line = r.err.substr(0, totals);
  // The output is cut at the totals heading and again before the network line, so each mint is
  // counted separately in the two parts.
  const std::string totals_part = r.err.substr(totals, r.err.find("\nNetwork: ") - totals);
  size_t in_line = 0, in_totals = 0;
  // The totals search needs a line break before the prefix and a colon after it, the wallet line
  // only a space before it. The mint's amount is not checked, just its presence.
  for (const Pubkey& m : mints) {
    in_line += count_of(wallet_line, " " + b58(m).substr(0, 8));
    in_totals += count_of(totals_part, "\n" + b58(m).substr(0, 8) + ": ");
  }
  EXPECT_EQ(in_line, 25u);
  EXPECT_EQ(in_totals, 20u) << totals_part;
}

// The address is computed from the wallet and mint alone. The expected results are written out as
// literals, so a change in the derivation cannot change both sides of the comparison.
TEST_F(WalletQueryCli, DeriveAtaNeedsNoNode) {
  const std::string owner_text = "4Ss5JMkXAD9Z7cktFEdrqeMuT6jGMF1pVozTyPHZ6zT4";
  struct Case {
    std::string mint, ata;
  };
  const std::vector<Case> cases = {
      {b58(fixture_key(0x11)), "5ycA1J5vrRZn4FyL9xtgvyF9iBxWKWjkxUrtBE35Sjts"},
      {"So11111111111111111111111111111111111111112",
       "ApN9JfDaKawSm3qX4U8vFmQmWoRKw8UQu9vkrXsQAEyB"},
      {"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v",
       "8kC66fVwFvWFKBySzxymGHFPUMLN6SgxRtvzaieF9Kks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mint);
    // Calls `run_vmr` directly because the fixture's `wallet` would add the URL of the running
    // node. Port 1 on this machine is not expected to answer, so any request the command made
    // would fail the run.
    VmrRun r =
        run_vmr({"--rpc-url", "http://127.0.0.1:1", "wallet", "derive-ata", owner_text, c.mint});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "=== ASSOCIATED TOKEN ACCOUNT ===\nWallet: " + owner_text +
                         "\nMint:   " + c.mint + "\nATA:    " + c.ata + "\n");
  }
}

// Four positions are planted and each wrong one differs in a single respect, its owner or its
// program, so a missing filter on either raises the count above two.
TEST_F(WalletQueryCli, StakingReadsPositionsUnderTheBuiltInProgram) {
  const Pubkey farm1 = fixture_key(0xC1), farm2 = fixture_key(0xC2);
  // The third value is the staked amount in raw LP units and the last is the end of the lock.
  // 1,500,000,000 prints as 1.500000000, and a lock end of 0 prints as unlocked.
  preload(fixture_key(0xD1), default_program_id(),
          user_farm_account({farm1, owner.pubkey, 1'500'000'000, 0, 0}).bytes());
  preload(fixture_key(0xD2), default_program_id(),
          user_farm_account({farm2, owner.pubkey, 42, 0, 1'800'000'000}).bytes());
  // Another owner's position, and the owner's position under another program, are not shown.
  preload(fixture_key(0xD3), default_program_id(),
          user_farm_account({farm1, other.pubkey, 7, 0, 0}).bytes());
  preload(fixture_key(0xD4), fixture_key(0xEF),
          user_farm_account({farm1, owner.pubkey, 9, 0, 0}).bytes());

  // --program-id names another program: the positions are still those of the built-in one.
  VmrRun r = vmr({"--program-id", b58(fixture_key(0xEF)), "wallet", "staking", b58(owner.pubkey)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("=== STAKING POSITIONS ===\nWallet: " + b58(owner.pubkey) + "\n\n"), 0u)
      << r.err;
  EXPECT_NE(
      r.err.find("  Farm: " + b58(farm1) + "\n  Staked LP: 1.500000000\n  Lock: unlocked\n\n"),
      std::string::npos)
      << r.err;
  // 42 raw units print as 0.000000042: nine places, with nothing rounded away. The lock end is
  // shown as the raw timestamp, not as a date.
  EXPECT_NE(r.err.find("  Farm: " + b58(farm2) +
                       "\n  Staked LP: 0.000000042\n  Lock: until timestamp 1800000000\n\n"),
            std::string::npos);
  EXPECT_EQ(count_of(r.err, "  Farm: "), 2u);
  EXPECT_NE(r.err.find("Total: 2 position(s)\n"), std::string::npos);
  EXPECT_NE(r.err.find("vmr wallet claim <farm-address>"), std::string::npos);

  VmrRun none = wallet({"staking", b58(fixture_key(0xEE))});
  ASSERT_EQ(none.exit_code, 0) << none.err;
  EXPECT_NE(none.err.find("\n\n  No staking positions found\n"), std::string::npos) << none.err;
}

// The owner takes part in three transactions in three ways: receiving an airdrop, paying, and
// receiving tokens. The mint's creation and the mint to `other` do not involve the owner, so they
// must not be listed.
TEST_F(WalletQueryCli, ActivityListsSignaturesNewestFirst) {
  ChainTokens& c = *chain_;
  const std::string first =
      nlohmann::json::parse(c.airdrop(owner.pubkey, 2'000'000'000))["signature"];
  const std::string second = c.pay(owner, other.pubkey, 1'000'000);
  mint_a = c.create_mint(0x41, 6);
  c.mint_to(other.pubkey, mint_a, 100);
  const std::string third = c.transfer_tokens(other, owner.pubkey, mint_a, 60);
  import_wallet(0x31, "main");

  VmrRun r = wallet({"activity"}, {{"VELMOR_WALLET_PASSWORD", "pw"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("=== RECENT TRANSACTIONS ===\nWallet: " + b58(owner.pubkey) + "\n\n"), 0u);
  // Captures the 30 characters shown of each signature, then the slot and the outcome. Text that
  // does not fit the form is skipped by the iterator, so the count of three below also catches a
  // malformed line.
  const std::regex line(R"(  (\S{30})\.\.\. slot:(\d+) \[(OK|FAIL)\]\n)");
  std::vector<std::string> shown, outcomes;
  std::vector<uint64_t> slots;
  for (std::sregex_iterator it(r.err.begin(), r.err.end(), line), end; it != end; ++it) {
    shown.push_back((*it)[1]);
    slots.push_back(std::stoull((*it)[2]));
    outcomes.push_back((*it)[3]);
  }
  ASSERT_EQ(shown.size(), 3u) << r.err;
  EXPECT_EQ(outcomes, (std::vector<std::string>{"OK", "OK", "OK"}));
  EXPECT_EQ(shown[0], third.substr(0, 30));
  EXPECT_EQ(shown[1], second.substr(0, 30));
  EXPECT_EQ(shown[2], first.substr(0, 30));
  // The comparison is strict, so the order is checked by slot as well as by signature, and the
  // three transactions must fall in different slots.
  EXPECT_GT(slots[0], slots[1]);
  EXPECT_GT(slots[1], slots[2]);
  EXPECT_NE(r.err.find("vmr wallet staking"), std::string::npos);

  // A failed transaction is marked, and a node's text cannot reach the terminal as control bytes
  // nor begin a line of its own.
  node_.admin("faults",
              R"({"method":"getSignaturesForAddress","result":[{"signature":")"
              R"(5xFa\u001b[2Jil\n  OK1234567890123456789012345","slot":9,"err":{"x":1}}]})");
  VmrRun failed = wallet({"activity", b58(owner.pubkey)});
  ASSERT_EQ(failed.exit_code, 0) << failed.err;
  // The escape character and the line break each become one question mark, and the cut to 30
  // characters is made with them counted: "5xFa?[2Jil?" is 11, two spaces make 13, and
  // "OK123456789012345" fills the other 17.
  EXPECT_NE(failed.err.find("\n\n  5xFa?[2Jil?  OK123456789012345... slot:9 [FAIL]\n"),
            std::string::npos)
      << failed.err;

  // This run expects the node's own empty answer, so the planted reply must have been used up by
  // the run before it.
  VmrRun quiet = wallet({"activity", b58(fixture_key(0xEE))});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "=== RECENT TRANSACTIONS ===\nWallet: " + b58(fixture_key(0xEE)) +
                           "\n\n  No recent transactions\n");
}

// No wallet is imported and no account is made, so "No active wallet" comes from a store that does
// not exist yet.
TEST_F(WalletQueryCli, RefusalsAndUsageErrors) {
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string err;
  };
  // The whole error text is compared, so a refusal may not be followed by a usage page or a second
  // message. With `derive-ata x` the missing mint is reported before the bad address is looked at,
  // and `portfolio --all` on an empty store succeeds while plain `portfolio` fails.
  const std::vector<Case> cases = {
      {{"show"},
       1,
       "Error: wallet address required\nUsage: vmr wallet show <address>\nerror: "
       "MissingArgument\n"},
      {{"show", "0OIl"}, 1, "Error: Invalid wallet address\nerror: InvalidAddress\n"},
      {{"balances"}, 1, "Error: wallet address required\nerror: InvalidArgument\n"},
      {{"balances", "x"}, 1, "Error: Invalid wallet address\nerror: InvalidAddress\n"},
      {{"lp-positions"}, 1, "Error: wallet address required\nerror: InvalidArgument\n"},
      {{"portfolio", "x"}, 1, "Error: Invalid wallet address\nerror: InvalidAddress\n"},
      {{"portfolio"}, 1, "Error: No active wallet\nerror: NoWallets\n"},
      {{"portfolio", "--all"}, 0, "No wallets in store.\n"},
      {{"derive-ata", "x"},
       1,
       "Error: wallet and mint addresses required\nUsage: vmr wallet derive-ata <wallet> "
       "<mint>\nerror: MissingArgument\n"},
      {{"derive-ata", "x", b58(fixture_key(1))},
       1,
       "Error: Invalid wallet address\nerror: InvalidAddress\n"},
      {{"derive-ata", b58(fixture_key(1)), "x"},
       1,
       "Error: Invalid mint address\nerror: InvalidAddress\n"},
      {{"staking", "x"}, 1, "Error: Invalid address\nerror: InvalidAddress\n"},
      {{"staking"}, 1, "Error: No active wallet\nerror: NoWallets\n"},
      {{"activity", "x"}, 1, "Error: Invalid address\nerror: InvalidAddress\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    VmrRun r = wallet(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
  }
}

// A read that fails is reported and ends the command as a network failure; no balance is shown
// as 0 and no listing as empty.
TEST_F(WalletQueryCli, FailedReadsAreNetworkFailures) {
  build_holdings();
  // The defaults describe the common case, a JSON-RPC error that ends with exit code 2 and
  // `RpcError`. A row names the last three fields only where it differs.
  struct Case {
    std::vector<std::string> words;
    std::string method;
    std::string printed;
    int exit_code = 2;
    std::string error = "RpcError";
    std::string reply = R"("rpcError":{"code":-32000,"message":"down"})";
  };
  const std::string o = b58(owner.pubkey);
  // An HTTP 503 instead of a JSON-RPC error, so the same read is reported as `ServerError` and not
  // as `NoResult`.
  const std::string unreachable = R"("count":5,"status":503,"body":"busy")";
  // A portfolio carries on after a failed part: the row for `getProgramAccounts` expects the
  // network line right after the error mark. The exit code must still be 2, so a script cannot
  // take the partial result for a full one.
  const std::vector<Case> cases = {
      {{"show", o}, "getBalance", "Error fetching balance: error.NoResult\n"},
      {{"balances", o}, "getBalance", "Error fetching SOL balance: error.NoResult\n"},
      {{"balances", o},
       "getTokenAccountsByOwner",
       "Error fetching token accounts: error.NoResult\n"},
      // The node's refusal fails the search; a node that cannot answer is a network failure.
      {{"lp-positions", o},
       "getProgramAccounts",
       "Error discovering LP positions: error.NoResult\n",
       1,
       "CommandFailed"},
      {{"lp-positions", o},
       "getAccountInfo",
       "Error discovering LP positions: error.NoResult\n",
       1,
       "CommandFailed"},
      {{"lp-positions", o},
       "getAccountInfo",
       "Error discovering LP positions: error.ServerError\n",
       2,
       "ServerError",
       unreachable},
      {{"portfolio", o}, "getTokenAccountsByOwner", "Token Accounts: (error fetching)\n"},
      {{"portfolio", o}, "getProgramAccounts", "LP Positions:   (error fetching)\n\nNetwork: "},
      {{"portfolio", o}, "getBalance", "Native SOL:     (error fetching)\n"},
      {{"staking", o}, "getProgramAccounts", "Error fetching staking positions: error.NoResult\n"},
      {{"activity", o}, "getSignaturesForAddress", "Error fetching activity: error.NoResult\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " / " + c.method + " / " + c.error);
    // Only the named method is made to fail, and the other reads get real answers from the
    // holdings built once above. The case's reply is a fragment of JSON members, which is why it
    // is placed just before the closing brace.
    node_.admin("faults", R"({"method":")" + c.method + R"(","count":1,)" + c.reply + "}");
    VmrRun r = wallet(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // The message is searched for anywhere, because headings or parts that were read successfully
    // may come before it. The error name must be the very last line.
    EXPECT_NE(r.err.find(c.printed), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("error: " + c.error + "\n")) << r.err;
    // The hints that follow a successful run must not appear after a failed one.
    EXPECT_EQ(r.err.find("Next steps"), std::string::npos);
  }
}

}  // namespace
}  // namespace vmr::testing
