// `vmr balance` against the local node, over token accounts the runtime made itself: the SOL
// line, the held SPL Token accounts only, the --mint filter, the next steps, and its refusals.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/wallet_chain_fixture.hpp"
#include "support/account_fixtures.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// Plants accounts on a shared local node, runs `vmr balance` as a process and compares what it
// writes to standard error. `SetUp` resets the node and then builds the chain helper, through
// which the tests airdrop, mint, transfer and open accounts. Accounts that the helper does not
// make are planted through the node's admin call. Expected output is put together from
// `table_head`, rows and `next_steps`, so a change of wording in the command is matched in one
// place here. Refusals exit with 1 and failed reads with 2.
constexpr std::string_view kBalanceUsage = R"(USAGE:
    vmr balance <wallet> [options]

ARGUMENTS:
    <wallet>               Wallet address to check

OPTIONS:
    --mint <address>       Filter by specific token mint

EXAMPLES:
    vmr balance 11111111111111111111111111111111
)";

constexpr std::string_view kKnownUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

// The first column is 46 wide: "Token Mint" is 10 characters and 36 spaces follow, so the bar
// stands right above the plus sign of the rule.
std::string table_head() {
  return "Token Mint" + std::string(36, ' ') + "| Balance\n" + std::string(46, '-') + "+" +
         std::string(18, '-') + "\n";
}

// The text opens and closes with a blank line and fills the wallet into two of the three commands,
// so it has to be built for each owner.
std::string next_steps(const std::string& wallet) {
  const std::string prefix = "  $ ";
  return "\nNext steps:\n" + prefix + "vmr pool list\n" + prefix + "vmr farm positions " + wallet +
         "\n" + prefix + "vmr wallet portfolio " + wallet + "\n\n";
}

class BalanceCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The node outlives a single test, so what an earlier one left is cleared first. Resetting
    // after the helper is built would also wipe anything the helper had put on the node.
    node_.reset();
    chain_ = std::make_unique<ChainTokens>(node_);
  }
  VmrRun balance(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"--rpc-url", node_.url(), "balance"};
    args.insert(args.end(), words.begin(), words.end());
    return run_vmr(args);
  }

  LocalNode& node_ = LocalNode::instance();
  // Held by pointer so that it can be built in `SetUp`, after the reset, and not together with the
  // fixture.
  std::unique_ptr<ChainTokens> chain_;
  const Signer owner = ChainTokens::signer(0x51);
};

TEST_F(BalanceCli, ListsTheHeldSplTokenAccounts) {
  ChainTokens& c = *chain_;
  // The odd last lamport shows that all nine decimals are printed: 3'000'000'001 becomes
  // 3.000000001. The SOL line is compared exactly, so no setup step may charge the owner.
  c.airdrop(owner.pubkey, 3'000'000'001);
  const Pubkey a = c.create_mint(0x61, 6), empty = c.create_mint(0x62, 9);
  const Signer sender = ChainTokens::signer(0x52);
  c.airdrop(sender.pubkey, 1'000'000'000);
  c.mint_to(sender.pubkey, a, 10'000'000);
  // The owner receives part of what the sender was minted, 4'250'000 of 10'000'000. At 6 decimals
  // the row must read 4.250000.
  c.transfer_tokens(sender, owner.pubkey, a, 4'250'000);
  c.open_account(owner.pubkey, empty);
  // USDC at its real address, minted by the payer: a known token still shows its mint here.
  const Pubkey usdc = pubkey_from_base58(kKnownUsdc).value();
  // The mint is written straight into the node because it needs a fixed address. Its authority is
  // the helper's payer, which lets the `mint_to` below issue tokens from it.
  node_.admin("accounts", R"([{"address":")" + std::string(kKnownUsdc) + R"(","owner":")" +
                              b58(kTokenProgramId) + R"(","lamports":1461600,"data":")" +
                              base64_encode(spl_mint_account(6).key(4, c.payer.pubkey).bytes()) +
                              R"("}])");
  c.mint_to(owner.pubkey, usdc, 12'345'678);
  // A Token-2022 account of the owner is not listed.
  node_.admin("accounts", R"([{"address":")" + b58(fixture_key(0x63)) + R"(","owner":")" +
                              b58(kToken2022ProgramId) + R"(","lamports":2039280,"data":")" +
                              base64_encode(spl_token_account(a, owner.pubkey, 77).bytes()) +
                              R"("}])");

  const std::string o = b58(owner.pubkey);
  VmrRun r = balance({o});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string head =
      "Fetching balances for " + o + "...\n\n=== BALANCES ===\nSOL: 3.000000001\n\n" + table_head();
  EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
  // The rows are what remains once the known head and ending are cut off by length; the ending
  // itself is checked further down.
  const std::string rows =
      r.err.substr(head.size(), r.err.size() - head.size() - next_steps(o).size());
  const std::string row_a = b58(a) + " | 4.250000\n";
  const std::string row_usdc = std::string(kKnownUsdc) + " | 12.345678\n";
  // The two rows may come in either order. Comparing the whole text also rules out a row for the
  // empty account or the Token-2022 one.
  EXPECT_TRUE(rows == row_a + row_usdc || rows == row_usdc + row_a) << rows;
  EXPECT_TRUE(r.err.ends_with(next_steps(o)));

  // --mint keeps that mint's account alone.
  VmrRun one = balance({o, "--mint", b58(a)});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  // With one row left there is no order to allow for, so the whole output is compared.
  EXPECT_EQ(one.err, head + row_a + next_steps(o));
}

