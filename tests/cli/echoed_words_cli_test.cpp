// A word the program shows back in a refusal (an unknown flag, option or subcommand, its
// "--name=value" form, a value it cannot take) is shown as the one shared routine shows it: an
// address in it redacted, what the escaper does not show escaped; a word where an address was
// asked is shown only when it could be one. Whatever the command, no password, key or query value
// of such a word and no raw control byte reaches the output, and nothing is fetched.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/settings.hpp"
#include "core/shell_word.hpp"
#include "support/cli_case.hpp"
#include "support/loopback_peer.hpp"
#include "support/secret_shapes.hpp"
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

// `env` with every value "{w}" replaced by `word`.
std::map<std::string, std::string> fill_env(const std::map<std::string, std::string>& env,
                                            const std::string& word) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : env) out[name] = value == "{w}" ? word : value;
  return out;
}

// `text` with every "{w}" replaced by `word` as a JSON string; none for none.
std::optional<std::string> fill_input(const std::optional<std::string>& text,
                                      const std::string& word) {
  if (!text) return std::nullopt;
  std::string out = *text;
  const std::string quoted = nlohmann::json(word).dump();
  for (size_t at = out.find("{w}"); at != std::string::npos; at = out.find("{w}", at)) {
    out.replace(at, 3, quoted);
    at += quoted.size();
  }
  return out;
}

// The variables a road sets the word in, for a trace.
std::string env_trace(const std::map<std::string, std::string>& env) {
  std::string out;
  for (const auto& [name, value] : env) {
    if (value == "{w}") out += " with " + name;
  }
  return out;
}

// How a road shows its word back: as shown_address_word where an address was asked, else as
// shown_word.
std::string shown_on_road(const std::string& word, bool address) {
  return address ? shown_address_word(word) : shown_word(word);
}

// Whether a run shows `word` in the one form of its road, on either output; on a line to paste,
// as pasted_word writes it for the shell is that form too.
bool shows_word(const VmrRun& r, const std::string& word, bool address, bool pasted) {
  const std::string output = r.out + r.err;
  if (output.find(shown_on_road(word, address)) != std::string::npos) return true;
  const auto written = pasted ? pasted_word(word) : std::nullopt;
  return written && output.find(*written) != std::string::npos;
}

