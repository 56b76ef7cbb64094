#include "core/config.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/global_flags.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

const char* const kVars[] = {
    "VELMOR_NETWORK",
    "VELMOR_RPC_URL",
    "VELMOR_KEYPAIR",
    "VELMOR_DEPRECATION_ENABLED",
    "VELMOR_DEPRECATION_TVL_THRESHOLD",
    "VELMOR_DEPRECATION_VOLUME_THRESHOLD",
    "VELMOR_DEPRECATION_LIQUIDITY_THRESHOLD",
    "VELMOR_MAINNET_RPC_URL",
    "VELMOR_DEVNET_RPC_URL",
    "VELMOR_TESTNET_RPC_URL",
    "XDG_CONFIG_HOME",
};

// Gives each case exactly the listed variables, and puts everything back afterwards.
class ControlledEnv {
 public:
  explicit ControlledEnv(const std::map<std::string, std::string>& vars) {
    for (const char* name : kVars) {
      if (const char* v = std::getenv(name)) saved_[name] = v;
      ::unsetenv(name);
    }
    // The per-network endpoints point at recognisable addresses so the chosen one shows.
    ::setenv("VELMOR_MAINNET_RPC_URL", "http://mainnet.test", 1);
    ::setenv("VELMOR_DEVNET_RPC_URL", "http://devnet.test", 1);
    ::setenv("VELMOR_TESTNET_RPC_URL", "http://testnet.test", 1);
    // A per-user folder of its own, empty unless the case writes a saved file into it.
    ::setenv("XDG_CONFIG_HOME", testing::make_temp_dir().c_str(), 1);
    for (const auto& [k, v] : vars) ::setenv(k.c_str(), v.c_str(), 1);
  }
  ~ControlledEnv() {
    for (const char* name : kVars) ::unsetenv(name);
    for (const auto& [k, v] : saved_) ::setenv(k.c_str(), v.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

GlobalFlags flags(std::optional<std::string_view> network, std::optional<std::string_view> url = {},
                  std::optional<std::string_view> keypair = {}) {
  GlobalFlags f;
  f.network = network;
  f.rpc_url = url;
  f.keypair_path = keypair;
  return f;
}

struct ConfigCase {
  const char* name;
  GlobalFlags flags;
  std::map<std::string, std::string> env;
  std::string network;
  std::string rpc_url;
  std::optional<std::string> keypair;
};

TEST(LoadConfig, ResolvesFlagsThenEnvironmentThenNetworkDefaults) {
  const ConfigCase cases[] = {
      {"nothing given", {}, {}, "mainnet", "http://mainnet.test", std::nullopt},
      {"localnet",
       {},
       {{"VELMOR_NETWORK", "localnet"}},
       "localnet",
       "http://127.0.0.1:8899",
       std::nullopt},
      {"localhost flag",
       flags("localhost"),
       {},
       "localhost",
       "http://127.0.0.1:8899",
       std::nullopt},
      {"mainnet-beta",
       {},
       {{"VELMOR_NETWORK", "mainnet-beta"}},
       "mainnet-beta",
       "http://mainnet.test",
       std::nullopt},
      {"testnet",
       {},
       {{"VELMOR_NETWORK", "testnet"}},
       "testnet",
       "http://testnet.test",
       std::nullopt},
      {"devnet", flags("devnet"), {}, "devnet", "http://devnet.test", std::nullopt},
      {"unknown name keeps its text, devnet endpoint",
       {},
       {{"VELMOR_NETWORK", "foo"}},
       "foo",
       "http://devnet.test",
       std::nullopt},
      {"empty network name is still a name",
       {},
       {{"VELMOR_NETWORK", ""}},
       "",
       "http://devnet.test",
       std::nullopt},
      {"flag beats variable for the network",
       flags("devnet"),
       {{"VELMOR_NETWORK", "mainnet"}},
       "devnet",
       "http://devnet.test",
       std::nullopt},
      {"explicit URL beats the network default",
       flags("localhost"),
       {{"VELMOR_RPC_URL", "http://my.node:1"}},
       "localhost",
       "http://my.node:1",
       std::nullopt},
      {"URL flag beats URL variable",
       flags(std::nullopt, "http://flag.node"),
       {{"VELMOR_RPC_URL", "http://env.node"}},
       "mainnet",
       "http://flag.node",
       std::nullopt},
      // (An RPC URL holds no blank at all: it is refused, see below.)
      {"variable values are not trimmed",
       {},
       {{"VELMOR_NETWORK", "devnet "}, {"VELMOR_KEYPAIR", " k.json "}},
       "devnet ",
       "http://devnet.test",
       " k.json "},
      {"keypair from the environment",
       {},
       {{"VELMOR_KEYPAIR", "/k/env.json"}},
       "mainnet",
       "http://mainnet.test",
       "/k/env.json"},
      {"keypair flag beats variable",
       flags(std::nullopt, std::nullopt, "flag.json"),
       {{"VELMOR_KEYPAIR", "/k/env.json"}},
       "mainnet",
       "http://mainnet.test",
       "flag.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlledEnv env(c.env);
    auto cfg = load_config(c.flags);
    ASSERT_TRUE(cfg.has_value());
    EXPECT_EQ(cfg->network, c.network);
    EXPECT_EQ(cfg->rpc_url, c.rpc_url);
    EXPECT_EQ(cfg->keypair_path, c.keypair);
  }
}

// The saved file sits below the flags and the environment, above the defaults; its endpoint goes
// with its network.
TEST(LoadConfig, SavedFileComesBelowFlagsAndEnvironment) {
  struct Case {
    const char* name;
    std::string file;
    GlobalFlags flags;
    std::map<std::string, std::string> env;
    std::string network;
    std::string rpc_url;
    std::string printed = "";
  };
  const std::vector<Case> cases = {
      {"no file", "", {}, {}, "mainnet", "http://mainnet.test"},
      {"the file's network", "network = devnet\n", {}, {}, "devnet", "http://devnet.test"},
      {"the file's network and endpoint",
       "network = localhost\nrpc_url = http://saved.node:1/v2/k\n",
       {},
       {},
       "localhost",
       "http://saved.node:1/v2/k"},
      {"the file's endpoint alone",
       "rpc_url = http://saved.node\n",
       {},
       {},
       "mainnet",
       "http://saved.node"},
      {"the environment's network wins, with its own endpoint",
       "network = localhost\nrpc_url = http://saved.node\n",
       {},
       {{"VELMOR_NETWORK", "testnet"}},
       "testnet",
       "http://testnet.test"},
      {"a network flag wins, with its own endpoint",
       "network = testnet\nrpc_url = http://saved.node\n",
       flags("localhost"),
       {},
       "localhost",
       "http://127.0.0.1:8899"},
      {"the environment's endpoint wins",
       "network = devnet\nrpc_url = http://saved.node\n",
       {},
       {{"VELMOR_RPC_URL", "http://env.node"}},
       "devnet",
       "http://env.node"},
      {"an endpoint flag wins",
       "rpc_url = http://saved.node\n",
       flags(std::nullopt, "http://flag.node"),
       {},
       "mainnet",
       "http://flag.node"},
      {"a malformed line is reported and the rest still read",
       "network: devnet\nrpc_url = http://saved.node\n",
       {},
       {},
       "mainnet",
       "http://saved.node",
       " line 1: expected 'key = value'; the line is ignored\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlledEnv env(c.env);
    const std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmor";
    if (!c.file.empty()) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      std::ofstream(folder + "/config.ini") << c.file;
    }
    std::string captured;
    set_stderr_capture(&captured);
    auto cfg = load_config(c.flags);
    set_stderr_capture(nullptr);
    ASSERT_TRUE(cfg.has_value());
    EXPECT_EQ(cfg->network, c.network);
    EXPECT_EQ(cfg->rpc_url, c.rpc_url);
    EXPECT_EQ(captured, c.printed.empty() ? "" : "Warning: " + folder + "/config.ini" + c.printed);
  }
}

// An RPC URL that the --rpc-url flag would refuse is refused wherever it was set, with the flag's
// words and where it came from; one that no command reads (the file's, under a chosen network)
// refuses nothing.
TEST(LoadConfig, AnEndpointOfAnotherSchemeIsRefusedFromEverySource) {
  const std::string refused = "Error: Invalid RPC URL '{}'. Must start with http:// or https://\n";
  const std::string from_env = "  set by VELMOR_RPC_URL; correct it or unset it\n";
  const std::string from_file =
      "  saved in {file} (rpc_url); 'vmr config set rpc_url <url>' replaces it\n";
  struct Case {
    std::string url;
    std::string source;  // "env" or "file"
    std::optional<std::string> network_flag = std::nullopt;
    bool refused = true;
  };
  const std::vector<Case> cases = {
      {"file:///etc/hostname", "env"},
      {"file:///etc/hostname", "file"},
      {"ftp://x", "env"},
      {"ftp://x", "file"},
      {" http://x", "env"},
      {"gopher://x", "file"},
      {"", "env"},
      {"127.0.0.1:8899", "file"},
      {"ftp://x", "file", "devnet", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " '" + c.url + "'");
    std::map<std::string, std::string> vars;
    if (c.source == "env") vars["VELMOR_RPC_URL"] = c.url;
    ControlledEnv env(vars);
    const std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmor";
    if (c.source == "file") {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      std::ofstream(folder + "/config.ini") << "rpc_url = " << c.url << "\n";
    }
    std::string notes;
    auto cfg = load_config(flags(c.network_flag), &notes);
    if (!c.refused) {
      ASSERT_TRUE(cfg.has_value());
      EXPECT_EQ(cfg->rpc_url, "http://devnet.test");
      EXPECT_EQ(notes, "");
      continue;
    }
    ASSERT_FALSE(cfg.has_value());
    EXPECT_EQ(cfg.error(), Error::InvalidArgument);
    std::string said = fmt::format(fmt::runtime(refused), c.url);
    if (c.source == "env") {
      said += from_env;
    } else {
      std::string line = from_file;
      line.replace(line.find("{file}"), 6, folder + "/config.ini");
      said += line;
    }
    EXPECT_EQ(notes, said);
  }
  // The flag itself is checked before it gets here, and refused here as well.
  ControlledEnv env({});
  std::string notes;
  EXPECT_EQ(load_config(flags(std::nullopt, "ftp://x"), &notes).error(), Error::InvalidArgument);
  EXPECT_EQ(notes, fmt::format(fmt::runtime(refused), "ftp://x"));
}

TEST(LoadConfig, ProgramIdAndVerboseComeFromTheFlags) {
  ControlledEnv env({});
  auto plain = load_config({});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->program_id, default_program_id());
  EXPECT_FALSE(plain->verbose);

  GlobalFlags given;
  given.program_id = Pubkey{};
  given.program_id.bytes[0] = 7;
  given.verbose = true;
  auto cfg = load_config(given);
  ASSERT_TRUE(cfg.has_value());
  EXPECT_EQ(cfg->program_id, given.program_id);
  EXPECT_TRUE(cfg->verbose);
}

struct DeprecationCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::optional<Error> error;
  bool enabled = true;
  uint64_t tvl = 1'000'000'000, volume = 1'000'000'000, liquidity = 1'000'000;
  const char* printed = "";  // the variable a refused value names
};

TEST(LoadConfig, DeprecationSwitchAndThresholds) {
  const DeprecationCase cases[] = {
      {"defaults", {}, std::nullopt},
      {"true", {{"VELMOR_DEPRECATION_ENABLED", "true"}}, std::nullopt, true},
      {"1", {{"VELMOR_DEPRECATION_ENABLED", "1"}}, std::nullopt, true},
      {"yes", {{"VELMOR_DEPRECATION_ENABLED", "yes"}}, std::nullopt, false},
      {"TRUE", {{"VELMOR_DEPRECATION_ENABLED", "TRUE"}}, std::nullopt, false},
      {"0", {{"VELMOR_DEPRECATION_ENABLED", "0"}}, std::nullopt, false},
      {"empty", {{"VELMOR_DEPRECATION_ENABLED", ""}}, std::nullopt, false},
      {"all three thresholds",
       {{"VELMOR_DEPRECATION_TVL_THRESHOLD", "5"},
        {"VELMOR_DEPRECATION_VOLUME_THRESHOLD", "1_000"},
        {"VELMOR_DEPRECATION_LIQUIDITY_THRESHOLD", "18446744073709551615"}},
       std::nullopt,
       true,
       5,
       1000,
       18446744073709551615u},
      {.name = "letters",
       .env = {{"VELMOR_DEPRECATION_TVL_THRESHOLD", "12abc"}},
       .error = Error::InvalidCharacter,
       .printed = "Error: VELMOR_DEPRECATION_TVL_THRESHOLD='12abc' is not a whole number"},
      {.name = "twenty nines",
       .env = {{"VELMOR_DEPRECATION_TVL_THRESHOLD", std::string(20, '9')}},
       .error = Error::Overflow,
       .printed = "Error: VELMOR_DEPRECATION_TVL_THRESHOLD='99999999999999999999' is not a whole "
                  "number"},
      {.name = "negative (below the unsigned range)",
       .env = {{"VELMOR_DEPRECATION_VOLUME_THRESHOLD", "-1"}},
       .error = Error::Overflow,
       .printed = "Error: VELMOR_DEPRECATION_VOLUME_THRESHOLD='-1' is not a whole number"},
      {.name = "empty threshold",
       .env = {{"VELMOR_DEPRECATION_LIQUIDITY_THRESHOLD", ""}},
       .error = Error::InvalidCharacter,
       .printed = "Error: VELMOR_DEPRECATION_LIQUIDITY_THRESHOLD='' is not a whole number"},
      {.name = "TVL is judged before liquidity",
       .env = {{"VELMOR_DEPRECATION_TVL_THRESHOLD", std::string(20, '9')},
               {"VELMOR_DEPRECATION_LIQUIDITY_THRESHOLD", "x"}},
       .error = Error::Overflow,
       .printed = "Error: VELMOR_DEPRECATION_TVL_THRESHOLD='99999999999999999999' is not a whole "
                  "number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlledEnv env(c.env);
    std::string captured;
    set_stderr_capture(&captured);
    auto cfg = load_config({});
    set_stderr_capture(nullptr);
    if (*c.printed == '\0') {
      EXPECT_EQ(captured, "");
    } else {
      // One line naming the variable, its text and what it must hold.
      EXPECT_EQ(captured, std::string(c.printed) +
                              " from 0 to 18446744073709551615; correct it or unset it for the "
                              "default\n");
    }
    if (c.error) {
      ASSERT_FALSE(cfg.has_value());
      EXPECT_EQ(cfg.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(cfg.has_value());
    EXPECT_EQ(cfg->deprecation_enabled, c.enabled);
    EXPECT_EQ(cfg->deprecation_tvl_threshold, c.tvl);
    EXPECT_EQ(cfg->deprecation_volume_threshold, c.volume);
    EXPECT_EQ(cfg->deprecation_liquidity_threshold, c.liquidity);
  }
}

TEST(ConfigMessages, ExactTexts) {
  std::string captured;
  set_stderr_capture(&captured);
  print_keypair_load_error(Error::PublicKeyMismatch);
  print_no_keypair_specified();
  print_invalid_priority_fee();
  set_stderr_capture(nullptr);
  EXPECT_EQ(captured,
            "Error loading keypair: error.PublicKeyMismatch\n"
            "Error: No keypair specified. Use --keypair or set VELMOR_KEYPAIR\n"
            "Error: Invalid priority fee\n");
}

}  // namespace
}  // namespace vmr
