/*
 * Checks the steps a sending pool subcommand goes through before it builds a transaction: scanning
 * the shared options, checking positional words, resolving the signer and reading the pool. Most
 * cases compare the whole of standard error as well as the result, so a changed, missing or extra
 * line fails the test. Keypair files are written to temporary directories, and the pool read runs
 * against a local node loaded with fixture accounts.
 */
#include "pool/pool_session.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"
#include "core/rpc.hpp"
#include "core/settings.hpp"
#include "pool/liquidity.hpp"
#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;

// A keypair file as the Solana tools write it, for the seed 1, 2, ..., 32.
struct KeypairFixture {
  std::string path;
  std::string address;
};

// The seed is fixed, so the key and its address are the same on every run; just the directory
// comes from make_temp_dir.
KeypairFixture write_session_keypair() {
  std::array<uint8_t, 32> seed{};
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(i + 1);
  auto kp = keypair_from_seed(seed);
  EXPECT_TRUE(kp.has_value());
  std::string json = "[";
  for (size_t i = 0; i < kp->secret.size(); ++i) {
    // A comma goes before every number but the first, as JSON allows no trailing comma.
    if (i > 0) json += ",";
    json += std::to_string(kp->secret[i]);
  }
  json += "]";
  KeypairFixture f{testing::make_temp_dir() + "/id.json", to_base58(kp->public_key)};
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the file before a test reads it.
  std::ofstream(f.path) << json;
  return f;
}

TEST(PoolSession, SharedOptions) {
  constexpr OptionSpec specs[] = {kKeypairOrKOption, kPriorityFeeOption, kDryRunOption};
  struct Case {
    std::vector<std::string_view> words;
    std::optional<std::string_view> keypair;
    std::optional<uint64_t> fee;
    bool dry_run;
  };
  // The second case gives the keypair in both spellings, and the later one, b.json, wins. The
  // third shows that underscores in a number are dropped: "1_000" becomes 1000. Options left out
  // stay nullopt, which keeps "no fee given" apart from a fee of 0.
  const std::vector<Case> cases = {
      {{"x"}, std::nullopt, std::nullopt, false},
      {{"x", "-k", "a.json", "--keypair", "b.json", "--dry-run"}, "b.json", std::nullopt, true},
      {{"x", "--priority-fee", "1_000", "-k", "a.json"}, "a.json", 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.size());
    auto scanned = scan_options(c.words, 1, specs);
    ASSERT_TRUE(scanned.has_value());
    SendFlags o = send_flags(*scanned);
    EXPECT_EQ(o.keypair_path, c.keypair);
    EXPECT_EQ(o.priority_fee, c.fee);
    EXPECT_EQ(o.dry_run, c.dry_run);
  }
  // A fee that is no number is refused by the scan, by name, never read as none.
  CapturedStderr err;
  const std::vector<std::string_view> bad = {"x", "--priority-fee", "abc", "--dry-run"};
  EXPECT_EQ(scan_options(bad, 1, specs).error(), Error::InvalidArgument);
  EXPECT_EQ(err.text, "Error: Invalid value for --priority-fee: 'abc'\n");
}

TEST(PoolSession, PositionalChecksPrintTheirLines) {
  {
    CapturedStderr err;
    // One word where the usage asks for two, so the call ends at the missing-argument check.
    const std::string_view pool_only[] = {"P"};
    auto r = pool_remove_liquidity(testing::command_context(), pool_only);
    EXPECT_EQ(r.error(), Error::MissingArgument);
    EXPECT_EQ(err.text,
              "Error: Pool address and LP amount required\n"
              "Usage: vmr pool remove-liquidity <pool> <lp-amount> [options]\n");
  }
  {
    CapturedStderr err;
    // These four characters are the ones the base58 alphabet leaves out. The message reports the
    // word's length, 4, and not the word itself.
    EXPECT_EQ(parse_pool_word("0OIl").error(), Error::InvalidAddress);
    EXPECT_EQ(err.text, "Error: Invalid pool address '<not an address: 4 characters>'\n");
  }
  {
    CapturedStderr err;
    EXPECT_EQ(parse_amount_word("-5", "amount0").error(), Error::InvalidArgument);
    // A leading plus and underscores are accepted, giving 1000. The text is compared after both
    // calls, so it also shows that this one printed nothing.
    EXPECT_EQ(*parse_amount_word("+1_000", "amount0"), 1000u);
    EXPECT_EQ(err.text, "Error: Invalid amount0 '-5' - must be a positive integer\n");
  }
  {
    CapturedStderr err;
    EXPECT_TRUE(print_error_cannot_be_zero(1, "swap amount").has_value());
    // Zero is the refused value; the call with 1 before it adds nothing to the captured text.
    EXPECT_EQ(print_error_cannot_be_zero(0, "swap amount").error(), Error::ZeroAmount);
    EXPECT_EQ(err.text, "Error: swap amount cannot be zero\n");
  }
}

