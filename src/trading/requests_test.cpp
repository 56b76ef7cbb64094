// The trading family's requests to outside services take their connect time-out and trusted
// authorities from the settings they are handed, and keep the whole-transfer bound each sets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/request_settings_check.hpp"
#include "trading/evm/commands.hpp"
#include "trading/evm/rpc.hpp"
#include "trading/flybrain/candles.hpp"
#include "trading/pump/feed.hpp"
#include "trading/strategy/agent.hpp"
#include "trading/strategy/arb_check.hpp"
#include "trading/strategy/exec.hpp"

namespace vmr {
namespace {

TEST(TradingRequests, BoundAndTrustedAsTheirSettingsSay) {
  // No site keeps the RPC bound for its whole transfer: each sets its own.
  const Settings settings = testing::with_request_bounds(Settings());
  const auto site = [&](const char* name, std::function<void(const Settings&)> request) {
    return testing::RequestCase{name, "{}", false, [&settings, request] { request(settings); },
                                true};
  };
  const testing::RequestCase cases[] = {
      site("pump fee tuple",
           [](const Settings& s) { (void)pump_fetch_fee_tuple(s, "MINT", true); }),
      site("pump feed", [](const Settings& s) { (void)pump_fetch_feed(s, 7000); }),
      site("candles",
           [](const Settings& s) { (void)fetch_candles(s, "BTC", "1h", 2, 1'700'000'000'000); }),
      site("jupiter quote", [](const Settings& s) { (void)fetch_jupiter_quote(s, "A", "B", 5); }),
      site("strategy ai",
           [](const Settings& s) {
             const std::vector<std::string_view> words = {"--ai", "x"};
             (void)strategy_agent(testing::command_context_with(s), words);
           }),
      site("chain cross-check",
           [](const Settings& s) {
             StrategyProgram program;
             program.n_ops = 1;
             program.len = 1;
             (void)strategy_chain_cross_check(s, program, StrategyOptions{}, 1);
           }),
      site("evm node",
           [](const Settings& s) { (void)evm::evm_rpc_post(s, "http://node.test", "{}"); }),
      site("rh launches",
           [](const Settings& s) { (void)evm::rh_launches(testing::command_context_with(s), {}); }),
  };
  const testing::CapturedStderr quiet;
  testing::expect_requests_follow_the_settings(cases);
}

}  // namespace
}  // namespace vmr
