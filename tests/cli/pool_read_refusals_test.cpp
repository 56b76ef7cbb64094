// How the pool subcommands end when a read cannot be trusted: a node that cannot be reached ends
// every reading subcommand as a network failure (exit 2), an account under the protocol's address
// that another program owns is refused rather than read as a pool, and a keypair path that names a
// pipe is refused at once instead of waiting for a writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "core/error.hpp"
#include "support/cli_case.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// Nothing listens on port 1 of the loopback: every curl run fails at once.
constexpr std::string_view kUnreachable = "http://127.0.0.1:1";

// The error name of the last line of standard error ("error: <Name>\n").
std::string last_error_name(const std::string& err) {
  const std::string tag = "error: ";
  const size_t at = err.rfind(tag);
  if (at == std::string::npos || !err.ends_with('\n')) return "";
  return err.substr(at + tag.size(), err.size() - at - tag.size() - 1);
}

bool names_network_error(const std::string& name) {
#define VMR_ERROR_MATCH(e) \
  if (name == #e) return is_network_error(Error::e);
  VMR_ERROR_LIST(VMR_ERROR_MATCH)
#undef VMR_ERROR_MATCH
  return false;
}

class PoolReadRefusalsCli : public PoolTradeFixture {};

TEST_F(PoolReadRefusalsCli, AnUnreachableNodeEndsEveryReadingSubcommandAsANetworkFailure) {
  const std::string p = b58(pool), q = b58(fixture_key(0xB7));
  const std::string m0 = b58(mint0), m1 = b58(mint1);
  const std::string frame_read =
      "Error: Failed to fetch pool: error.CurlFailed\nerror: CurlFailed\n";
  const std::string view_read = "Error fetching pool: error.CurlFailed\nerror: RpcError\n";
  const std::string raw_read = "Error: Failed to fetch pool account\nerror: CurlFailed\n";
  struct Case {
    std::vector<std::string> words;
    std::string err_end;
    std::optional<std::string> input = std::nullopt;
    std::string also = "";  // printed somewhere before the end
  };
  const std::vector<Case> cases = {
      {{"show", p}, view_read},
      {{"find", m0, m1}, "Error fetching pool: error.CurlFailed\nerror: CurlFailed\n"},
      // The node that did not answer, curl's reason and what to check close the output.
      {{"list"},
       "Check the RPC URL (--rpc-url, VELMOR_RPC_URL or 'vmr config') and the network "
       "connection.\nerror: CurlFailed\n"},
      {{"quote", p, "0to1", "5"}, view_read},
      {{"stats", p}, view_read},
      // Every chart is still tried; the run then ends as the failed read.
      {{"candles", p, q}, view_read},
      {{"twap", p}, frame_read},
      {{"swap", p, "0to1", "5"}, frame_read},
      {{"swap", p, "0to1", "5", "--dry-run"}, frame_read},
      {{"add-liquidity", p, "5", "5"}, frame_read},
      {{"remove-liquidity", p, "5"}, frame_read},
      {{"update-fee", p, "30"}, frame_read},
      {{"withdraw-fee", p}, frame_read},
      {{"pause", p}, frame_read},
      {{"commit-amp", p}, frame_read},
      {{"ramp-amp", p, "10", "86400"}, frame_read},
      {{"stop-ramp", p}, frame_read},
      {{"init-auth", p, m0}, frame_read},
      {{"cancel-auth", p}, frame_read},
      {{"set-circuit-breaker", p}, frame_read},
      {{"reset-circuit-breaker", p}, frame_read},
      {{"set-rate-limit", p}, frame_read},
      {{"set-oracle", p, m0}, frame_read},
      // complete-auth reads nothing: its first touch of the node is the send.
      {{"complete-auth", p}, "Error: Failed to get recent blockhash\nerror: RpcError\n"},
      {{"flash-loan", p, "--amount0", "5"}, frame_read},
      {{"multihop", p + "," + q, "5", "--directions", "0,1"}, frame_read},
      {{"migration", p, "0to1", "5"}, frame_read},
      {{"swap-n", p, "0", "1", "5"}, raw_read},
      {{"add-liquidity-n", p, "5", "5"}, raw_read},
      {{"remove-liquidity-n", p, "5"}, raw_read},
      {{"add-liquidity-single", p, "0", "5"}, raw_read},
      {{"create", m0, m1}, frame_read},
      {{"create", "--new-tokens"},
       "Mint creation failed: Failed to get recent blockhash\n"
       "error: RpcError\n"},
      {{"create-n", m0, m1},
       "Error: could not read the rent-exempt minimum for the pool account\nerror: CurlFailed\n"},
      {{"create-n", m0, m1, "--dry-run"},
       "Error: could not read the rent-exempt minimum for the pool account\nerror: CurlFailed\n"},
      // The answer is asked for before the read, whose failure is then named with its cause.
      {{"create-wizard"},
       "VELMOR_RPC_URL or 'vmr config') and the network connection.\n" + frame_read,
       "SOL\nUSDC\n\n\nno\ny\n",
       "Proceed? (yes/no): Error: no answer from the RPC node at http://127.0.0.1:1 (curl: (7) "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--rpc-url", std::string(kUnreachable), "pool"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(args_trace(args));
    VmrRun r = run_vmr_in_process(args, {{"VELMOR_KEYPAIR", keypair_path}}, c.input);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
    EXPECT_NE(r.err.find(c.also), std::string::npos) << r.err;
    EXPECT_TRUE(names_network_error(last_error_name(r.err))) << r.err;
  }
}

// The creation flows' sends that never reach the node (no blockhash) end as network failures too.
TEST_F(PoolReadRefusalsCli, CreationStepsThatNeverReachTheNodeAreNetworkFailures) {
  preload_mint(mint0);
  preload_mint(mint1);
  const std::string m0 = b58(mint0), m1 = b58(mint1);
  struct Case {
    std::vector<std::string> words;
    std::string err_end;
    std::optional<std::string> input = std::nullopt;
  };
  const std::vector<Case> cases = {
      {{"create", m0, m1},
       "Account setup failed: Failed to get recent blockhash\nerror: RpcError\n"},
      {{"create-wizard"},
       "Failed to get recent blockhash\nerror: RpcError\n",
       m0 + "\n" + m1 + "\n\n\nno\ny\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(args_trace(c.words));
    node_.admin("faults",
                R"({"method":"getLatestBlockhash","count":100,"status":503,"body":"busy"})");
    std::vector<std::string> args = {"--rpc-url", node_.url(), "pool"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    VmrRun r = run_vmr_in_process(args, {{"VELMOR_KEYPAIR", keypair_path}}, c.input);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
    node_.reset();
    preload_mint(mint0);
    preload_mint(mint1);
    node_.admin("airdrop", R"({"address":")" + b58(user) + R"(","lamports":10000000000})");
  }
  EXPECT_TRUE(recorded("send").empty());
}

// The node answers the pool read but not the charts' reads of the second pool: the first chart is
// drawn, the second explained, and the run ends as the network failure.
TEST_F(PoolReadRefusalsCli, CandlesDrawWhatTheyCanThenEndAsTheNetworkFailure) {
  preload_pool(pool_fields(), pool);
  const std::string absent = b58(fixture_key(0xB8));
  node_.admin("faults", R"({"method":"getAccountInfo","count":3,"status":503,"body":"busy"})");
  VmrRun r = vmr({"candles", absent, b58(pool)}, false);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_TRUE(r.err.starts_with("Error fetching pool: error.ServerError\n\n")) << r.err;
  EXPECT_NE(r.err.find(b58(pool)), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nerror: RpcError\n")) << r.err;

  // An absent pool is said and the next one drawn; the run then ends as that pool's failure.
  VmrRun answered = vmr({"candles", absent, b58(pool)}, false);
  EXPECT_EQ(answered.exit_code, 3) << answered.err;
  EXPECT_TRUE(answered.err.starts_with("Pool not found: " + absent + "\n")) << answered.err;
  EXPECT_NE(answered.err.find(b58(pool)), std::string::npos) << answered.err;
  EXPECT_TRUE(answered.err.ends_with("\nerror: AccountNotFound\n")) << answered.err;

  // A word that is no address is said where its chart would be, and fails the run too.
  VmrRun invalid = vmr({"candles", b58(pool), "0OIl"}, false);
  EXPECT_EQ(invalid.exit_code, 1) << invalid.err;
  EXPECT_TRUE(invalid.err.ends_with("\n  Invalid pool address: <not an address: 4 characters>\nerror: InvalidAddress\n"))
      << invalid.err;
}

TEST_F(PoolReadRefusalsCli, AnAccountOfAnotherOwnerIsNeverReadAsAPool) {
  // Pool bytes that would read as a healthy pool, but owned by the System program.
  preload(pool, kSystemProgramId, pool_account(pool_fields()).bytes());
  for (const Pubkey& m : {mint0, mint1, lp_mint}) preload_mint(m);
  preload_user_tokens(mint0, 1'000'000);
  const std::string p = b58(pool);
  const std::string refusal =
      "Error: Account " + p + " is not owned by the program " + program + "\n";
  const std::vector<std::vector<std::string>> cases = {
      {"show", p},
      {"quote", p, "0to1", "5"},
      {"stats", p},
      {"twap", p},
      {"swap", p, "0to1", "5"},
      {"swap", p, "0to1", "5", "--dry-run"},
      {"add-liquidity", p, "5", "5"},
      {"update-fee", p, "30"},
      {"flash-loan", p, "--amount0", "5"},
      {"swap-n", p, "0", "1", "5"},
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(args_trace(words));
    VmrRun r = vmr(words);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(r.err.ends_with(refusal + "error: InvalidAccountData\n")) << r.err;
  }
  EXPECT_TRUE(recorded("send").empty());
  EXPECT_TRUE(recorded("simulate").empty());

  // The owner that counts is the program in use: under the System program's id the same account
  // is that program's pool.
  VmrRun as_owner = run_vmr_in_process(
      {"--rpc-url", node_.url(), "--program-id", b58(kSystemProgramId), "pool", "show", p});
  EXPECT_EQ(as_owner.exit_code, 0) << as_owner.err;
  EXPECT_NE(as_owner.err.find("=== POOL DETAILS ===\n"), std::string::npos) << as_owner.err;
}

TEST_F(PoolReadRefusalsCli, FindPassesOverAnAccountOfAnotherOwner) {
  PoolFields f = pool_fields();
  const ProgramAddress pda = *find_program_address(
      std::vector<PdaSeed>{PdaSeed::text("pool"), PdaSeed::key(mint0)}, default_program_id());
  preload(pda.address, kSystemProgramId, pool_account(f).bytes());
  VmrRun r = vmr({"find", b58(mint0), b58(mint1)}, false);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n\nNo pool found for this token pair.\n")) << r.err;

  preload(pda.address, default_program_id(), pool_account(f).bytes());
  VmrRun owned = vmr({"find", b58(mint0), b58(mint1)}, false);
  EXPECT_EQ(owned.exit_code, 0) << owned.err;
  EXPECT_NE(owned.err.find("=== POOL FOUND ===\nAddress:   " + b58(pda.address) + "\n"),
            std::string::npos)
      << owned.err;
}

// A keypair path naming a FIFO with no writer: the load is refused at once, before any read of
// the chain. Should it ever wait, a writer opened after a while lets the run end, and the time
// taken fails the test.
TEST_F(PoolReadRefusalsCli, AKeypairPipeIsRefusedAtOnce) {
  preload_standard_pool(pool_fields());
  const std::string fifo = make_temp_dir() + "/id.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> ended = false;
  std::thread release([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!ended && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ended) return;
    const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
  });
  const size_t requests_before = request_count();
  const auto started = std::chrono::steady_clock::now();
  VmrRun r = vmr({"swap", b58(pool), "0to1", "5", "--keypair", fifo}, false);
  const auto took = std::chrono::steady_clock::now() - started;
  ended = true;
  release.join();
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(r.err.ends_with("Error opening keypair file '" + fifo +
                              "': not a regular file\nError: Failed to load keypair from '" + fifo +
                              "': error.InvalidKeypair\nerror: InvalidArgument\n"))
      << r.err;
  EXPECT_EQ(request_count(), requests_before);  // refused before the pool read
}

}  // namespace
}  // namespace vmr::testing