// The roads by which a word comes back that the shared routine did not always pass: a file's
// path (audit, -k, every key-pair load), a subcommand of a nested family, a wallet's name, an
// address refused, an id or a name the command takes and shows back.
struct WordRoad {
  std::vector<std::string> args;  // "{w}" stands for the word
  bool refused = true;            // false: the command takes the word and shows it back
  // The word is an option's value: one that reads as an option is no value, and the option
  // before it is refused for standing without one, the word not shown.
  bool after_a_value_option = false;
  bool address = false;                         // an address was asked: shown_address_word
  std::map<std::string, std::string> env = {};  // a value "{w}" stands for the word
  // A word that reads as an option is the option scan's to judge, not this road's.
  bool plain_words_only = false;
  // Standard input, each "{w}" the word as a JSON string; none: nothing.
  std::optional<std::string> input = std::nullopt;
  bool pasted = false;  // the word stands in a line to paste
};
const std::string kNoNode = "http://127.0.0.1:1";
// Two requests to the tool server: a method and a tool the client names.
const std::string kToolServerInput =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":{w}}\n"
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":{w}}}\n";
const std::vector<WordRoad> kWordRoads = {
    {{"audit", "handlers", "{w}"}},
    {{"audit", "offsets", "{w}"}},
    {{"audit", "sweep", "{w}"}},
    {{"agent", "registry", "{w}"}},
    {{"chan", "rooms", "--wallet", "{w}"}},
    {{"--rpc-url", "http://127.0.0.1:1", "wallet", "send", kAnyKey, "1", "-k", "{w}"}, true, true},
    // A key-pair file that does not load, on every road that names one.
    {{"--rpc-url", kNoNode, "pool", "swap", kAnyKey, "0to1", "100", "--keypair", "{w}"},
     true,
     true},
    {{"--rpc-url", kNoNode, "lottery", "enter", kAnyKey, "1", "-k", "{w}"}, true, true},
    {{"--rpc-url", kNoNode, "pool", "swap", kAnyKey, "0to1", "100"},
     true,
     false,
     false,
     {{"VELMOR_KEYPAIR", "{w}"}}},
    {{"--rpc-url", kNoNode, "lottery", "enter", kAnyKey, "1", "--keypair", "{w}"}, true, true},
    {{"pool", "show", "{w}"}, true, false, true},
    {{"--rpc-url", kNoNode, "strategy", "arb-check", "--pool", "{w}"}, true, false, true, {}, true},
    {{"pool", "{w}"}},
    {{"--network", "{w}", "pool", "list"}, true, true},
    {{"config", "set", "{w}", "x"}},
    // Taken, and shown back in the advice that follows.
    {{"config", "set", "keypair", "{w}"}, false, false, false, {}, false, std::nullopt, true},
    // Taken, and shown back in what the command says it did.
    {{"marketplace", "buy-offer", "{w}"}, false, false, false, {}, true},
    {{"marketplace", "auto-refund", "{w}"}, false, false, false, {}, true},
    {{"coordinator", "register", "{w}", "model", "tools"}, false, false, false, {}, true},
    // The service's key prefix, in every hint that shows it.
    {{"ops"}, true, false, false, {{"VELMOR_API_KEY_PREFIX", "{w}"}}},
    {{"ops", "--help"}, false, false, false, {{"VELMOR_API_KEY_PREFIX", "{w}"}}},
    {{"agent", "--help"}, false, false, false, {{"VELMOR_API_KEY_PREFIX", "{w}"}}},
    {{"agent", "login", "one", "two"}, true, false, false, {{"VELMOR_API_KEY_PREFIX", "{w}"}}},
    // A setting of a list of words, refused with its variable named.
    {{"config", "show"}, true, false, false, {{"VELMOR_NETWORK", "{w}"}}},
    {{"pool", "list"}, true, false, false, {{"VELMOR_DEPRECATION_ENABLED", "{w}"}}},
    {{"pool", "list"}, true, false, false, {{"VELMOR_AGENT_NETWORK", "{w}"}}},
    // The login of a remote install, shown as it is uploaded to (no scp on PATH: it ends there).
    {{"install", "--remote", "{w}"}, true, false, false, {{"PATH", "/nonexistent"}}, true},
    // The tool server's log of what the client sent.
    {{"mcp"}, false, false, false, {}, false, kToolServerInput},
};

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
      // A key in the name half of an option.
      "--velmor_sk_live_SECRETPW8=1",
  };
  struct Command {
    std::vector<std::string> args;  // "{w}" stands for the word
    bool dash_words_only = false;   // elsewhere a word without a dash is a command word
    bool shows_whole_word = true;   // false: the refusal shows only a part of the word
    bool plain_words_only = false;  // a dash word is an option this command passes over
    bool refused = true;            // false: the command takes the word and shows it back
    // A dash word that reads as an option is no value: the flag before it stands without one.
    bool dash_word_is_no_value = false;
    bool address = false;                             // an address was asked: shown_address_word
    std::map<std::string, std::string> env = {};      // a value "{w}" stands for the word
    std::optional<std::string> input = std::nullopt;  // as WordRoad's
    bool pasted = false;                              // as WordRoad's
  };
  const std::vector<Command> commands = {
      // The global flags.
      {{"{w}", "pool", "list"}, true},
      {{"--network", "{w}", "pool", "list"}, false, true, false, true, true},
      {{"--commitment", "{w}", "pool", "list"}, false, true, false, true, true},
      {{"--program-id", "{w}", "pool", "list"}, false, true, false, true, true, true},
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
      {{"pool", "swap", "{w}", "0to1", "100"}, false, true, false, true, false, true},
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
  std::vector<Command> all_commands = commands;
  for (const WordRoad& road : kWordRoads) {
    all_commands.push_back({road.args, false, true, road.plain_words_only, road.refused,
                            road.after_a_value_option, road.address, road.env, road.input,
                            road.pasted});
  }
  for (const Command& command : all_commands) {
    for (const std::string& word : words) {
      if (command.dash_words_only && !word.starts_with('-')) continue;
      if (command.plain_words_only && word.starts_with('-')) continue;
      const std::vector<std::string> args = fill_word(command.args, word);
      SCOPED_TRACE(args_trace(args) + env_trace(command.env));
      auto env = fill_env(command.env, word);
      env["RH_PRIVATE_KEY"] = "0x" + std::string(63, '0') + "1";
      const VmrRun r = run_vmr_in_process(args, env, fill_input(command.input, word));
      EXPECT_EQ(r.exit_code != 0, command.refused) << r.err;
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
        EXPECT_TRUE(r.err == "error: MissingArgument\n" ||
                    r.err.find("needs a value") != std::string::npos)
            << r.err;
        continue;
      }
      // The word was shown, in the one redacted form.
      if (command.shows_whole_word) {
        EXPECT_TRUE(shows_word(r, word, command.address, command.pasted)) << r.out << r.err;
      }
    }
  }
  EXPECT_EQ(peer.connections(), 0);
}