// Each way of refusing a pool word, with its result.
TEST(PoolSession, PoolWordRefusals) {
  struct Case {
    PoolWordRefusal refusal;
    std::string err;
    Error error;
  };
  // The refused word is "x0", hence "2 characters" in the messages that describe it; Bare leaves
  // the description out. Plain is the one row whose result is InvalidArgument instead of
  // InvalidAddress.
  const Case cases[] = {
      {PoolWordRefusal::Quoted, "Error: Invalid pool address '<not an address: 2 characters>'\n",
       Error::InvalidAddress},
      {PoolWordRefusal::Bare, "Error: Invalid pool address\n", Error::InvalidAddress},
      {PoolWordRefusal::Labelled, "Error: Invalid pool address: <not an address: 2 characters>\n",
       Error::InvalidAddress},
      {PoolWordRefusal::Plain, "Invalid pool address: <not an address: 2 characters>\n",
       Error::InvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // A new capture for each case keeps one case's text out of the next comparison.
    CapturedStderr err;
    EXPECT_EQ(parse_pool_word("x0", c.refusal).error(), c.error);
    EXPECT_EQ(err.text, c.err);
  }
  CapturedStderr err;
  // The refusal style matters only on failure: a well-formed address decodes to its key and prints
  // nothing.
  EXPECT_EQ(parse_pool_word(kDefaultProgramIdText, PoolWordRefusal::Plain).value(),
            default_program_id());
  EXPECT_EQ(err.text, "");
}

TEST(PoolSession, SignerResolution) {
  const KeypairFixture good = write_session_keypair();
  // The directory is created but the file is not, so opening this path fails with FileNotFound.
  const std::string missing = testing::make_temp_dir() + "/absent.json";
  Config none;
  Config configured;
  configured.keypair_path = good.path;
  Config configured_missing;
  configured_missing.keypair_path = missing;

  struct Case {
    std::string name;
    std::optional<std::string_view> option;
    // Points at one of the Config locals above, which outlive the loop over the cases.
    const Config* config;
    std::string expected_err;  // whole standard error
    bool loads;
  };
  const std::string wallet = "Wallet: " + good.address + "\n";
  // A failed load prints two lines: one about opening the file, then the load_failed text of
  // kTradeSignerWording with path and error filled in. In the last case the configured path
  // doesn't exist, yet only the wallet line appears, so that path is not tried once the option is
  // given.
  const std::vector<Case> cases = {
      {"neither", std::nullopt, &none,
       "Error: No keypair specified. Use --keypair or set in config.\n", false},
      {"config path", std::nullopt, &configured, wallet, true},
      {"option path", std::string_view(good.path), &none, wallet, true},
      // The option wins over the configuration, whichever of the two would load.
      {"option over config", std::string_view(missing), &configured,
       "Error opening keypair file '" + missing + "': error.FileNotFound\n" +
           "Error: Failed to load keypair from '" + missing + "': error.FileNotFound\n",
       false},
      {"option over missing config", std::string_view(good.path), &configured_missing, wallet,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedStderr err;
    auto r = load_signer(SendFlags{.keypair_path = c.option}, *c.config, kTradeSignerWording);
    EXPECT_EQ(err.text, c.expected_err);
    // ASSERT leaves the whole test on a mismatch, not just this case, before the result is used
    // below.
    ASSERT_EQ(r.has_value(), c.loads);
    if (r) {
      EXPECT_EQ(to_base58(r->public_key), good.address);
    } else {
      EXPECT_EQ(r.error(), Error::InvalidArgument);
    }
  }
}

TEST(PoolSession, SignerWordingsOfOtherSubcommands) {
  const std::string dir = testing::make_temp_dir();
  const std::string bad = dir + "/bad.json";
  // Valid JSON, but three numbers where a Solana keypair file holds 64, so the load fails on the
  // key's length and not on parsing.
  std::ofstream(bad) << "[1,2,3]";
  const SignerWording& wording = kRawPoolSignerWording;
  {
    CapturedStderr err;
    EXPECT_FALSE(load_signer(SendFlags{}, Config{}, wording).has_value());
    // kRawPoolSignerWording sets no no_keypair text of its own, so the default line appears,
    // without the hint about --keypair that the trades print.
    EXPECT_EQ(err.text, "Error: No keypair specified.\n");
  }
  {
    CapturedStderr err;
    auto r = load_signer(SendFlags{.keypair_path = bad}, Config{}, wording);
    EXPECT_EQ(r.error(), Error::InvalidArgument);
    EXPECT_EQ(err.text, "Failed to load keypair: error.InvalidKeyLength\n");
  }
  {
    const KeypairFixture good = write_session_keypair();
    CapturedStderr err;
    EXPECT_TRUE(load_signer(SendFlags{.keypair_path = good.path}, Config{}, wording).has_value());
    // A successful load is silent here, because this wording doesn't turn on print_wallet.
    EXPECT_EQ(err.text, "");
  }
}

}  // namespace
}  // namespace vmr

