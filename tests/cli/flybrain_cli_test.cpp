// `vmr flybrain` and `vmr strategy run` as processes: exit statuses and the final lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_case.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// Runs a table of command lines through vmr and compares the exit status and printed text of each
// with its row. A scripted local service stands in for the candle source, so the network failure
// is repeatable. The rows separate three endings: 0 for success, 1 for InvalidArgument and 2 for
// NetworkError.
TEST(FlybrainCli, ExitStatuses) {
  ServiceStandIn& service = ServiceStandIn::instance();
  service.script(
      ScriptedReply{.method = "POST", .path = "/hl/info", .status = 502, .always = true});
  const std::map<std::string, std::string> env = {{"VELMOR_SERVICE_URL", service.url()}};
  // A row holds the words, the environment, the exit status, the texts that must appear and,
  // optionally, texts that must not. In the strategy rows a skipped tick keeps status 0 while a
  // failed tick gives 1, and an interval of 0 is reported as 1s.
  const std::vector<CliCase> cases = {
      {{"flybrain", "selftest"},
       {},
       0,
       {"flybrain selftest:\n", "\nALL PASS — mushroom-body circuit verified.\n"},
       {"FAIL", "error:"}},
      {{"fly", "demo"}, {}, 0, {"     before: bull=>HOLD  bear=>HOLD\n"}, {"error:"}},
      {{"flybrain", "run"},
       {},
       1,
       {"Unknown flybrain subcommand: run\n\nvmr flybrain — ", "error: InvalidArgument\n"}},
      // The candles' service failing is a network failure.
      {{"flybrain", "decide", "--coin", "BTC"},
       env,
       2,
       {"candle fetch: HTTP 502 from Hyperliquid Info (upstream, not the coin)\n"
        "error: NetworkError\n"}},
      {{"flybrain", "decide"},
       {},
       1,
       {"Error: --pool <addr> or --coin <sym> required.\nerror: InvalidArgument\n"}},
      // No weights in the working directory: every tick is skipped, which is no failure.
      {{"strategy", "run", "--brain", "fly", "--interval", "0", "--max-iters", "2", "--preset",
        "2hop", "--amount", "5"},
       {},
       0,
       {"strategy run: mode=DRY-RUN interval=1s max-iters=finite\n",
        "\nstrategy run finished: 2 tick(s) ran, 0 failed, 2 skipped by --brain fly.\n"},
       {"error:"}},
      {{"strategy", "run", "--max-iters", "1", "--preset", "2hop", "--amount", "5"},
       {},
       1,
       {"Error: --pool <addr> required (at least one).\n  tick failed: InvalidArgument\n\nstrategy "
        "run finished: 1 tick(s) ran, 1 failed.\n"
        "error: InvalidArgument\n"}},
  };
  for (const CliCase& c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    expect_cli_case(c, run_vmr_in_process);
  }
  // The path is relative, so this looks in the test's own working directory, once after all rows
  // have run.
  EXPECT_FALSE(std::filesystem::exists("flybrain-selftest.weights"));
}

}  // namespace
}  // namespace vmr::testing