TEST_F(BalanceCli, EmptyAndMissingTokenAccounts) {
  ChainTokens& c = *chain_;
  const std::string o = b58(owner.pubkey);
  const std::string head = "Fetching balances for " + o + "...\n\n=== BALANCES ===\nSOL: ";

  // The owner has had no airdrop and holds no token account, which gives a zero SOL line and a
  // sentence in place of the table.
  VmrRun nothing = balance({o});
  ASSERT_EQ(nothing.exit_code, 0) << nothing.err;
  EXPECT_EQ(nothing.err, head + "0.000000000\n\nNo SPL token accounts found.\n" + next_steps(o));

  // Only an empty account: the table's head without rows.
  c.open_account(owner.pubkey, c.create_mint(0x64, 6));
  // Once an account exists the sentence gives way to the table, though a zero balance still gets
  // no row.
  VmrRun empty = balance({o});
  ASSERT_EQ(empty.exit_code, 0) << empty.err;
  EXPECT_EQ(empty.err, head + "0.000000000\n\n" + table_head() + next_steps(o));
}

TEST_F(BalanceCli, UsageAndRefusals) {
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string err;
  };
  const std::string o = b58(owner.pubkey);
  // "nope" is made of base58 characters but is too short for an address, and it is echoed. "0OIl"
  // holds just the four characters that base58 leaves out, and only its length is shown.
  const std::vector<Case> cases = {
      {{}, 1, std::string(kBalanceUsage) + "error: MissingArgument\n"},
      {{"help"}, 0, std::string(kBalanceUsage)},
      {{"nope"}, 1, "Error: Invalid wallet address: nope\nerror: InvalidAddress\n"},
      {{o, "--mint"}, 1, "Error: --mint needs a mint address\nerror: MissingArgument\n"},
      {{o, "--mint", "0OIl"},
       1,
       "Error: Invalid mint address: <not an address: 4 characters>\nerror: InvalidAddress\n"},
      {{o, "--all"},
       1,
       "Unknown option: --all\n" + std::string(kBalanceUsage) + "error: InvalidArgument\n"},
  };
  for (const auto& c : cases) {
    // `back()` must not be called on an empty list, so the case without words gets a name of its
    // own.
    SCOPED_TRACE(c.words.empty() ? std::string("(none)") : c.words.back());
    VmrRun r = balance(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(BalanceCli, FailedReadsAreNetworkFailures) {
  const std::string o = b58(owner.pubkey);
  // The second case lets the SOL balance through and fails the later read, so both steps are shown
  // to end the command.
  for (const auto& [method, printed] : std::vector<std::pair<std::string, std::string>>{
           {"getBalance", "Error fetching SOL balance: error.NoResult\n"},
           {"getTokenAccountsByOwner", "Error fetching token accounts: error.NoResult\n"}}) {
    SCOPED_TRACE(method);
    // A count of 1 makes a single reply fail. One bad answer is therefore enough to end the run,
    // and the first case's fault is used up before the second begins.
    node_.admin("faults", R"({"method":")" + method +
                              R"(","count":1,"rpcError":{"code":-32000,"message":"down"}})");
    VmrRun r = balance({o});
    EXPECT_EQ(r.exit_code, 2);
    // Only the end is compared, since progress lines may already have been printed before the read
    // failed.
    EXPECT_TRUE(r.err.ends_with(printed + "error: RpcError\n")) << r.err;
  }
}

}  // namespace
}  // namespace vmr::testing