namespace vmr {
namespace {

// The trades' pool read against the local node: each way it can fail, and a good pool.
TEST(PoolSession, ReadTradePool) {
  auto& node = testing::LocalNode::instance();
  // The node instance is shared, so it is reset before this test loads its own accounts.
  node.reset();
  // `absent` gets a key but is left out of the accounts loaded below. `npool` is loaded under the
  // same program id as the real pools, so its case fails at decoding and not for want of an
  // account.
  const Pubkey good = testing::fixture_key(0x61), paused = testing::fixture_key(0x62),
               npool = testing::fixture_key(0x63), absent = testing::fixture_key(0x64);
  node.admin(
      "accounts",
      testing::node_accounts_json({
          testing::node_account_json(good, default_program_id(),
                                     testing::pool_account({.amp = 9}).bytes()),
          testing::node_account_json(paused, default_program_id(),
                                     testing::pool_account({.paused = 1}).bytes()),
          testing::node_account_json(npool, default_program_id(), testing::npool_account().bytes()),
      }));
  RpcClient client{node.url()};
  client.seams.sleeper = [](uint64_t) {};  // retries wait no real time
  struct Case {
    const char* name;
    Pubkey pool;
    const char* fault;  // a fault of the next getAccountInfo, or null
    std::string err;    // whole standard error
  };
  const std::vector<Case> cases = {
      {"good", good, nullptr, ""},
      {"absent", absent, nullptr, "Error: Pool not found at TYPED\n"},
      {"not a pool", npool, nullptr, "Error: Invalid pool data - not an Velmor pool\n"},
      {"paused", paused, nullptr, "Error: Pool is paused by admin\n"},
      {"rpc error", good, R"({"method":"getAccountInfo","rpcError":{"code":-1,"message":"x"}})",
       "Error: Failed to fetch pool: error.NoResult\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault != nullptr) node.admin("faults", c.fault);
    CapturedStderr err;
    // "TYPED" is not the pool's address, so seeing it in the "absent" line proves that the message
    // repeats the caller's text and not the encoded key.
    auto pool = read_pool(client, default_program_id(), c.pool, "TYPED", kTradePoolRead);
    EXPECT_EQ(err.text, c.err);
    // An empty expected text doubles as the mark of the case that must succeed.
    if (c.err.empty()) {
      ASSERT_TRUE(pool.has_value());
      // The fixture was built with amp 9, so this shows that the value came from the account's own
      // bytes.
      EXPECT_EQ(pool->amp, 9u);
    } else {
      ASSERT_FALSE(pool.has_value());
      // One result covers the four failures: kTradePoolRead gives InvalidArgument for a failed
      // fetch and for a missing account, and read_pool returns it for undecodable data and for a
      // paused pool.
      EXPECT_EQ(pool.error(), Error::InvalidArgument);
    }
  }
  // Looks at the first logged request only, to confirm that the read asks for the "confirmed"
  // commitment.
  auto log = *json_parse(node.log());
  EXPECT_NE(log["requests"][0].get<std::string>().find(R"("commitment":"confirmed")"),
            std::string::npos);
}

}  // namespace
}  // namespace vmr
