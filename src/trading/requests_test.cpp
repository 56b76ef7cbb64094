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
#include "support/fake_curl_script.hpp"
#include "support/scoped_env.hpp"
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
  const Settings settings = Settings()
                                .set(Setting::CaFile, "/etc/trading-test/ca.pem")
                                .set(Setting::RpcConnectTimeoutMs, "1234")
                                .set(Setting::RpcTimeoutMs, "4321");
  struct Site {
    const char* name;
    std::function<void(const Settings&)> request;
  };
  const std::vector<Site> sites = {
      {"pump fee tuple", [](const Settings& s) { (void)pump_fetch_fee_tuple(s, "MINT", true); }},
      {"pump feed", [](const Settings& s) { (void)pump_fetch_feed(s, 7000); }},
      {"candles",
       [](const Settings& s) { (void)fetch_candles(s, "BTC", "1h", 2, 1'700'000'000'000); }},
      {"jupiter quote", [](const Settings& s) { (void)fetch_jupiter_quote(s, "A", "B", 5); }},
      {"strategy ai",
       [](const Settings& s) {
         const std::vector<std::string_view> words = {"--ai", "x"};
         (void)strategy_agent(testing::command_context_with(s), words);
       }},
      {"chain cross-check",
       [](const Settings& s) {
         StrategyProgram program;
         program.n_ops = 1;
         program.len = 1;
         (void)strategy_chain_cross_check(s, program, StrategyOptions{}, 1);
       }},
      {"evm node", [](const Settings& s) { (void)evm::evm_rpc_post(s, "http://node.test", "{}"); }},
      {"rh launches",
       [](const Settings& s) { (void)evm::rh_launches(testing::command_context_with(s), {}); }},
  };
  testing::FakeCurlScript fake;
  const testing::ScopedEnv path("PATH", testing::FakeCurlScript::path());
  for (const Site& site : sites) {
    SCOPED_TRACE(site.name);
    fake.fresh();
    fake.script({"printf '{}\\n200'"});
    {
      const testing::CapturedStderr quiet;
      site.request(settings);
    }
    const std::string config = fake.file("stdin1");
    EXPECT_TRUE(config.starts_with("connect-timeout = 1.234\nmax-time = ")) << config;
    EXPECT_EQ(config.find("max-time = 4.321\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\ncacert = \"/etc/trading-test/ca.pem\"\n"), std::string::npos)
        << config;
  }
}

}  // namespace
}  // namespace vmr
