// The read-only pool subcommands as a user meets them: show, find, derive, quote and list, run as
// real processes against the local node preloaded with pool accounts.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_in_process.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// Checks the text and exit codes of the pool subcommands against accounts placed on a local node.
// A test builds account bytes, PoolReadCli::preload hands them to the node, the vmr helper runs a
// command against that node's URL, and the assertions read standard error, where the results are
// printed. The node is one shared instance, so SetUp resets it before each test and a test that
// needs a clean chain midway resets it again. PoolListCli builds on the same fixture with a fixed
// set of pools and the order in which the node returns them. The tests of an unreachable node, of
// derive and of argument errors go through run_vmr and need no preloaded accounts.
constexpr std::string_view kUsdcText = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
constexpr std::string_view kSolText = "So11111111111111111111111111111111111111112";
const Pubkey kUsdcKey = *pubkey_from_base58(kUsdcText);
const Pubkey kSol = *pubkey_from_base58(kSolText);
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
// Start of the hint block that follows a successful view. Tests cut the output here to compare the
// view exactly, or look for it to check that hints follow. If it is absent, find returns npos and
// substr keeps the whole text, so the comparison then covers everything printed.
const std::string kNextSteps = "\nNext steps:\n";

// The pool address of token0 under the built-in program id.
ProgramAddress pool_pda(const Pubkey& token0) {
  // The second mint is not a seed, so two pools that share token0 would have the same address. The
  // find tests rest on this. The result is dereferenced unchecked, which relies on a bump existing
  // for every mint used here.
  const PdaSeed seeds[] = {PdaSeed::text("pool"), PdaSeed::key(token0)};
  return *find_program_address(seeds, default_program_id());
}

// Base for the tests that read from the node. It holds only a reference to the shared LocalNode,
// so whatever a test preloads stays there until the next reset.
class PoolReadCli : public ::testing::Test {
 protected:
  void SetUp() override { node_.reset(); }

  // Adds accounts to those already on the node and replaces one that has the same address; it does
  // not clear the others. FindTriesBothOrientations depends on both: the pool under SOL survives
  // later calls while the one under USDC is rewritten. Every account is owned by the built-in
  // program id, so a test that needs another owner cannot use this helper.
  void preload(const std::vector<std::pair<Pubkey, AccountBuilder>>& accounts) {
    std::vector<std::string> json;
    for (const auto& [address, builder] : accounts) {
      json.push_back(node_account_json(address, default_program_id(), builder.bytes()));
    }
    node_.admin("accounts", node_accounts_json(json));
  }
  // Takes the words after "pool" and points the command at the local node through the environment,
  // so no test has to pass --rpc-url. The vector is taken by value because the subcommand group is
  // inserted at its front.
  VmrRun vmr(std::vector<std::string> args) {
    args.insert(args.begin(), "pool");
    return run_vmr_in_process(args, {{"VELMOR_RPC_URL", node_.url()}});
  }

  LocalNode& node_ = LocalNode::instance();
};

// ---- show ------------------------------------------------------------------------------------