// Words that hold a secret in every shape a user may paste where a word goes: an address with an
// '@' in its query or fragment, user information, an '@' right after the scheme's "//" with an
// empty host, or behind a '\\'; a key pair in base58, its bytes as an array or a list, a recovery
// phrase, an API key, a bot token, an EVM key; and bidirectional controls. On every road, neither
// the secret nor a raw control reaches standard output or error, and the word is shown in the
// one shared form.
TEST(EchoedWordsCli, NoSecretShapeOnAnyRoad) {
  LoopbackPeer peer(PeerMode::Echo);
  const std::string host = "127.0.0.1:" + std::to_string(peer.port());
  const std::vector<SecretShape> shapes = secret_shapes(host);
  const std::vector<std::string> raw = raw_controls();
  for (const WordRoad& road : kWordRoads) {
    for (const SecretShape& shape : shapes) {
      if (road.plain_words_only && looks_like_option(shape.word)) continue;
      const std::vector<std::string> args = fill_word(road.args, shape.word);
      SCOPED_TRACE(args_trace(args) + env_trace(road.env));
      const VmrRun r = run_vmr_in_process(args, fill_env(road.env, shape.word),
                                          fill_input(road.input, shape.word));
      EXPECT_EQ(r.exit_code != 0, road.refused) << r.err;
      for (const std::string& output : {r.out, r.err}) {
        for (const std::string& secret : shape.secrets) {
          EXPECT_EQ(output.find(secret), std::string::npos) << output;
        }
        for (const std::string& bytes : raw) {
          EXPECT_EQ(output.find(bytes), std::string::npos) << output;
        }
      }
      if (road.after_a_value_option && looks_like_option(shape.word)) continue;
      EXPECT_TRUE(shows_word(r, shape.word, road.address, road.pasted)) << r.out << r.err;
    }
  }
  EXPECT_EQ(peer.connections(), 0);
}

// Plain text that is no address is shown as text, a question with its spaces, '%', '#' and '?'
// included, never as an address that is not shown; where an address was asked it is named by its
// length.
TEST(EchoedWordsCli, AQuestionIsShownAsText) {
  const std::string question = "-5% by Friday?";
  const VmrRun market = run_vmr_in_process({"market", "create", question});
  EXPECT_NE(market.exit_code, 0);
  EXPECT_NE(market.err.find("unexpected word '" + question + "'"), std::string::npos) << market.err;
  for (const std::string& text : {question, std::string("Will it rain #3?")}) {
    SCOPED_TRACE(text);
    const VmrRun unknown = run_vmr_in_process({"pool", text});
    EXPECT_NE(unknown.exit_code, 0);
    EXPECT_NE(unknown.err.find(text), std::string::npos) << unknown.err;
    const VmrRun pool = run_vmr_in_process({"pool", "show", text});
    EXPECT_NE(pool.exit_code, 0);
    EXPECT_NE(pool.err.find(fmt::format("<not an address: {} characters>", text.size())),
              std::string::npos)
        << pool.err;
    for (const VmrRun& run : {market, unknown, pool}) {
      EXPECT_EQ(run.err.find("address not shown"), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace vmr::testing
