// The settings snapshot and the Context that carries it: a command reads what its Context holds,
// whatever the environment says by the time it asks.
#include "core/context.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/commands/commands.hpp"
#include "core/config.hpp"
#include "core/global_flags.hpp"
#include "core/settings.hpp"
#include "support/captured_stderr.hpp"
#include "support/scoped_env.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;
using testing::ScopedEnv;

TEST(SettingsSnapshot, TakenOnceAndReadLikeTheEnvironment) {
  ScopedEnv service("VELMOR_SERVICE_URL", "https://taken.example");
  ScopedEnv relay("VELMOR_RELAY_URL", std::nullopt);
  ScopedEnv model("VELMOR_MODEL", "");
  ScopedEnv timeout("VELMOR_RPC_TIMEOUT_MS", "1500");
  const Settings taken = Settings::from_environment();
  // Later changes of the environment do not reach a snapshot already taken.
  ScopedEnv service_later("VELMOR_SERVICE_URL", "https://later.example");
  ScopedEnv timeout_later("VELMOR_RPC_TIMEOUT_MS", "9");

  EXPECT_EQ(taken.value(Setting::ServiceUrl), "https://taken.example");
  // A derived default follows the snapshot's own service URL.
  EXPECT_EQ(taken.value(Setting::RelayUrl), "wss://taken.example/vmrchan");
  EXPECT_EQ(taken.ms(Setting::RpcTimeoutMs), 1500u);
  // Set to the empty text is not unset; the value is still the default.
  EXPECT_EQ(taken.variable(Setting::AdvisorModel), std::optional<std::string>(""));
  EXPECT_EQ(taken.variable(Setting::RelayUrl), std::nullopt);
  EXPECT_EQ(taken.value(Setting::AdvisorModel), "");

  // A snapshot built by hand: nothing set is every default.
  Settings built;
  EXPECT_EQ(built.value(Setting::ServiceUrl), "https://velmor.example");
  EXPECT_EQ(built.ms(Setting::RpcTimeoutMs), 60000u);
  built.set(Setting::ServiceUrl, "http://127.0.0.1:7");
  EXPECT_EQ(built.value(Setting::RelayUrl), "wss://127.0.0.1:7/vmrchan");
  built.unset(Setting::ServiceUrl);
  EXPECT_EQ(built.value(Setting::ServiceUrl), "https://velmor.example");
}

TEST(SettingsSnapshot, ConfigurationResolvedFromTheSnapshot) {
  ScopedEnv network("VELMOR_NETWORK", "testnet");
  ScopedEnv rpc("VELMOR_RPC_URL", "http://env.example/rpc");
  ScopedEnv tvl("VELMOR_DEPRECATION_TVL_THRESHOLD", "7");
  Settings settings;
  settings.set(Setting::Network, "localhost")
      .set(Setting::DeprecationTvlThreshold, "42")
      .set(Setting::DeprecationEnabled, "0");
  auto config = load_config(GlobalFlags{}, settings);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->network, "localhost");
  EXPECT_EQ(config->rpc_url, "http://127.0.0.1:8899");
  EXPECT_EQ(config->deprecation_tvl_threshold, 42u);
  EXPECT_FALSE(config->deprecation_enabled);

  // A flag still wins over the snapshot's variable; a bad number is refused as from the
  // environment, named by its variable.
  GlobalFlags flags;
  flags.network = "devnet";
  settings.set(Setting::RpcUrl, "http://snap.example/rpc");
  config = load_config(flags, settings);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->network, "devnet");
  EXPECT_EQ(config->rpc_url, "http://snap.example/rpc");
  settings.set(Setting::DeprecationVolumeThreshold, "ten");
  std::string notes;
  EXPECT_FALSE(load_config(flags, settings, &notes).has_value());
  EXPECT_NE(notes.find("Error: VELMOR_DEPRECATION_VOLUME_THRESHOLD='ten' is not a whole number"),
            std::string::npos)
      << notes;
}

TEST(ContextSnapshot, CommandSeesItsContextNotTheEnvironment) {
  ScopedEnv explorer("VELMOR_EXPLORER_URL", "https://env-explorer.example");
  ScopedEnv timeout("VELMOR_RPC_TIMEOUT_MS", "1111");
  Settings settings;
  settings.set(Setting::ExplorerUrl, "https://snapshot-explorer.example")
      .set(Setting::RpcTimeoutMs, "2222");
  const Context ctx{Config{}, settings};
  EXPECT_EQ(ctx.settings().value(Setting::ExplorerUrl), "https://snapshot-explorer.example");

  CapturedStderr err;
  ASSERT_TRUE(run_config_command(ctx, {}).has_value());
  EXPECT_NE(err.text.find("https://snapshot-explorer.example"), std::string::npos) << err.text;
  EXPECT_NE(err.text.find("2222 ms"), std::string::npos) << err.text;
  EXPECT_EQ(err.text.find("env-explorer"), std::string::npos) << err.text;
  EXPECT_EQ(err.text.find("1111 ms"), std::string::npos) << err.text;

  // The RPC client it makes reads the same settings: its time-outs and CA file are the Context's.
  const RpcClient client = ctx.rpc_client(Config{});
  EXPECT_EQ(&client.settings_in_use(), &ctx.settings());
  EXPECT_EQ(client.settings_in_use().ms(Setting::RpcTimeoutMs), 2222u);
  EXPECT_EQ(&RpcClient{}.settings_in_use(), &current_settings());
  // So does a client of another endpoint.
  const RpcClient other = ctx.rpc_client_at("http://127.0.0.1:1/other");
  EXPECT_EQ(other.url, "http://127.0.0.1:1/other");
  EXPECT_EQ(&other.settings_in_use(), &ctx.settings());
}

}  // namespace
}  // namespace vmr
