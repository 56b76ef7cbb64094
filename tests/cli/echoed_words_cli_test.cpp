// A word the program shows back in a refusal (an unknown flag, option or subcommand, its
// "--name=value" form, a value it cannot take) is shown as the one shared routine shows it: an
// address in it redacted, its control bytes escaped. Whatever the command, no password, key or
// query value of such a word and no raw control byte reaches the output, and nothing is fetched.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/settings.hpp"
#include "support/cli_case.hpp"
#include "support/loopback_peer.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

const std::string kAnyKey = "11111111111111111111111111111111";

// `args` with every "{w}" replaced by `word`.
std::vector<std::string> fill_word(const std::vector<std::string>& args, const std::string& word) {
  std::vector<std::string> out;
  for (const std::string& a : args) out.push_back(a == "{w}" ? word : a);
  return out;
}

TEST(EchoedWordsCli, NoSecretAndNoControlByteInAnyRefusal) {
  LoopbackPeer peer(PeerMode::Echo);
  const std::string host = "127.0.0.1:" + std::to_string(peer.port());
  // Every secret below holds "SECRETPW", "SECRETQUERY", "SECRET/", "SECRET?" or "KEYPATH"; the
  // control bytes are ESC, BEL and the C1 CSI.
  const std::string controls = "\x1b]0;PWNED\x07\xc2\x9b";
  const std::vector<std::string> words = {
      "--rpc-url=http://u:SECRETPW1@" + host +
          "/v2/KEYPATHabcdefghijklmnop1234?api-key=SECRETQUERY1",
      "--url= https://alice:SECRETPW2@" + host + "/",
      "--rpc=https://u:SECRETPW3@" + host + "/x" + controls,
      "--url=http//alice:SECRET/PW4@" + host + "/?k=SECRETQUERY4",
      "--rpc-url=https://alice:pass#SECRETPW5@" + host + "/",
      "-x" + controls,
      // Words that are no option: an address whole, wherever a value stands.
      "http://u:SECRETPW6@" + host + "/v2/KEYPATHabcdefghijklmnop1234?api-key=SECRETQUERY6",
      "ftp://alice:SECRET?PW7@" + host + "/" + controls,
  };
  struct Command {
    std::vector<std::string> args;  // "{w}" stands for the word
    bool dash_words_only = false;   // elsewhere a word without a dash is a command word
    bool shows_whole_word = true;   // false: the refusal shows only a part of the word
    bool plain_words_only = false;  // a dash word is an option this command passes over
    // A dash word that reads as an option is no value: the flag before it stands without one.
    bool dash_word_is_no_value = false;
  };
  const std::vector<Command> commands = {
      // The global flags.
      {{"{w}", "pool", "list"}, true},
      {{"--network", "{w}", "pool", "list"}, false, true, false, true},
      {{"--commitment", "{w}", "pool", "list"}, false, true, false, true},
      {{"--program-id", "{w}", "pool", "list"}, false, true, false, true},
      // Unknown subcommands.
      {{"pool", "{w}"}},
      {{"registry", "{w}"}},
      {{"orderbook", "{w}"}},
      {{"flybrain", "{w}"}},
      {{"strategy", "{w}"}},
      {{"coordinator", "{w}"}},
      {{"config", "{w}"}},
      // Unknown options and words, and values refused.
      {{"pool", "swap", kAnyKey, "0to1", "100", "{w}"}},
      {{"pool", "swap", "{w}", "0to1", "100"}},
      {{"pool", "ramp-amp", kAnyKey, "{w}", "86400"}},
      {{"lottery", "create", kAnyKey, "{w}", "60"}},
      {{"rh", "send", "1", "{w}"}},
      {{"install", "{w}"}},
      {{"servebin", "{w}"}},
      {{"servebin", "--port", "{w}"}},
      {{"balance", kAnyKey, "{w}"}},
      {{"config", "set", "{w}", "x"}},
      {{"config", "network", "{w}"}},
      {{"ops", "--width", "{w}"}},
      {{"strategy", "run", "--interval", "{w}"}},
      {{"sitetest", "--watch", "{w}", "http://127.0.0.1:1"}},
      {{"chan", "{w}"}, false, true, true},
      {{"chan", "sign", "{w}"}},
      // The name before its first dot.
      {{"names", "lookup", "{w}"}, false, false},
  };
  for (const Command& command : commands) {
    for (const std::string& word : words) {
      if (command.dash_words_only && !word.starts_with('-')) continue;
      if (command.plain_words_only && word.starts_with('-')) continue;
      const std::vector<std::string> args = fill_word(command.args, word);
      SCOPED_TRACE(args_trace(args));
      const VmrRun r =
          run_vmr_in_process(args, {{"RH_PRIVATE_KEY", "0x" + std::string(63, '0') + "1"}});
      EXPECT_NE(r.exit_code, 0) << r.err;
      for (const std::string& output : {r.out, r.err}) {
        // "SECRET" alone is in usage texts ($TGBOT_INTERNAL_SECRET).
        for (const char* secret : {"SECRETPW", "SECRETQUERY", "SECRET/", "SECRET?", "KEYPATH"}) {
          EXPECT_EQ(output.find(secret), std::string::npos) << output;
        }
        EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
        EXPECT_EQ(output.find('\x07'), std::string::npos) << output;
        EXPECT_EQ(output.find("\xc2\x9b"), std::string::npos) << output;
      }
      if (command.dash_word_is_no_value && looks_like_option(word)) {
        EXPECT_EQ(r.err, "error: MissingArgument\n");
        continue;
      }
      // The word was shown, in the one redacted form.
      if (command.shows_whole_word) {
        EXPECT_NE(r.err.find(shown_word(word)), std::string::npos) << r.err;
      }
    }
  }
  EXPECT_EQ(peer.connections(), 0);
}

}  // namespace
}  // namespace vmr::testing
