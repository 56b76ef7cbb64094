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
       {{"VELMOR_KEYPAIR", " k.json "}},
       "mainnet",
       "http://mainnet.test",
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

// A network, or the deprecation switch, takes only its words (in their letter case, without
// blanks), from the environment and from the saved file: any other word is refused with the
// variable named, or the file's line and key, and no network is chosen for it. The file's line
// is refused only where its network would be read; under a network named above it, it is passed
// over with a warning.
TEST(LoadConfig, ANetworkOrSwitchOfNoWordIsRefusedFromEverySource) {
  const std::string networks =
      "Must be: mainnet, mainnet-beta, devnet, testnet, localhost, or localnet\n";
  struct Case {
    std::map<std::string, std::string> env;
    std::string file;  // the saved config.ini; empty: none
    GlobalFlags flags;
    std::string said;       // "{file}" stands for the file's path
    std::string network{};  // when taken
  };
  const std::string file_refusal =
      "Error: {file} line 1: key 'network': unknown network (known: mainnet, devnet, testnet, "
      "localhost)\n  'vmr config network <name>' replaces it\n";
  const std::string file_warning =
      "Warning: {file} line 1: key 'network': unknown network (known: mainnet, devnet, testnet, "
      "localhost); the line is ignored\n";
  std::vector<Case> cases;
  for (const std::string word :
       {"Mainnet", "MAINNET", "mainet", "mainnet ", " devnet", "", "foo", "dev\x1b[2Jnet"}) {
    cases.push_back({{{"VELMOR_NETWORK", word}},
                     "",
                     {},
                     "Error: Invalid network '" + shown_word(word) + "'. " + networks +
                         "  set by VELMOR_NETWORK; correct it or unset it\n"});
    // Named below a flag, it is refused all the same: the variable holds no network.
    cases.push_back({{{"VELMOR_NETWORK", word}},
                     "",
                     flags("devnet"),
                     "Error: Invalid network '" + shown_word(word) + "'. " + networks +
                         "  set by VELMOR_NETWORK; correct it or unset it\n"});
  }
  for (const std::string word : {"Mainnet", "mainet", "MAINNET"}) {
    cases.push_back({{}, "network = " + word + "\n", {}, file_refusal});
    cases.push_back({{},
                     "network = " + word + "\nrpc_url = http://saved.node\n",
                     flags(std::nullopt, "http://flag.node"),
                     file_refusal});
    cases.push_back(
        {{{"VELMOR_NETWORK", "testnet"}}, "network = " + word + "\n", {}, file_warning, "testnet"});
    cases.push_back(
        {{}, "network = " + word + "\n", flags("localhost"), file_warning, "localhost"});
  }
  for (const std::string word : {"yes", "TRUE", "on", "", "1 "}) {
    cases.push_back({{{"VELMOR_DEPRECATION_ENABLED", word}},
                     "",
                     {},
                     "Error: Invalid deprecation warnings '" + word +
                         "'. Must be: true, 1, false, or 0\n  set by VELMOR_DEPRECATION_ENABLED; "
                         "correct it or unset it\n"});
  }
  // The words themselves, from either source.
  for (const std::string word :
       {"mainnet", "mainnet-beta", "devnet", "testnet", "localhost", "localnet"}) {
    cases.push_back({{{"VELMOR_NETWORK", word}}, "", {}, "", word});
    cases.push_back({{}, "network = " + word + "\n", {}, "", word});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE("file '" + c.file + "' " +
                 (c.env.empty() ? "" : c.env.begin()->first + "='" + c.env.begin()->second + "'"));
    ControlledEnv env(c.env);
    const std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmor";
    if (!c.file.empty()) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      std::ofstream(folder + "/config.ini") << c.file;
    }
    std::string said = c.said;
    if (const size_t at = said.find("{file}"); at != std::string::npos) {
      said.replace(at, 6, folder + "/config.ini");
    }
    std::string notes;
    auto cfg = load_config(c.flags, &notes);
    EXPECT_EQ(notes, said);
    if (c.network.empty()) {
      ASSERT_FALSE(cfg.has_value());
      EXPECT_EQ(cfg.error(), Error::InvalidArgument);
    } else {
      ASSERT_TRUE(cfg.has_value());
      EXPECT_EQ(cfg->network, c.network);
    }
  }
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
      {"false", {{"VELMOR_DEPRECATION_ENABLED", "false"}}, std::nullopt, false},
      {"0", {{"VELMOR_DEPRECATION_ENABLED", "0"}}, std::nullopt, false},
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
