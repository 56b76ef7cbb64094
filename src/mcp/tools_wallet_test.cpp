// The wallet tools against the local node, over token accounts the runtime made itself: their
// exact reply texts for one wallet, the default keypair's wallet, and every refusal and failed
// read.
#include "mcp/tools_wallet.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/wallet_chain_fixture.hpp"
#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/keypair_files.hpp"
#include "support/scoped_env.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_process.hpp"

namespace vmr::mcp {
namespace {

using vmr::testing::ChainTokens;
using vmr::testing::fixture_key;
using vmr::testing::LocalNode;
using vmr::testing::ScopedEnv;

// The real mint address, which the known token table lists, so replies show the symbol USDC in
// place of an address prefix.
constexpr std::string_view kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

using testing::b58;

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Runs the handlers against a node shared by the tests. SetUp clears it and builds fresh token
// helpers on it; build_holdings then fills the owner's wallet for the tests that need one, while
// others work with an empty chain. Handlers are called directly with a JSON argument object,
// without going through the tool list.
class WalletTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The node outlives a single test, so accounts left by an earlier one must go before
    // ChainTokens starts to work on it.
    node_.reset();
    chain_ = std::make_unique<ChainTokens>(node_);
    home_ = vmr::testing::make_temp_dir();
  }

  // Uses the same program id that build_holdings gives as owner of the preloaded pool; with
  // another one, the pool scan would not find it.
  McpEndpoint endpoint() const { return {"localhost", node_.url(), default_program_id()}; }
  // Returns the reply text whether or not it is marked as an error, so refusals and answers are
  // compared alike. A handler that yields no output fails the test here and gives an empty text.
  std::string call(ToolHandler handler, const nlohmann::json& args) {
    const Json arguments = args;
    auto out = handler(endpoint(), &arguments);
    EXPECT_TRUE(out.has_value());
    return out.value_or("").text;
  }
  // Writes an account straight into the node with the given owner and bytes, for state that no
  // transaction in these tests produces, such as a pool or a mint at a fixed address.
  void preload(const Pubkey& address, const Pubkey& owner, const std::vector<uint8_t>& data) {
    node_.admin("accounts", R"([{"address":")" + b58(address) + R"(","owner":")" + b58(owner) +
                                R"(","lamports":10000000,"data":")" + base64_encode(data) +
                                R"("}])");
  }
  // Makes the next call of this RPC method fail, once. The other methods still answer, so a test
  // can choose which read of a handler breaks.
  void fault(const std::string& method) {
    node_.admin("faults", R"({"method":")" + method +
                              R"(","count":1,"rpcError":{"code":-32000,"message":"down"}})");
  }

  // 2 SOL; 1.5 of token A (6 decimals) sent by another wallet; 2.25 of token B (9 decimals);
  // 12.345678 USDC (its mint preloaded at the real address, minted by the payer); an empty
  // account; LP tokens of one pool.
  void build_holdings() {
    ChainTokens& c = *chain_;
    c.airdrop(owner.pubkey, 2'000'000'000);
    // A separate wallet mints and sends token A, so the owner's account for it comes from a
    // transfer rather than from a mint. Half of the 3000000 stays with the sender.
    const Signer sender = ChainTokens::signer(0x22);
    c.airdrop(sender.pubkey, 1'000'000'000);
    mint_a = c.create_mint(0x41, 6);
    mint_b = c.create_mint(0x42, 9);
    lp = c.create_mint(0x43, 9);
    c.mint_to(sender.pubkey, mint_a, 3'000'000);
    c.transfer_tokens(sender, owner.pubkey, mint_a, 1'500'000);
    c.mint_to(owner.pubkey, mint_b, 2'250'000'000);
    // Opened but never funded: the replies must leave this mint out.
    c.open_account(owner.pubkey, c.create_mint(0x44, 6));
    // The mint must exist before mint_to can issue from it. In the SPL mint layout the authority
    // key starts at byte 4; placing the payer there lets the payer sign the minting.
    preload(pubkey_from_base58(kUsdc).value(), kTokenProgramId,
            vmr::testing::spl_mint_account(6).key(4, c.payer.pubkey).bytes());
    c.mint_to(owner.pubkey, pubkey_from_base58(kUsdc).value(), 12'345'678);
    // One whole LP token of the pool's recorded supply of 8000000000, which makes the owner's
    // share 12.5%.
    c.mint_to(owner.pubkey, lp, 1'000'000'000);
    vmr::testing::PoolFields p;
    p.mint0 = pubkey_from_base58(kUsdc).value();
    p.mint1 = mint_a;
    p.lp_mint = lp;
    // Written into the pool account independently of what the LP mint has issued; the share is
    // computed from this field.
    p.lp_supply = 8'000'000'000;
    preload(pool, default_program_id(), vmr::testing::pool_account(p).bytes());
  }

  // A reference to the single shared instance, which is why SetUp has to reset it.
  LocalNode& node_ = LocalNode::instance();
  std::unique_ptr<ChainTokens> chain_;
  std::string home_;
  const Signer owner = ChainTokens::signer(0x21);
  // Filled by build_holdings; a test that uses them has to call it first.
  Pubkey mint_a, mint_b, lp;
  const Pubkey pool = fixture_key(0xB5);
};

TEST_F(WalletTools, BalanceListsHeldTokensWithTheirRawAmounts) {
  build_holdings();
  const std::string o = b58(owner.pubkey);
  const std::string reply = call(tool_get_balance, {{"wallet", o}});
  const std::string head =
      "Wallet: " + o + "\n\nSOL: 2.000000000 (2000000000 lamports)\n\nToken Balances:\n";
  EXPECT_EQ(reply.substr(0, head.size()), head) << reply;
  // Lines are looked up one by one because the node's account order is not fixed. Unknown mints
  // show their first 12 characters, and amounts have six places even for the mints with 9
  // decimals.
  for (const std::string& line :
       {"  " + b58(mint_a).substr(0, 12) + ": 1.500000 (1500000 raw)\n",
        "  " + b58(mint_b).substr(0, 12) + ": 2.250000 (2250000000 raw)\n",
        std::string("  USDC: 12.345678 (12345678 raw)\n"),
        "  " + b58(lp).substr(0, 12) + ": 1.000000 (1000000000 raw)\n"}) {
    EXPECT_EQ(count_of(reply, line), 1u) << line;
  }
  EXPECT_EQ(count_of(reply, " raw)\n"), 4u) << reply;  // the empty account has no line
}

TEST_F(WalletTools, PortfolioCountsTokensAndLikelyLpPositions) {
  build_holdings();
  const std::string o = b58(owner.pubkey);
  const std::string reply = call(tool_get_portfolio, {{"wallet", o}});
  EXPECT_EQ(reply.find("Portfolio: " + o +
                       "\n\nSOL: 2.000000000 (2000000000 lamports)\n\nToken Balances:\n"),
            0u)
      << reply;
  // Four held tokens; B and the LP token are unknown with 9 decimals, USDC is known and A has 6.
  EXPECT_TRUE(reply.ends_with(" raw)\n\nSummary: 4 token(s), ~2 potential LP position(s)\n"))
      << reply;

  // Accounts that all hold nothing: the heading, then no tokens at all.
  const Signer empty = ChainTokens::signer(0x23);
  // Gives the wallet a token account but no SOL, so the account list is not empty while the token
  // count stays zero.
  chain_->open_account(empty.pubkey, mint_a);
  const std::string e = b58(empty.pubkey);
  EXPECT_EQ(call(tool_get_portfolio, {{"wallet", e}}),
            "Portfolio: " + e +
                "\n\nSOL: 0.000000000 (0 lamports)\n\nToken Balances:\n\nNo SPL token accounts "
                "found.\n\nSummary: 0 token(s), ~0 potential LP position(s)\n");
  // The same wallet through get_balance ends at the bare heading: that tool prints its "none
  // found" line when the account list itself is empty, as for the next key.
  EXPECT_EQ(call(tool_get_balance, {{"wallet", e}}),
            "Wallet: " + e + "\n\nSOL: 0.000000000 (0 lamports)\n\nToken Balances:\n");
  const std::string n = b58(fixture_key(0xEE));
  EXPECT_EQ(call(tool_get_balance, {{"wallet", n}}),
            "Wallet: " + n + "\n\nSOL: 0.000000000 (0 lamports)\n\nNo SPL token accounts found.\n");
}

TEST_F(WalletTools, LpPositionsMatchHeldLpTokensWithPools) {
  build_holdings();
  // A second pool of the same LP mint: the account is reported once, against one pool.
  vmr::testing::PoolFields twin;
  // Its other fields keep the fixture's defaults, so its two mints show up in the reply as fixture
  // keys 2 and 3.
  twin.lp_mint = lp;
  // A supply of 1 against 1000000000 held gives a share of 100000000000.00%, which tells this
  // pool's entry apart from the 12.50% of the first.
  twin.lp_supply = 1;
  preload(fixture_key(0xB6), default_program_id(), vmr::testing::pool_account(twin).bytes());
  const std::string o = b58(owner.pubkey);
  const std::string reply = call(tool_get_lp_positions, {{"wallet", o}});
  EXPECT_EQ(reply.find("LP Positions for " + o + "\n\n1. "), 0u) << reply;
  EXPECT_EQ(count_of(reply, " Pool\n   LP: 1.000000 (1000000000 raw) | Share: "), 1u) << reply;
  EXPECT_EQ(count_of(reply, "\n2. "), 0u);
  const std::string first =
      "1. USDC/" + b58(mint_a).substr(0, 8) +
      " Pool\n   LP: 1.000000 (1000000000 raw) | Share: 12.50%\n   Pool: " + b58(pool) + "\n\n";
  const std::string twin_first = "1. " + b58(fixture_key(2)).substr(0, 8) + "/" +
                                 b58(fixture_key(3)).substr(0, 8) +
                                 " Pool\n   LP: 1.000000 (1000000000 raw) | Share: "
                                 "100000000000.00%\n   Pool: " +
                                 b58(fixture_key(0xB6)) + "\n\n";
  const std::string body = reply.substr(("LP Positions for " + o + "\n\n").size());
  // The node may return either pool first, so both entries are accepted, but the body must be
  // exactly one of them.
  EXPECT_TRUE(body == first || body == twin_first) << reply;

  // A key that holds nothing: the pools exist, yet none is kept, and the reply says so.
  const std::string other = b58(fixture_key(0xEE));
  EXPECT_EQ(call(tool_get_lp_positions, {{"wallet", other}}),
            "LP Positions for " + other + "\n\nNo LP positions found.");
}

TEST_F(WalletTools, DeriveAtaGivesTheAssociatedAccount) {
  // A fixed wallet address with fixed expected results, so a change in the derivation shows up.
  // The first mint is never created on the node, because deriving needs no account to exist.
  const std::string owner_text = "4Ss5JMkXAD9Z7cktFEdrqeMuT6jGMF1pVozTyPHZ6zT4";
  const std::string mint = b58(fixture_key(0x11));
  EXPECT_EQ(call(tool_derive_ata, {{"wallet", owner_text}, {"mint", mint}}),
            "Associated Token Account\n\nWallet: " + owner_text + "\nMint: " + mint +
                "\nATA: 5ycA1J5vrRZn4FyL9xtgvyF9iBxWKWjkxUrtBE35Sjts");
  EXPECT_EQ(call(tool_derive_ata, {{"wallet", owner_text}, {"mint", std::string(kUsdc)}}),
            "Associated Token Account\n\nWallet: " + owner_text + "\nMint: " + std::string(kUsdc) +
                "\nATA: 8kC66fVwFvWFKBySzxymGHFPUMLN6SgxRtvzaieF9Kks");
}

TEST_F(WalletTools, RefusalsAreReplies) {
  // Without this, a keypair file in the real home directory would supply a wallet and the calls
  // with no argument would not be refused.
  ScopedEnv home("HOME", home_);  // no default keypair file here
  struct Case {
    ToolHandler handler;
    nlohmann::json args;
    std::string reply;
  };
  const std::string w = b58(fixture_key(0x33));
  // The text 0OIl consists of the four characters that base58 leaves out, and the refusal gives
  // its length instead of repeating it. A wallet given as a number counts as absent, so the lookup
  // falls through to the default keypair. For derive_ata the cases follow its order of checks:
  // wallet present, mint present, wallet valid, mint valid.
  const std::vector<Case> cases = {
      {tool_get_balance, nlohmann::json::object(),
       "No wallet address provided and no default keypair found at ~/.config/solana/id.json"},
      {tool_get_portfolio, nlohmann::json::object(),
       "No wallet address provided and no default keypair found."},
      {tool_get_lp_positions, nlohmann::json::object(),
       "No wallet address provided and no default keypair found."},
      {tool_get_balance,
       {{"wallet", "0OIl"}},
       "Invalid wallet address: <not an address: 4 characters>"},
      {tool_get_portfolio,
       {{"wallet", "0OIl"}},
       "Invalid wallet address: <not an address: 4 characters>"},
      {tool_get_lp_positions,
       {{"wallet", 5}},
       "No wallet address provided and no default keypair found."},
      {tool_derive_ata, nlohmann::json::object(), "Missing required parameter: wallet"},
      {tool_derive_ata, {{"wallet", w}}, "Missing required parameter: mint"},
      {tool_derive_ata, {{"wallet", "x0x"}, {"mint", w}}, "Invalid wallet address."},
      {tool_derive_ata, {{"wallet", w}, {"mint", "x0x"}}, "Invalid mint address."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call(c.handler, c.args), c.reply);
  }
}

TEST_F(WalletTools, TheDefaultKeypairNamesTheWallet) {
  std::filesystem::create_directories(home_ + "/.config/solana");
  // Uses the same seed byte as owner, so the address read from the file must be the owner's. The
  // helper picks its own file name, hence the rename to the one the default lookup expects.
  const auto file = vmr::testing::write_keypair_file(home_ + "/.config/solana", 0x21);
  std::filesystem::rename(file.path, home_ + "/.config/solana/id.json");
  ScopedEnv home("HOME", home_);
  // The odd 5 lamports show that the ninth decimal reaches the reply.
  chain_->airdrop(owner.pubkey, 1'000'000'005);
  EXPECT_EQ(call(tool_get_balance, nlohmann::json::object()),
            "Wallet: " + b58(owner.pubkey) +
                "\n\nSOL: 1.000000005 (1000000005 lamports)\n\nNo SPL token accounts found.\n");
}

TEST_F(WalletTools, FailedReadsAreSaid) {
  build_holdings();
  const std::string o = b58(owner.pubkey);
  const std::string sol = "SOL: 2.000000000 (2000000000 lamports)\n";
  struct Case {
    ToolHandler handler;
    std::string method;
    std::string reply;
  };
  // Each row breaks one read. Where an earlier read has succeeded, balance and portfolio keep its
  // result ahead of the failure note, while the LP tool replies with the failure text alone.
  const std::vector<Case> cases = {
      {tool_get_balance, "getBalance", "Failed to fetch SOL balance."},
      {tool_get_balance, "getTokenAccountsByOwner",
       "Wallet: " + o + "\n\n" + sol + "\n(Failed to fetch token accounts)"},
      {tool_get_portfolio, "getBalance", "Failed to fetch SOL balance."},
      {tool_get_portfolio, "getTokenAccountsByOwner",
       "Portfolio: " + o + "\n\n" + sol + "\n(Failed to fetch token accounts)"},
      {tool_get_lp_positions, "getTokenAccountsByOwner",
       "Failed to fetch token accounts from RPC."},
      {tool_get_lp_positions, "getProgramAccounts",
       "Failed to fetch pools from RPC. Showing token accounts only."},
  };
  const Json arguments = nlohmann::json{{"wallet", o}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Set anew for each case because a fault is used up by one call. The handler has to reach the
    // named method, or the fault would carry over into the next case.
    fault(c.method);
    // Calls the handler directly instead of through call(), which would drop the is_error flag
    // checked below.
    const McpToolOutput out = c.handler(endpoint(), &arguments);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text, c.reply);
    EXPECT_TRUE(out->is_error);  // a partial answer is no answer
  }
}

}  // namespace
}  // namespace vmr::mcp
