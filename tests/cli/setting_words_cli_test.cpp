// A setting whose value is one of a list of words takes only its words, from every place that can
// set it (the environment, config.ini), as the flag of the same setting does: a network named in
// another letter case, misspelt or with a blank is refused with the variable (or the file's line
// and key) named, exit 1, and no node is asked anything; the words themselves still choose their
// network.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "core/strings.hpp"
#include "support/cli_case.hpp"
#include "support/loopback_peer.hpp"
#include "support/test_files.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// A source of the network: the variable, or config.ini's key.
enum class Source { Variable, File };

struct NetworkRun {
  VmrRun run;
  std::string file;  // config.ini's path
};

// `vmr <args>` with every network's endpoint at `peer` (each under its own path), the network
// `word` set by `source`.
NetworkRun run_with_network(const LoopbackPeer& peer, const std::vector<std::string>& args,
                            Source source, const std::string& word) {
  const std::string config = make_temp_dir();
  std::map<std::string, std::string> env = {
      {"XDG_CONFIG_HOME", config},
      {"VELMOR_MAINNET_RPC_URL", peer.url("/mainnet")},
      {"VELMOR_DEVNET_RPC_URL", peer.url("/devnet")},
      {"VELMOR_TESTNET_RPC_URL", peer.url("/testnet")},
  };
  const std::string file = config + "/velmor/config.ini";
  if (source == Source::Variable) {
    env["VELMOR_NETWORK"] = word;
  } else {
    EXPECT_EQ(::mkdir((config + "/velmor").c_str(), 0700), 0);
    std::ofstream(file) << "network = " << word << "\n";
  }
  return {run_vmr_in_process(args, env), file};
}

TEST(SettingWordsCli, ANetworkOfNoWordIsRefusedBeforeAnyRequest) {
  LoopbackPeer peer(PeerMode::Echo);
  const std::vector<std::vector<std::string>> commands = {
      {"pool", "list"},
      {"config", "show"},
      {"balance", "11111111111111111111111111111111"},
  };
  const std::vector<std::string> words = {"Mainnet", "MAINNET",  "mainet", "mainnet ",
                                          " devnet", "devnet\n", ""};
  size_t requests = 0;
  for (const auto& args : commands) {
    for (const Source source : {Source::Variable, Source::File}) {
      for (const std::string& word : words) {
        // config.ini's values are trimmed and an empty one is none: not a word of its own there.
        if (source == Source::File && (word.empty() || word != trim(word, " \n"))) continue;
        SCOPED_TRACE(args_trace(args) + (source == Source::File ? " file: '" : " variable: '") +
                     word + "'");
        const NetworkRun r = run_with_network(peer, args, source, word);
        EXPECT_EQ(r.run.exit_code, 1) << r.run.err;
        EXPECT_EQ(r.run.out, "");
        const std::string said =
            source == Source::Variable
                ? "Error: Invalid network '" + shown_word(word) +
                      "'. Must be: mainnet, mainnet-beta, devnet, testnet, localhost, or "
                      "localnet\n  set by VELMOR_NETWORK; correct it or unset it\n"
                : "Error: " + r.file +
                      " line 1: key 'network': unknown network (known: mainnet, devnet, testnet, "
                      "localhost)\n  'vmr config network <name>' replaces it\n";
        EXPECT_EQ(r.run.err, said + "error: InvalidArgument\n");
        // The run is over: a request of its own would be recorded by now.
        EXPECT_EQ(peer.requests().size(), requests);
      }
      // The word itself reads its own network, which shows the road reaches the node.
      if (args[0] == "config") continue;
      const NetworkRun taken = run_with_network(peer, args, source, "testnet");
      ASSERT_GT(peer.requests().size(), requests) << taken.run.err;
      for (size_t i = requests; i < peer.requests().size(); ++i) {
        EXPECT_TRUE(peer.requests()[i].starts_with("POST /testnet ")) << peer.requests()[i];
      }
      requests = peer.requests().size();
    }
  }
}

}  // namespace
}  // namespace vmr::testing
