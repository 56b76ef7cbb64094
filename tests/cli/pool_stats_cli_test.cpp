// `vmr pool stats` and `vmr pool candles` / `chart` as a user runs them against the local node,
// and the live chart view putting the terminal back when it is interrupted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/vmr_in_process.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// These are terminal control strings: ?1049h switches to the alternate screen and ?25l hides the
// cursor. Leaving undoes both in reverse order, and the live test compares the exact bytes, so the
// two strings must stay mirror images.
const std::string kEnterLive = "\x1b[?1049h\x1b[?25l";
const std::string kLeaveLive = "\x1b[?25h\x1b[?1049l";
// This text closes the footer of a live pass, so finding it in the captured output means the pass
// was written to its end.
const std::string kFooterEnd = "Ctrl-C to stop";

// The same tag gives the same address text, and each test uses its own tags. The result is copied
// into a std::string because buf dies with this call.
std::string stats_key_text(uint8_t tag) {
  std::array<char, kPubkeyBase58Max> buf;
  return std::string(pubkey_to_base58(fixture_key(tag), buf));
}

class PoolStatsCli : public ::testing::Test {
 protected:
  void SetUp() override { node_.reset(); }
  // The JSON is joined by hand with no escaping, which works because base58 addresses and base64
  // data contain no quotes or backslashes. The default program is set as owner.
  void preload(const std::string& address, const std::vector<uint8_t>& data) {
    node_.admin("accounts", R"([{"address":")" + address + R"(","owner":")" +
                                std::string(kDefaultProgramIdText) +
                                R"(","lamports":10000000,"data":")" + base64_encode(data) +
                                R"("}])");
  }
  // Three hourly candles (newest at slot 2) and one daily candle.
  void preload_pool(const std::string& address) {
    // Candle values are open, distance up to the high, distance down to the low, signed distance
    // to the close, and volume, with prices scaled by 1e6. Slot 1 opens at 1'020'000, so its high
    // is 1'030'000, its low 990'000 and its close 990'000, which the report prints as 1.030000,
    // 0.990000 and 0.990000.
    PoolFields f;
    f.hourly_index = 2;
    f.daily_index = 0;
    f.admin_fee0 = 2'500'000'000;
    f.admin_fee1 = 0;
    AccountBuilder b = pool_account(f);
    put_candle(b, false, 0, {1'000'000, 30'000, 30'000, 20'000, 4});
    put_candle(b, false, 1, {1'020'000, 10'000, 30'000, -30'000, 8});
    put_candle(b, false, 2, {990'000, 30'000, 0, 30'000, 2});
    put_candle(b, true, 0, {1'000'000, 0, 0, 5'000, 12});
    preload(address, b.bytes());
  }
  VmrRun vmr(const std::vector<std::string>& args) {
    return run_vmr_in_process(args, {{"VELMOR_RPC_URL", node_.url()}});
  }

  // The node is one instance shared by the tests, so accounts and faults would carry over from one
  // to the next without the reset in SetUp.
  LocalNode& node_ = LocalNode::instance();
};

TEST_F(PoolStatsCli, StatsReport) {
  const std::string pool = stats_key_text(0x71);
  preload_pool(pool);
  // The extra word after the address checks that surplus positional arguments do not stop the
  // command.
  VmrRun r = vmr({"pool", "stats", pool, "ignored"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The whole report is compared, so spacing and order count too. Rows run from the newest slot
  // backwards: slot 2 is "now", slot 1 is "1h" and slot 0 is "2h". The raw fee of 2500000000 is
  // shown with nine decimals as 2.500000.
  EXPECT_EQ(r.err, "Fetching pool stats for " + pool +
                       "...\n\n"
                       "=== POOL STATISTICS ===\n\n"
                       "Trade Count:    7\n"
                       "Trade Sum:      77\n"
                       "Max Price:      1100000 (scaled 1e6)\n"
                       "Min Price:      900000 (scaled 1e6)\n"
                       "Last Hour Slot: 480000\n\n"
                       "Avg Price (1h): 1.010000\n"
                       "Avg Price (7d): 1.005000\n\n"
                       "=== HOURLY CANDLES (last 24h) ===\n"
                       " Ago  | Open      | High      | Low       | Close     | Vol\n"
                       "------+-----------+-----------+-----------+-----------+-----\n"
                       "   now |  0.990000 |  1.020000 |  0.990000 |  1.020000 | 2\n"
                       "  1h  |  1.020000 |  1.030000 |  0.990000 |  0.990000 | 8\n"
                       "  2h  |  1.000000 |  1.030000 |  0.970000 |  1.020000 | 4\n"
                       "\n=== ACCUMULATED FEES ===\n"
                       "Fee 0 (token0): 2.500000 (2500000000 raw)\n"
                       "Fee 1 (token1): 0.000000 (0 raw)\n"
                       "\nNext steps:\n"
                       "  $ vmr pool show " +
                       pool + "\n  $ vmr pool twap " + pool + "\n  $ vmr pool quote " + pool +
                       "\n\n");
  EXPECT_TRUE(r.out.empty());
  // The log keeps the request body as an escaped string, so the raw literal has to contain the
  // backslashes before the quotes.
  EXPECT_NE(node_.log().find(R"(\"commitment\":\"confirmed\")"), std::string::npos);
}

TEST_F(PoolStatsCli, StatsRefusals) {
  // The first address is never loaded, while the second exists but holds farm data, which
  // separates "not found" from "found but not a pool".
  const std::string absent = stats_key_text(0x72), farm = stats_key_text(0x73);
  preload(farm, farm_account().bytes());
  struct Case {
    std::vector<std::string> args;
    std::string fault;  // a getAccountInfo fault to install first, when not empty
    // The rows tell three failures apart: 1 for bad input or unparsable data, 2 for an RPC error
    // and 3 for a missing account.
    int exit_code;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"pool", "stats"},
       "",
       1,
       "Error: Pool address required\nUsage: vmr pool stats <address>\nerror: MissingArgument\n"},
      {{"pool", "stats", "0OIl"},
       "",
       1,
       "Error: Invalid pool address: <not an address: 4 characters>\nerror: InvalidAddress\n"},
      {{"pool", "stats", absent},
       "",
       3,
       "Fetching pool stats for " + absent + "...\n\nPool not found: " + absent +
           "\nerror: AccountNotFound\n"},
      {{"pool", "stats", farm},
       "",
       1,
       "Fetching pool stats for " + farm +
           "...\n\nError parsing pool data: error.InvalidDataSize\nerror: InvalidArgument\n"},
      {{"pool", "stats", farm},
       R"({"method":"getAccountInfo","count":1,"rpcError":{"code":-32000,"message":"down"}})",
       2,
       "Fetching pool stats for " + farm +
           "...\n\nError fetching pool: error.NoResult\nerror: RpcError\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    // The faulted row reuses the farm address, which without the fault ends in a parse error with
    // exit code 1. Exit code 2 therefore shows that the RPC error was reported.
    if (!c.fault.empty()) node_.admin("faults", c.fault);
    VmrRun r = vmr(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(PoolStatsCli, CandlesOnceAndItsAlias) {
  const std::string pool = stats_key_text(0x74);
  preload_pool(pool);
  const std::string title = "  " + pool + "  (3 24h bars, oldest left)";
  for (const std::string word : {"candles", "chart"}) {
    SCOPED_TRACE(word);
    VmrRun r = vmr({"pool", word, pool, "--ma", "2"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with(title)) << r.err;
    EXPECT_TRUE(r.err.ends_with("  · = SMA(2)\x1b[K\n")) << r.err;
    EXPECT_EQ(r.err.find("Next steps"), std::string::npos);
  }

  // Daily ring, and a second pool that is not there: one chart, an empty line, one line.
  const std::string absent = stats_key_text(0x75);
  // The missing second pool decides the exit code even though the first chart was drawn in full.
  VmrRun r = vmr({"pool", "candles", "-d", pool, absent});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(r.err.starts_with("  " + pool + "  (1 7d bar, oldest left)")) << r.err;
  EXPECT_TRUE(r.err.ends_with("\x1b[K\n\nPool not found: " + absent + "\nerror: AccountNotFound\n"))
      << r.err;

  for (const std::string word : {"candles", "chart"}) {
    SCOPED_TRACE(word);
    // The 4 belongs to --ma and must not be taken for a pool address. The exact comparison below
    // also shows that no screen-switching bytes are written before this refusal.
    VmrRun none = vmr({"pool", word, "--live", "--ma", "4"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.err,
              "Error: at least one pool address required\n"
              "Usage: vmr pool candles <address>... [--live] [--daily] [--interval N]\n"
              "error: MissingArgument\n");
  }
}

// Runs `vmr pool candles <pool> --live` with its standard error on a pipe, waits for the first
// full pass, sends `sig`, and returns everything it wrote and how it ended.
struct LiveRun {
  std::string err;
  // This is the raw waitpid status, to be read with the WIF macros and not as an exit code.
  int status = 0;
  bool saw_pass = false;
};

LiveRun interrupt_live_view(const std::string& url, const std::string& pool, int sig) {
  int fds[2];
  // Close-on-exec keeps the original descriptors out of the child; the copy made by dup2 onto
  // standard error stays open. If the pipe fails, the empty result has saw_pass false and the
  // caller's assertion fails.
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const pid_t pid = spawn_vmr({"pool", "candles", pool, "--live"},
                              {{"VELMOR_RPC_URL", url},
                               // 5 s between passes become 50 ms.
                               {"VELMOR_WAIT_SCALE", "0.01"}},
                              actions);
  // The parent's write end is closed next. While it stayed open, read could never report end of
  // file after the child exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  LiveRun run;
  if (pid < 0) {
    ::close(fds[0]);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool sent = false;
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    // The 100 ms timeout lets the loop check its deadline even when the child writes nothing. A
    // hang-up also sets revents, so the read below sees the end of the stream.
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) < 0) break;
    if (p.revents != 0) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      run.err.append(buf, static_cast<size_t>(n));
    }
    // The search covers all the text so far because a read may split the footer. The signal goes
    // out once, and reading continues afterwards to collect what the child writes while it stops.
    if (!sent && run.err.find(kFooterEnd) != std::string::npos) {
      run.saw_pass = true;
      ::kill(pid, sig);
      sent = true;
    }
  }
  // A child that never finished a pass got no signal, so it is killed here; otherwise waitpid
  // could block forever.
  if (!sent) ::kill(pid, SIGKILL);
  ::close(fds[0]);
  ::waitpid(pid, &run.status, 0);
  return run;
}

TEST_F(PoolStatsCli, LiveViewPutsTheTerminalBackWhenInterrupted) {
  const std::string pool = stats_key_text(0x76);
  preload_pool(pool);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    LiveRun run = interrupt_live_view(node_.url(), pool, sig);
    ASSERT_TRUE(run.saw_pass) << run.err;
    // The process has to die of the signal itself. Restoring the screen and then exiting with a
    // normal code would fail here.
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == sig) << run.status;
    EXPECT_TRUE(run.err.starts_with(kEnterLive + "\x1b[2J\x1b[H  " + pool)) << run.err;
    EXPECT_NE(run.err.find("\n  live · 5s · 1 pool · " + kFooterEnd), std::string::npos);
    EXPECT_TRUE(run.err.ends_with(kLeaveLive)) << run.err.substr(run.err.size() - 40);
    // The first match must also be the last bytes of the output, so the restore sequence is
    // written exactly once.
    EXPECT_EQ(run.err.find(kLeaveLive), run.err.size() - kLeaveLive.size());
  }
}

}  // namespace
}  // namespace vmr::testing