TEST_F(PoolReadCli, ShowTwoTokenPool) {
  // Fields left out of PoolFields take the fixture's defaults, which the expected text spells out:
  // authority fixture_key(1), second mint fixture_key(3), balance 1 of 2,000,000,000 and admin
  // fees of 11 and 12. Changing a default breaks this text.
  const Pubkey address = fixture_key(0xE1);
  PoolFields f{.mint0 = kUsdcKey, .amp = 2, .fee_bps = 4, .balance0 = 1'500'000};
  preload({{address, pool_account(f)}});
  VmrRun r = vmr({"show", b58(address)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string a = b58(address);
  // Each side is scaled by its own token's decimals. USDC has 6, so 1,500,000 raw is 1.500000 and
  // a fee of 11 raw is 0.000011. The unknown mint is scaled by 9, so 12 raw rounds to 0.000000,
  // which is why the raw figure is printed beside it.
  EXPECT_EQ(r.err.substr(0, r.err.find(kNextSteps)),
            "Fetching pool " + a + "...\n\n" +
                "=== POOL DETAILS ===\n"
                "Address:     " +
                a +
                "\n"
                "Type:        Stable Pool (Velmor)\n"
                "Authority:   " +
                b58(fixture_key(1)) +
                "\n\n"
                "Token 0:     " +
                std::string(kUsdcText) +
                " (USDC)\n"
                "Balance 0:   1.500000 (1500000 raw)\n\n"
                "Token 1:     " +
                b58(fixture_key(3)) +
                "\n"
                "Balance 1:   2.000000 (2000000000 raw)\n\n"
                "Admin Fee 0: 0.000011 (11 raw)\n"
                "Admin Fee 1: 0.000000 (12 raw)\n\n"
                "LP Supply:   3.000000 (3000000000 raw)\n"
                "Amp:         2\n"
                "Fee:         4 bps\n"
                "Paused:      No\n");
  EXPECT_NE(r.err.find("$ vmr pool quote " + a + "\n"), std::string::npos) << r.err;
  // The whole view goes to standard error; standard output stays empty.
  EXPECT_TRUE(r.out.empty());
}

TEST_F(PoolReadCli, ShowPoolTypesAndRefusals) {
  // The type follows from amp alone: 0 and 1 are shown as volatile, larger values such as 3 as
  // stable. The lookalike has the normal pool fields but another magic, so it gets past the fetch
  // and fails in parsing.
  const Pubkey vol = fixture_key(0xE2), vol0 = fixture_key(0xE3), paused = fixture_key(0xE4),
               lookalike = fixture_key(0xE5), absent = fixture_key(0xE6);
  preload({{vol, pool_account({.amp = 1})},
           {vol0, pool_account({.amp = 0})},
           {paused, pool_account({.amp = 3, .paused = 1})},
           {lookalike, pool_account().magic("NPOOLSWA")}});
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> lines;  // each must appear in standard error
    std::string err_end;
  };
  // Exit codes separate the causes: 1 for a bad or missing argument and for data that does not
  // parse, 3 for an account that is not on the chain. The word "0OIl" consists of the four
  // characters base58 leaves out; the message gives its length instead of repeating it.
  const std::vector<Case> cases = {
      {{"show", b58(vol)}, 0, {"Type:        Volatile Pool\n", "Paused:      No\n"}, "\n"},
      {{"show", b58(vol0)}, 0, {"Type:        Volatile Pool\n"}, "\n"},
      {{"show", b58(paused)},
       0,
       {"Type:        Stable Pool (Velmor)\n", "Paused:      Yes\n"},
       "\n"},
      {{"show"},
       1,
       {},
       "Error: Pool address required\nUsage: vmr pool show <address>\nerror: MissingArgument\n"},
      {{"show", "0OIl"},
       1,
       {},
       "Error: Invalid pool address: <not an address: 4 characters>\nerror: InvalidAddress\n"},
      {{"show", b58(absent)},
       3,
       {"Fetching pool " + b58(absent) + "...\n\n"},
       "Pool not found: " + b58(absent) + "\nerror: AccountNotFound\n"},
      {{"show", b58(lookalike)},
       1,
       {},
       "Error parsing pool data: error.InvalidDiscriminator\nerror: InvalidArgument\n"},
  };
  for (const Case& c : cases) {
    // The case without an address has only one word, so the trace falls back to the subcommand.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    VmrRun r = vmr(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
  }
}

TEST_F(PoolReadCli, ReadsThatCannotReachTheNodeAreRpcErrors) {
  // Connecting to this port is expected to be refused, which curl reports as code 7. The local
  // node is not used, so this test calls run_vmr with its own environment instead of the fixture's
  // helper.
  const std::map<std::string, std::string> env = {{"VELMOR_RPC_URL", "http://127.0.0.1:1"}};
  const std::string pool = b58(fixture_key(0xE7));
  struct Case {
    std::vector<std::string> args;
    std::string err_end;
  };
  // The same failed connection ends under two names: show and quote print the cause as CurlFailed
  // but close with RpcError, while list closes with CurlFailed itself. Scripts that match the last
  // line see this difference, though the exit code is 2 for all three.
  const std::vector<Case> cases = {
      {{"pool", "show", pool}, "Error fetching pool: error.CurlFailed\nerror: RpcError\n"},
      {{"pool", "quote", pool, "0to1", "5"},
       "Error fetching pool: error.CurlFailed\nerror: RpcError\n"},
      {{"pool", "list"},
       "Fetching pools from http://127.0.0.1:1...\n\nError: no answer from the RPC node at "
       "http://127.0.0.1:1 (curl: (7) {curl}). Check the RPC URL (--rpc-url, VELMOR_RPC_URL or "
       "'vmr config') and the network connection.\nerror: CurlFailed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    VmrRun r = run_vmr(c.args, env);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    // "{curl}" stands for the rest of curl's own words, which name a time.
    const size_t gap = c.err_end.find("{curl}");
    // Without a placeholder the expected ending is compared as it stands. With one, the text is
    // split around it and the two halves are matched separately.
    if (gap == std::string::npos) {
      EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
      continue;
    }
    // The 6 is the length of "{curl}", so the text after the placeholder starts right behind its
    // closing brace. Renaming the placeholder means changing this number as well.
    const std::string before = c.err_end.substr(0, gap), after = c.err_end.substr(gap + 6);
    const size_t at = r.err.find(before);
    ASSERT_TRUE(at != std::string::npos && r.err.ends_with(after)) << r.err;
    const size_t from = at + before.size();
    // Makes sure the two halves do not overlap in the output. Without it the unsigned subtraction
    // below could wrap to a huge length, and substr would then return text that belongs to the
    // second half.
    ASSERT_LE(from + after.size(), r.err.size()) << r.err;
    // The part that varies may hold any words but must stay on one line, so a stray extra line
    // between the two halves fails the test.
    EXPECT_EQ(r.err.substr(from, r.err.size() - after.size() - from).find('\n'), std::string::npos)
        << r.err;
  }
}

TEST_F(PoolReadCli, ShowNTokenPool) {
  const Pubkey address = fixture_key(0xE8), unset = fixture_key(0xE9);
  // Token 0 is made a known token (USDC, 6 decimals); the others stay unknown.
  AccountBuilder twelve = npool_account({.n_tokens = 12});
  // Overwrites the key at byte 80 of the account, which the view reads as the mint of token 0. The
  // offset is part of the N-token account layout and has to move with it.
  twelve.key(80, kUsdcKey);
  preload({{address, twelve}, {unset, npool_account({.n_tokens = 2, .lp_mint = Pubkey{}})}});

  VmrRun r = vmr({"show", b58(address)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string a = b58(address);
  // Token 0 is a known mint, so its 1000 raw units are scaled by 6 decimals to 0.001000. The LP
  // supply is written with nine decimals: 9000 raw is 0.000009000.
  std::string want = "Fetching pool " + a + "...\n\n" +
                     "=== N-POOL DETAILS ===\n"
                     "Address:     " +
                     a +
                     "\n"
                     "Tokens:      12\n"
                     "Authority:   " +
                     b58(fixture_key(1)) +
                     "\n"
                     "Amp:         50\n"
                     "Fee:         10 bps\n"
                     "Paused:      no\n"
                     "LP mint:     " +
                     b58(fixture_key(9)) +
                     "\n"
                     "LP supply:   0.000009000 (9000 raw)\n"
                     "\nToken 0:     " +
                     std::string(kUsdcText) +
                     " (USDC)\n"
                     "Balance 0:   0.001000 (1000 raw)\n"
                     "Vault 0:     " +
                     b58(fixture_key(0x40)) + "\n";
  // The header reports 12 tokens, but the expected text lists only tokens 0 to 7. Unknown mints
  // get the raw balance alone, with no scaled figure: token 7 has 1000 * 8 = 8000 raw. Mint and
  // vault keys count up from 0x20 and 0x40, so a view that mixed up two slots would not match.
  for (int i = 1; i < 8; ++i) {
    want += "\nToken " + std::to_string(i) + ":     " + b58(fixture_key(0x20 + i)) + "\nBalance " +
            std::to_string(i) + ":   " + std::to_string(1000 * (i + 1)) + " raw\nVault " +
            std::to_string(i) + ":     " + b58(fixture_key(0x40 + i)) + "\n";
  }
  EXPECT_EQ(r.err, want);  // no next steps after the N-token view

  // A pool whose setup is unfinished is still shown with exit code 0, and the LP mint line says
  // how to finish it.
  VmrRun incomplete = vmr({"show", b58(unset)});
  ASSERT_EQ(incomplete.exit_code, 0) << incomplete.err;
  EXPECT_NE(incomplete.err.find(
                "\nLP mint:     not set (setup incomplete; re-run create-n to finish it)\n"),
            std::string::npos)
      << incomplete.err;
  // With two tokens the listing must end after token 1 and not print the unused slots of the
  // account.
  EXPECT_EQ(incomplete.err.find("Token 2:"), std::string::npos);
}

// ---- find and derive ---------------------------------------------------------------------------

TEST_F(PoolReadCli, FindTriesBothOrientations) {
  const Pubkey other = fixture_key(0x33);
  const ProgramAddress sol_first = pool_pda(kSol);
  const ProgramAddress usdc_first = pool_pda(kUsdcKey);
  // SOL as token0, USDC as token1; the balances saturate the TVL.
  preload({{sol_first.address, pool_account({.mint0 = kSol,
                                             .mint1 = kUsdcKey,
                                             .amp = 1,
                                             .fee_bps = 30,
                                             .balance0 = kU64Max,
                                             .balance1 = 1})}});
  // The first balance is printed as .709553 where exact decimals would round to .709552: near
  // 1.8e10 a double moves in steps of about 0.0000038. The TVL adds both raw balances, and the
  // maximum plus 1 must stay at the maximum; a sum that wrapped would give 0.
  const std::string found_sol = "=== POOL FOUND ===\nAddress:   " + b58(sol_first.address) +
                                "\nType:      Volatile\nAmp:       1\nFee:       30 bps\n"
                                "Balance 0: 18446744073.709553 (18446744073709551615 raw)\n"
                                "Balance 1: 0.000001 (1 raw)\n"
                                "TVL:       18446744073.71\n";
  const std::string header = "Searching for pool with tokens:\n  Mint 0: ";
  // Both argument orders must report the same pool. Only the header differs, since it repeats the
  // mints in the order they were typed. For USDC first, the address derived from USDC is still
  // empty here, so the command has to go on to the one derived from SOL.
  for (const auto& [m0, m1] : {std::pair{kSolText, kUsdcText}, std::pair{kUsdcText, kSolText}}) {
    SCOPED_TRACE(m0);
    VmrRun r = vmr({"find", std::string(m0), std::string(m1)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err,
              header + std::string(m0) + "\n  Mint 1: " + std::string(m1) + "\n\n" + found_sol);
  }

  // The address commits only to token0: the pool under USDC pairs it with another mint, so it is
  // not this pair's pool and the pool under SOL is reported.
  preload({{usdc_first.address, pool_account({.mint0 = kUsdcKey, .mint1 = other, .amp = 5})}});
  // The first candidate now exists but holds the wrong second mint. Stopping at the first account
  // found would report a foreign pool, so both mints have to be compared before a candidate
  // counts.
  VmrRun r = vmr({"find", std::string(kUsdcText), std::string(kSolText)});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.err.ends_with(found_sol)) << r.err;
  // It is the pool of its own pair.
  VmrRun own = vmr({"find", std::string(kUsdcText), b58(other)});
  EXPECT_EQ(own.exit_code, 0);
  EXPECT_NE(own.err.find("Address:   " + b58(usdc_first.address) + "\nType:      Stable\n"),
            std::string::npos)
      << own.err;
  // A pair whose only candidate holds a different second mint has no pool.
  VmrRun mismatch = vmr({"find", std::string(kUsdcText), b58(fixture_key(0x35))});
  EXPECT_EQ(mismatch.exit_code, 0);
  EXPECT_TRUE(mismatch.err.ends_with("\n\nNo pool found for this token pair.\n")) << mismatch.err;

  // With pools of the pair under both orientations, the first given mint as token0 wins.
  preload({{usdc_first.address, pool_account({.mint0 = kUsdcKey, .mint1 = kSol, .amp = 5})}});
  // This preload replaced the USDC pool, so the pair now has two pools, and amp 5 makes this one
  // print as stable. The reversed search below returns the SOL pool, which shows that argument
  // order decides and not amp or balances.
  VmrRun both = vmr({"find", std::string(kUsdcText), std::string(kSolText)});
  EXPECT_EQ(both.exit_code, 0);
  EXPECT_NE(both.err.find("Address:   " + b58(usdc_first.address) + "\nType:      Stable\n"),
            std::string::npos)
      << both.err;
  VmrRun reversed = vmr({"find", std::string(kSolText), std::string(kUsdcText)});
  EXPECT_TRUE(reversed.err.ends_with(found_sol)) << reversed.err;

  VmrRun none = vmr({"find", b58(other), b58(fixture_key(0x34))});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_TRUE(none.err.ends_with("\n\nNo pool found for this token pair.\n")) << none.err;
}

TEST_F(PoolReadCli, DeriveWorksOffline) {
  const ProgramAddress p0 = pool_pda(kSol), p1 = pool_pda(kUsdcKey);
  // No RPC URL at all and a mainnet default that cannot be reached from here: derive reads none.
  VmrRun r = run_vmr({"pool", "derive", std::string(kSolText), std::string(kUsdcText)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Comparing the complete output also proves that no fetch line or warning is printed. The
  // expected addresses and bumps come from pool_pda, so the command has to use the same seeds and
  // the same built-in program id.
  EXPECT_EQ(r.err,
            "=== DERIVED POOL PDAs ===\n"
            "Note: Velmor pools use seeds [\"pool\", token0_mint]\n"
            "Order matters! Both orderings are shown below.\n\n"
            "Ordering 1: " +
                std::string(kSolText) +
                " as token0\n"
                "  Pool PDA: " +
                b58(p0.address) +
                "\n"
                "  Bump:     " +
                std::to_string(p0.bump) +
                "\n\n"
                "Ordering 2: " +
                std::string(kUsdcText) +
                " as token0\n"
                "  Pool PDA: " +
                b58(p1.address) +
                "\n"
                "  Bump:     " +
                std::to_string(p1.bump) +
                "\n\n"
                "Use 'vmr pool find " +
                std::string(kSolText) + " " + std::string(kUsdcText) +
                "' to check which pool exists on-chain.\n");

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string sol(kSolText);
  // Arguments are checked before anything else is printed, since the full text is compared and
  // holds no "Searching" header. "bad0" fails on the character 0, which base58 does not have;
  // "bad1" uses valid characters but is far too short for a 32-byte key. Giving one mint twice is
  // refused although each address is valid by itself.
  const std::vector<Case> cases = {
      {{"pool", "derive", sol},
       "Error: Two mint addresses required\nUsage: vmr pool derive <mint0> <mint1>\n"
       "error: MissingArgument\n"},
      {{"pool", "find"},
       "Error: Two mint addresses required\nUsage: vmr pool find <mint0> <mint1>\n"
       "error: MissingArgument\n"},
      {{"pool", "derive", "bad0", sol}, "Error: Invalid mint0 address\nerror: InvalidAddress\n"},
      {{"pool", "derive", sol, "bad1"}, "Error: Invalid mint1 address\nerror: InvalidAddress\n"},
      {{"pool", "find", sol, "0"}, "Error: Invalid mint1 address\nerror: InvalidAddress\n"},
      {{"pool", "derive", sol, sol},
       "Error: Cannot create pool with same token for both sides\n"
       "mint0 and mint1 must be different tokens\nerror: InvalidArgument\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    VmrRun e = run_vmr(c.args);
    EXPECT_EQ(e.exit_code, 1);
    EXPECT_EQ(e.err, c.err);
  }
}

// ---- quote -----------------------------------------------------------------------------------

TEST_F(PoolReadCli, Quote) {
  // Each key is a pool with one trait to test: a stable and a volatile curve, known symbols, a fee
  // of 10,000 bps (100%), a wrong magic, no token to pay out, no token on the selling side, and
  // reserves so uneven that one unit buys nothing.
  const Pubkey stable = fixture_key(0xD1), vol = fixture_key(0xD2), known = fixture_key(0xD3),
               full_fee = fixture_key(0xD4), not_a_pool = fixture_key(0xD6),
               dry = fixture_key(0xD7), one_sided = fixture_key(0xD8), deep = fixture_key(0xD9);
  preload({{stable, pool_account({.amp = 100,
                                  .fee_bps = 30,
                                  .balance0 = 1'000'000'000'000,
                                  .balance1 = 1'000'000'000'000})},
           {vol, pool_account({.amp = 1,
                               .fee_bps = 30,
                               .balance0 = 1'000'000'000'000,
                               .balance1 = 1'000'000'000'000})},
           {known, pool_account({.mint0 = kSol, .mint1 = kUsdcKey, .amp = 1, .fee_bps = 25})},
           {full_fee, pool_account({.amp = 2, .fee_bps = 10'000})},
           {not_a_pool, pool_account().magic("NPOOLSWA")},
           {dry, pool_account({.amp = 1, .balance0 = 1'000'000'000, .balance1 = 0})},
           {one_sided, pool_account({.amp = 1, .balance0 = 0, .balance1 = 1'000'000'000})},
           {deep, pool_account({.amp = 1, .balance0 = 1'000'000'000'000, .balance1 = 1'000})}});
  const std::string s = b58(stable);

  // The whole quote of a stable pool between two unknown tokens.
  VmrRun r = vmr({"quote", s, "0to1", "1000000000"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The text before "Output:" is compared exactly, while the amounts after it are only checked for
  // their layout. A change in the curve's rounding therefore does not fail this part of the test.
  const size_t head_end = r.err.find("Output:");
  ASSERT_NE(head_end, std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(0, head_end), "Fetching pool " + s + "...\n\n" +
                                           "=== SWAP QUOTE ===\n\n"
                                           "Pool:          " +
                                           s +
                                           "\n"
                                           "Type:          Stable\n"
                                           "Amp:           100\n"
                                           "Fee:           30 bps (0.30%)\n\n"
                                           "Direction:     Token 0 -> Token 1\n"
                                           "Input:         1.000000000\n");
  EXPECT_NE(r.err.find(" (0.5% slippage)\n\nSlippage:      "), std::string::npos);
  // Unknown mints appear as token0 and token1 and are scaled by 9 decimals: 1,000,000,000,000 raw
  // is 1000.000000. The next steps must follow directly after the balances.
  EXPECT_NE(r.err.find("\n\nPool Balances:\n  token0: 1000.000000 (1000000000000 raw)\n"
                       "  token1: 1000.000000 (1000000000000 raw)\n" +
                       kNextSteps),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("$ vmr pool swap " + s + "\n"), std::string::npos);

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> lines;  // each must appear in standard error
    std::string err_end;             // what standard error ends with ("" for anything)
  };
  // Quoting an amount of 0 is answered with plain zeros. The "cannot fill" text is kept for a
  // nonzero amount that pays out nothing, so the two outcomes must not be merged on the output
  // being 0.
  const std::string zero_lines =
      "Output:        0.000000000\nMin Output:    0.000000000 (0.5% slippage)\n\n"
      "Slippage:      0 bps (0.00%)\nPrice Impact:  0.0000%\n";
  // Amounts may carry a leading plus and underscores: "+1_000" is 1000 raw, or 0.001 USDC. In the
  // uneven pool an input of 1 against reserves of 10^12 and 1000 is worth about a billionth of a
  // unit, which comes to 0 in whole units. The 100% fee ends as an error and not as a quote of 0.
  // Directions are matched exactly, so "0TO1" is refused.
  const std::vector<Case> cases = {
      {{"quote", s, "1to0", "5"}, 0, {"Direction:     Token 1 -> Token 0\n"}, ""},
      {{"quote", s, "0to1", "0"}, 0, {"Input:         0.000000000\n" + zero_lines}, ""},
      {{"quote", b58(vol), "0to1", "0"}, 0, {"Type:          Volatile\n", zero_lines}, ""},
      {{"quote", b58(known), "1to0", "+1_000"},
       0,
       {"Direction:     USDC -> SOL\nInput:         0.001000000\n",
        "Pool Balances:\n  SOL: 1.000000 (1000000000 raw)\n  USDC: 2000.000000 (2000000000 raw)\n"},
       ""},
      // A pool that pays nothing for the amount says it cannot fill the trade, with no
      // harmless-looking impact and no suggestion to swap.
      {{"quote", b58(dry), "0to1", "1000"},
       0,
       {"Output:        0.000000000\n\nThis pool cannot fill this trade: it would pay out "
        "nothing (quote 0).\nThe pool holds none of the token this trade would buy.\n\n"
        "Pool Balances:\n"},
       "  token1: 0.000000 (0 raw)\n"},
      {{"quote", b58(one_sided), "0to1", "1000"},
       0,
       {"Output:        0.000000000\n\nThis pool cannot fill this trade: it would pay out "
        "nothing (quote 0).\nThe pool holds none of the token this trade sells (one-sided "
        "pool).\n\nPool Balances:\n"},
       "  token1: 1.000000 (1000000000 raw)\n"},
      {{"quote", b58(deep), "0to1", "1"},
       0,
       {"Output:        0.000000000\n\nThis pool cannot fill this trade: it would pay out "
        "nothing (quote 0).\nThe amount is too small to get one unit out.\n\nPool Balances:\n"},
       "  token1: 0.000001 (1000 raw)\n"},
      {{"quote", b58(full_fee), "0to1", "1000"},
       1,
       {},
       "Error calculating output: error.MathOverflow\nerror: CommandFailed\n"},
      {{"quote", s, "0to1"},
       1,
       {},
       "Error: Pool address, direction, and amount required\n"
       "Usage: vmr pool quote <pool> <dir> <amount>\n  <dir>: 0to1 or 1to0\n"
       "  <amount>: Input amount in base units\nerror: MissingArgument\n"},
      {{"quote", "x0", "0to1", "5"}, 1, {}, "Error: Invalid pool address\nerror: InvalidAddress\n"},
      {{"quote", s, "0TO1", "5"},
       1,
       {},
       "Error: Direction must be '0to1' or '1to0'\nerror: InvalidArgument\n"},
      {{"quote", s, "0-1", "5"},
       1,
       {},
       "Error: Direction must be '0to1' or '1to0'\nerror: InvalidArgument\n"},
      {{"quote", s, "0to1", "-5"}, 1, {}, "Error: Invalid amount\nerror: InvalidArgument\n"},
      {{"quote", b58(fixture_key(0xD5)), "0to1", "5"},
       3,
       {},
       "Pool not found: " + b58(fixture_key(0xD5)) + "\nerror: AccountNotFound\n"},
      {{"quote", b58(not_a_pool), "0to1", "5"},
       1,
       {},
       "Error parsing pool data: error.InvalidDiscriminator\nerror: InvalidArgument\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2] + (c.args.size() > 3 ? " " + c.args[3] : ""));
    VmrRun q = vmr(c.args);
    EXPECT_EQ(q.exit_code, c.exit_code) << q.err;
    for (const std::string& line : c.lines) EXPECT_NE(q.err.find(line), std::string::npos) << q.err;
    // For the pools that cannot fill the trade, the expected ending is the last balance line, and
    // this is what proves that no next steps follow. An empty ending matches any output.
    EXPECT_TRUE(q.err.ends_with(c.err_end)) << q.err;
  }
}

// ---- list ------------------------------------------------------------------------------------

// Where each address first appears in `text`; addresses that do not appear are left out.
std::vector<Pubkey> order_in(const std::string& text, const std::vector<Pubkey>& keys) {
  // Sorting pairs puts the position first, so the result is the order of appearance in the text.
  // The search needs the address in full: the table prints pool addresses whole but shortens
  // unknown mints, so this works for pools only.
  std::vector<std::pair<size_t, Pubkey>> found;
  for (const Pubkey& k : keys) {
    size_t at = text.find(b58(k));
    if (at != std::string::npos) found.push_back({at, k});
  }
  std::sort(found.begin(), found.end());
  std::vector<Pubkey> out;
  for (const auto& f : found) out.push_back(f.second);
  return out;
}

// Adds a fixed set of pools to the node for the list tests. Ties in TVL are expected in the node's
// own order, which the fixture reads back from the node because it cannot be known from the keys.
class PoolListCli : public PoolReadCli {
 protected:
  // Three pools of equal TVL (two stable, one volatile), one larger stable pool, a volatile pool
  // of balances 0 and 1 (not empty), and an empty pool of each type.
  void SetUp() override {
    // The base SetUp resets the node and has to run first; after the preload it would remove the
    // pools again.
    PoolReadCli::SetUp();
    // TVL here is the sum of the raw balances: 500 + 500, 1000 + 0 and 0 + 1000 all tie at 1000,
    // the big pool has 2,000,000 and the tiny one 1. A pool counts as empty only when both
    // balances are 0, so the tiny pool is listed.
    preload({
        {eq1_, pool_account({.amp = 100, .balance0 = 500, .balance1 = 500})},
        {eq2_, pool_account({.amp = 1, .balance0 = 1000, .balance1 = 0})},
        {eq3_, pool_account({.amp = 2, .balance0 = 0, .balance1 = 1000})},
        {big_, pool_account({.mint0 = kUsdcKey,
                             .mint1 = kSol,
                             .amp = 7,
                             .fee_bps = 12,
                             .balance0 = 1'500'000,
                             .balance1 = 500'000})},
        {tiny_, pool_account({.amp = 0, .balance0 = 0, .balance1 = 1})},
        {empty_stable_, pool_account({.amp = 50, .balance0 = 0, .balance1 = 0})},
        {empty_volatile_, pool_account({.amp = 1, .balance0 = 0, .balance1 = 0})},
    });
    // The node's own order of the equal-TVL pools.
    const uint8_t magic[] = {'P', 'O', 'O', 'L', 'S', 'W', 'A', 'P'};
    // Selects accounts of 1024 bytes that begin with the pool magic. The order read here stands
    // for the order the command sees, so the node must answer both requests in the same order.
    const AccountFilter filters[] = {AccountFilter::data_size(1024),
                                     AccountFilter::memcmp(0, magic)};
    auto listed = rpc_get_program_accounts(RpcClient{node_.url()}, default_program_id(), filters);
    ASSERT_TRUE(listed);
    for (const auto& a : *listed) {
      if (a.pubkey == eq1_ || a.pubkey == eq2_ || a.pubkey == eq3_) node_order_.push_back(a.pubkey);
    }
    // A fatal failure in SetUp keeps the test body from running, so the tests can use
    // node_order_[0] without checking the size.
    ASSERT_EQ(node_order_.size(), 3u);
  }
  // Equal-TVL pools in node order that `keep` accepts.
  std::vector<Pubkey> equal_in_node_order(const std::vector<Pubkey>& keep) const {
    // The order comes from node_order_, not from the argument, so callers may name the pools in
    // any order.
    std::vector<Pubkey> out;
    for (const Pubkey& k : node_order_) {
      if (std::find(keep.begin(), keep.end(), k) != keep.end()) out.push_back(k);
    }
    return out;
  }
  std::vector<Pubkey> all() const {
    return {eq1_, eq2_, eq3_, big_, tiny_, empty_stable_, empty_volatile_};
  }

  const Pubkey eq1_ = fixture_key(0xF1), eq2_ = fixture_key(0xF2), eq3_ = fixture_key(0xF3),
               big_ = fixture_key(0xF4), tiny_ = fixture_key(0xF5),
               empty_stable_ = fixture_key(0xF6), empty_volatile_ = fixture_key(0xF7);
  std::vector<Pubkey> node_order_;
};

TEST_F(PoolListCli, TableSortFilterAndLimit) {
  // The expected order is by falling TVL, with ties left as the node returned them. A sort that is
  // not stable could swap the tied pools and fail these cases.
  const std::vector<Pubkey> eq_all = equal_in_node_order({eq1_, eq2_, eq3_});
  const std::vector<Pubkey> eq_stable = equal_in_node_order({eq1_, eq3_});
  auto cat = [](std::vector<Pubkey> a, const std::vector<Pubkey>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<Pubkey> shown;  // in order
    std::string summary;
  };
  // The type filter comes first, then empty pools are dropped and counted, and the limit cuts what
  // remains. With "volatile" and a limit of 1 the summary is therefore 1 of 2 with 1 hidden. A
  // limit of 0 shows no rows. A limit that is not a number removes an earlier one, so "2" followed
  // by "many" lists all five, while an unknown type word keeps the earlier filter. A trailing
  // "--type" without a value is ignored.
  const std::vector<Case> cases = {
      {{"list"},
       cat(cat({big_}, eq_all), {tiny_}),
       "Showing 5 of 5 non-empty pools (2 empty hidden)\n"},
      {{"list", "--type", "stable"},
       cat({big_}, eq_stable),
       "Showing 3 of 3 non-empty pools (1 empty hidden)\n"},
      {{"list", "--type", "vol"},
       {eq2_, tiny_},
       "Showing 2 of 2 non-empty pools (1 empty hidden)\n"},
      {{"list", "--type", "volatile", "--limit", "1"},
       {eq2_},
       "Showing 1 of 2 non-empty pools (1 empty hidden)\n"},
      // An unknown type word leaves the filter as it was; "all" is such a word.
      {{"list", "--type", "stable", "--type", "all"},
       cat({big_}, eq_stable),
       "Showing 3 of 3 non-empty pools (1 empty hidden)\n"},
      {{"list", "--type", "all"},
       cat(cat({big_}, eq_all), {tiny_}),
       "Showing 5 of 5 non-empty pools (2 empty hidden)\n"},
      {{"list", "--limit", "2", "--type"},
       cat({big_}, {eq_all[0]}),
       "Showing 2 of 5 non-empty pools (2 empty hidden)\n"},
      {{"list", "--limit", "0"}, {}, "Showing 0 of 5 non-empty pools (2 empty hidden)\n"},
      {{"list", "--limit", "2", "--limit", "many"},
       cat(cat({big_}, eq_all), {tiny_}),
       "Showing 5 of 5 non-empty pools (2 empty hidden)\n"},
      // A value option takes the next word even when it looks like an option.
      {{"list", "--type", "--limit", "1"},
       cat(cat({big_}, eq_all), {tiny_}),
       "Showing 5 of 5 non-empty pools (2 empty hidden)\n"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    VmrRun r = vmr(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("Fetching pools from " + node_.url() + "...\n\n┌")) << r.err;
    // Comparing against all seven pools checks the order and also that filtered, empty and cut-off
    // pools are absent, because a pool that should not be shown would appear as an extra entry.
    EXPECT_EQ(order_in(r.err, all()), c.shown) << r.err;
    EXPECT_NE(r.err.find("┘\n\n" + c.summary + kNextSteps), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("vmr pool quote <POOL> 0to1 <AMOUNT>\n  $ vmr tui\n\n")) << r.err;
  }
}

TEST_F(PoolListCli, TableCells) {
  VmrRun r = vmr({"list", "--limit", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Known symbols, the centred type, right-aligned numbers; 1,500,000 raw USDC is written with two
  // decimals, 500,000 raw SOL (9 decimals) with six.
  EXPECT_NE(r.err.find("│ " + b58(big_) +
                       " │ USDC        │ SOL         │  Stable  │        7 │ "
                       " 12 bps │           1.50 │       0.000500 │\n"),
            std::string::npos)
      << r.err;
  VmrRun all_rows = vmr({"list"});
  // Unknown mints are shortened to their first and last four characters.
  const std::string m0 = b58(fixture_key(2)), m1 = b58(fixture_key(3));
  EXPECT_NE(all_rows.err.find("│ " + m0.substr(0, 4) + ".." + m0.substr(m0.size() - 4) + "  │ " +
                              m1.substr(0, 4) + ".." + m1.substr(m1.size() - 4) + "  │"),
            std::string::npos)
      << all_rows.err;
  // This is the tiny pool. Its single raw unit at nine decimals is 0.000000001, so both balances
  // print as zero although the pool is not treated as empty.
  EXPECT_NE(
      all_rows.err.find("│ Volatile │        0 │   4 bps │       0.000000 │       0.000000 │"),
      std::string::npos)
      << all_rows.err;
}

TEST_F(PoolListCli, FullLayout) {
  const std::string m0 = b58(fixture_key(2)), m1 = b58(fixture_key(3));
  // The line character takes several bytes in UTF-8, so the string is built by appending it 49
  // times; the std::string constructor that repeats one char cannot do this.
  const std::string separator = [] {
    std::string s;
    for (int i = 0; i < 49; ++i) s += "─";
    return s + "\n";
  }();
  for (std::string flag : {"--full", "-f"}) {
    SCOPED_TRACE(flag);
    VmrRun r = vmr({"list", flag, "--limit", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The second pool is whichever tied pool the node returned first, so its type, amp and
    // balances are chosen by comparing keys. At nine decimals 500 raw prints as 0.000000 and 1000
    // raw as 0.000001. The separator stands between two pools and not after the last one, where
    // the summary follows.
    EXPECT_EQ(r.err.substr(0, r.err.find(kNextSteps)),
              "Fetching pools from " + node_.url() + "...\n\n" + "Pool:    " + b58(big_) + "\n" +
                  "Token0:  " + std::string(kUsdcText) + "  (USDC)\n" +
                  "Token1:  " + std::string(kSolText) + "  (SOL)\n" +
                  "Type:    Stable  Amp: 7  Fee: 12 bps\n"
                  "Bal0:    1.500000  Bal1: 0.000500\n" +
                  separator + "Pool:    " + b58(node_order_[0]) + "\n" + "Token0:  " + m0 + "\n" +
                  "Token1:  " + m1 + "\n" + "Type:    " +
                  (node_order_[0] == eq2_   ? "Volatile  Amp: 1"
                   : node_order_[0] == eq1_ ? "Stable  Amp: 100"
                                            : "Stable  Amp: 2") +
                  "  Fee: 4 bps\n" + "Bal0:    " +
                  (node_order_[0] == eq1_   ? "0.000000  Bal1: 0.000000\n"
                   : node_order_[0] == eq2_ ? "0.000001  Bal1: 0.000000\n"
                                            : "0.000000  Bal1: 0.000001\n") +
                  "\nShowing 2 of 5 non-empty pools (2 empty hidden)\n");
  }
}

TEST_F(PoolReadCli, ListWithoutEmptyPoolsOrWithOnlyEmptyOnes) {
  // Uses the base fixture so that only these pools are on the node. Their second balance keeps the
  // nonzero default, so none is empty, and the summary then leaves out both "non-empty" and the
  // hidden count.
  preload({{fixture_key(0xA1), pool_account({.balance0 = 3})},
           {fixture_key(0xA2), pool_account({.balance0 = 2})},
           {fixture_key(0xA3), pool_account({.balance0 = 1})}});
  VmrRun r = vmr({"list"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("┘\n\nShowing 3 of 3 pools\n" + kNextSteps), std::string::npos) << r.err;

  // Without this reset the three funded pools would still be on the node, because preload only
  // adds to it.
  node_.reset();
  preload({{fixture_key(0xA4), pool_account({.balance0 = 0, .balance1 = 0})},
           {fixture_key(0xA5), pool_account({.amp = 1, .balance0 = 0, .balance1 = 0})}});
  VmrRun empty = vmr({"list"});
  ASSERT_EQ(empty.exit_code, 0) << empty.err;
  // Borders and the header row only.
  const size_t top = empty.err.find("┌");
  const size_t bottom = empty.err.find("┘\n");
  ASSERT_NE(top, std::string::npos);
  ASSERT_NE(bottom, std::string::npos);
  // Three line ends lie between the two corners: those of the top border, the header row and the
  // rule beneath it. One more would mean that an empty pool got a row. The assertions above keep
  // npos out of the iterator arithmetic.
  EXPECT_EQ(std::count(empty.err.begin() + top, empty.err.begin() + bottom, '\n'), 3) << empty.err;
  EXPECT_NE(empty.err.find("┘\n\nShowing 0 of 0 non-empty pools (2 empty hidden)\n"),
            std::string::npos);

  node_.reset();
  // With no pool accounts at all, the command prints one sentence instead of an empty table and
  // leaves out the summary and next steps. This differs from the case above, where pools exist but
  // are all hidden.
  VmrRun none = vmr({"list", "--type", "stable"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.err, "Fetching pools from " + node_.url() + "...\n\nNo pools found.\n");
}

}  // namespace
}  // namespace vmr::testing
