// `vmr rh` end to end: the built program against the product-service stand-in, which forwards /rh
// to a local EVM chain (anvil with the stand-in quote token and launchpad) and scripts what nodes
// never send: rate limits, lost replies, reverted receipts, bytes that would drive a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/hex.hpp"
#include "core/keccak.hpp"
#include "support/anvil_chain.hpp"
#include "support/fake_curl_script.hpp"
#include "support/rh_stand_in.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_in_process.hpp"
#include "support/vmr_process.hpp"
#include "trading/evm/rpc.hpp"

namespace vmr::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Anvil's second development account: funded with ether on the fresh chain.
constexpr char kKey[] = "59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d";
constexpr char kSender[] = "0x70997970c51812dc3a010c7d01b50e0d17dc79c8";
// A coin id chosen by hand, and the one the launchpad client derives for "MyCoin"/"MYC" from
// kSender at nonce 0 (Keccak-256 computed independently).
constexpr char kVpId[] = "0x1111111111111111111111111111111111111111111111111111111111111111";
constexpr char kAutoVpIdAtNonce0[] =
    "0xf5d4af8b84f3feefd3df8317fd8ef2a2f6c767a5ea09812b4f26b19b5961bbf6";
// The block a scripted receipt stands in.
constexpr char kABlockHash[] = "0xb10cb10cb10cb10cb10cb10cb10cb10cb10cb10cb10cb10cb10cb10cb10cb10c";

class RhCli : public ::testing::Test {
 protected:
  void SetUp() override {
    chain_.reset();
    rh_forward_to(service_, chain_.url());
  }

  std::map<std::string, std::string> env() const {
    return {{"VELMOR_SERVICE_URL", service_.url()},
            {"VELMOR_RH_LAUNCHPAD", chain_.launchpad()},
            {"VELMOR_RH_QUOTE_TOKEN", chain_.quote_token()},
            {"RH_PRIVATE_KEY", std::string("0x") + kKey}};
  }
  VmrRun rh(std::vector<std::string> words, std::map<std::string, std::string> extra = {}) {
    words.insert(words.begin(), "rh");
    auto e = env();
    for (auto& [k, v] : extra) e[k] = v;
    return run_vmr_in_process(words, e);
  }
  void faults(std::initializer_list<RhFault> list) {
    rh_faults(service_, std::span(list.begin(), list.size()));
  }
  // The requests of one JSON-RPC method that reached the stand-in.
  std::vector<std::string> bodies_of(std::string_view method) {
    std::vector<std::string> out;
    for (const auto& r : service_.requests()) {
      if (r.body.find(std::string("\"method\":\"") + std::string(method) + "\"") !=
          std::string::npos) {
        out.push_back(r.body);
      }
    }
    return out;
  }
  // The transaction hashes printed after `label` ("tx:   ", "buy tx: ", ...).
  static std::string hash_after(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return {};
    return text.substr(at + label.size(), 66);
  }
  uint64_t receipt_status(const std::string& hash) {
    const auto receipt = chain_.receipt(hash);
    if (receipt.is_null()) return 99;
    return std::stoull(receipt.at("status").get<std::string>(), nullptr, 16);
  }
  // One send road from a fresh chain, its sends meeting `sends` in order and its receipt polls
  // `receipts`: the run, which must end with its outcome unknown (exit 1). Where a buy's approve
  // lands (`approve_lands`), `receipts` answers only where the chain has no receipt, so that the
  // approve's own passes.
  VmrRun road_without_an_outcome(const std::vector<std::string>& words,
                                 const std::vector<RhFault>& sends, RhFault receipts,
                                 bool approve_lands) {
    chain_.reset();
    service_.reset();
    rh_forward_to(service_, chain_.url());
    rh_faults(service_, sends);
    receipts.when_null = approve_lands;
    faults({receipts});
    VmrRun r = rh(words);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(r.err.ends_with("error: ConfirmationTimeout\n")) << r.err;
    return r;
  }
  // How a road whose signed hash `hash` was followed without an outcome ends: `rh send` counts the
  // transfer as unknown (`send_summary` follows its "== done ==" line); a contract call names the
  // hash as of unknown outcome and says nothing of done.
  static void expect_unknown_end(const VmrRun& r, std::string_view command, const std::string& hash,
                                 const std::string& send_summary) {
    if (command == "send") {
      EXPECT_THAT(
          r.err,
          HasSubstr("[0] outcome unknown (nonce 0) — the transfer may still land: " + hash + "\n"));
      EXPECT_THAT(r.err, HasSubstr("\n== done ==\n" + send_summary));
    } else {
      EXPECT_THAT(r.err, HasSubstr("  Outcome unknown — the transaction may still land: " + hash +
                                   "\nerror: ConfirmationTimeout\n"));
      EXPECT_THAT(r.err, Not(HasSubstr("== done ==")));
      EXPECT_THAT(r.err, Not(HasSubstr("== created ==")));
    }
  }
  // The launchpad's record of the sender's tokens of a coin.
  uint64_t token_balance(const std::string& vp_id) {
    // tokenBalance(bytes32,address)
    const std::string data = "0x" + std::string("379f75b4") + vp_id.substr(2) +
                             std::string(24, '0') + std::string(kSender).substr(2);
    return std::stoull(chain_.call(chain_.launchpad(), data), nullptr, 16);
  }

  AnvilChain& chain_ = AnvilChain::instance();
  ServiceStandIn& service_ = ServiceStandIn::instance();
};

TEST_F(RhCli, UsageAndUnknownSubcommands) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, {"help"}, {"--help"}}) {
    const VmrRun r = rh(words);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.err, HasSubstr("USAGE:\n"
                                 "    vmr rh help                                this text\n"
                                 "    vmr rh send <count> [options]              generate on-chain "
                                 "traffic (self-transfers)\n"));
    EXPECT_THAT(r.err, HasSubstr("    vmr rh sell <vpId> <tokens> [opts]         sell virtual "
                                 "tokens back to the curve\n"));
    EXPECT_THAT(r.err, HasSubstr("    create opts: --grad-target <usdg> (default 10000), "
                                 "--decimals <0-18> (default 0),\n"
                                 "               --base <n> (default 8), --slope <n> (default "
                                 "42),\n"
                                 "               --expiry-secs <n> (0=1h), --vpid <0x..>, --quote "
                                 "<0x..> (default USDG).\n"));
    // The launchpad named in the usage is the one configured.
    EXPECT_THAT(r.err, HasSubstr(chain_.launchpad()));
  }
  // No abbreviations.
  for (const char* word : {"b", "launch", "SEND"}) {
    const VmrRun r = rh({word});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with(std::string("Unknown rh subcommand: ") + word + "\n")) << r.err;
    EXPECT_TRUE(r.err.ends_with("error: InvalidArgument\n"));
  }
}

// Argument errors stop before any key or network access (a trade reads its coin's decimals
// before its amount, unless --decimals gives them).
TEST_F(RhCli, ArgumentErrors) {
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const std::vector<Case> cases = {
      // Every refusal names what it refused, on the shared sending scan.
      {{"send"}, "usage: vmr rh send <count> [options]\n"},
      {{"send", "x"}, "Error: Invalid value for <count>: 'x'\n"},
      {{"send", "-1"}, "Error: Invalid value for <count>: '-1'\n"},
      {{"send", "1", "--to", "0xabcd"}, "Error: Invalid value for --to: '0xabcd'\n"},
      {{"send", "1", "--delay-ms", "soon"}, "Error: Invalid value for --delay-ms: 'soon'\n"},
      {{"send", "1", "--value", "-5"}, "Error: Invalid value for --value: '-5'\n"},
      {{"send", "1", "--bogus"}, "Error: unknown option '--bogus' for 'vmr rh send'\n"},
      {{"send", "1", "--rpc"}, "Error: option '--rpc' for 'vmr rh send' needs a value\n"},
      {{"send", "1", "--to", "--value", "5"},
       "Error: option '--to' for 'vmr rh send' needs a value\n"},
      {{"send", "1", "--dry-run"}, "Error: 'vmr rh send' has no --dry-run; nothing was sent\n"},
      {{"send", "1", "2"}, "Error: unexpected word '2' for 'vmr rh send'\n"},
      {{"info"}, "usage: vmr rh info <vpId(0x..64hex)>\n"},
      {{"create", "MyCoin"},
       "usage: vmr rh create <name> <symbol> [--grad-target <usdg>] [--decimals 0-18] "
       "[--expiry-secs N] [--vpid 0x..64hex] [--quote 0x..] [--rpc url] [--key-env NAME]\n"},
      {{"create", std::string(33, 'n'), "MYC"}, "name must be 1..32 bytes.\n"},
      {{"create", "MyCoin", ""}, "symbol must be 1..16 bytes.\n"},
      {{"create", "MyCoin", "MYC", "--decimals", "19"}, "--decimals must be 0..18.\n"},
      {{"create", "MyCoin", "MYC", "--decimals", "x"},
       "Error: Invalid value for --decimals: 'x'\n"},
      {{"create", "MyCoin", "MYC", "--base", "-1"}, "Error: Invalid value for --base: '-1'\n"},
      {{"create", "MyCoin", "MYC", "--quote", "USDG"},
       "Error: Invalid value for --quote: 'USDG'\n"},
      {{"create", "MyCoin", "MYC", "--vpid", "0x12"},
       "Error: Invalid value for --vpid: '0x12'\n"
       "bad vpId — expected 0x + 64 hex chars (get it from `vmr rh launches`).\n"},
      {{"create", "MyCoin", "MYC", "--grad-target", "1e3"},
       "bad --grad-target (decimal USDG, e.g. 1000).\n"},
      {{"create", "MyCoin", "MYC", "--dry-run"},
       "Error: 'vmr rh create' has no --dry-run; nothing was sent\n"},
      {{"buy", kVpId},
       "usage: vmr rh buy <vpId(0x..64hex)> <amount> [--min-out N] [--dry-run] [--rpc url] "
       "[--key-env NAME]\n"},
      {{"sell", "0x1234", "1"},
       "bad vpId — expected 0x + 64 hex chars (get it from `vmr rh launches`).\n"},
      {{"buy", kVpId, "five", "--decimals", "0"},
       "bad amount — use a decimal (e.g. `5` = 5 USDG, `0.5`, `1.25`).\n"},
      {{"sell", kVpId, "-1", "--decimals", "6"},
       "bad amount — use a decimal (e.g. `5` = 5 tokens, `0.5`, `1.25`).\n"},
      {{"buy", kVpId, "5", "--decimals", "0", "--min-out", "lots"},
       "bad --min-out — use a decimal (e.g. `0.9`).\n"},
      // A minimum without a digit is no minimum: refused, never signed as 0.
      {{"buy", kVpId, "1", "--decimals", "6", "--min-out", "."},
       "bad --min-out — use a decimal (e.g. `0.9`).\n"},
      {{"sell", kVpId, "1", "--decimals", "6", "--min-out", "."},
       "bad --min-out — use a decimal (e.g. `0.9`).\n"},
      {{"buy", kVpId, "5", "--decimals", "19"}, "--decimals must be 0..18.\n"},
      {{"sell", kVpId, "1", "--decimals", "39"}, "--decimals must be 0..18.\n"},
      {{"buy", kVpId, "5", "--send"}, "Error: unknown option '--send' for 'vmr rh buy'\n"},
      {{"buy", kVpId, "5", "--decimals", "--dry-run"},
       "Error: option '--decimals' for 'vmr rh buy' needs a value\n"},
      {{"buy", kVpId, "5", "--dry-run", "--min-out", "--rpc", "http://127.0.0.1:1"},
       "Error: option '--min-out' for 'vmr rh buy' needs a value\n"},
      {{"sell", kVpId, "5", "--dry-run", "--rpc"},
       "Error: option '--rpc' for 'vmr rh sell' needs a value\n"},
      {{"sell", kVpId, "5", "6"}, "Error: unexpected word '6' for 'vmr rh sell'\n"},
      // A trade of nothing is refused before anything is estimated or signed, dry runs included;
      // a buy's USDG amount is judged before the coin's decimals are asked for.
      {{"buy", kVpId, "0"}, "amount is 0 in base units: nothing to trade\n"},
      {{"buy", kVpId, "0.0000001", "--decimals", "6"},
       "amount is 0 in base units: nothing to trade\n"},
      {{"buy", kVpId, "0.000", "--dry-run"}, "amount is 0 in base units: nothing to trade\n"},
      {{"sell", kVpId, "0", "--decimals", "6"}, "amount is 0 in base units: nothing to trade\n"},
      {{"sell", kVpId, "0.0000001", "--decimals", "6", "--dry-run"},
       "amount is 0 in base units: nothing to trade\n"},
      {{"sell", kVpId, "0.5", "--decimals", "0"}, "amount is 0 in base units: nothing to trade\n"},
      // A minimum typed as more than 0 that is 0 in base units is never signed as no minimum: a
      // sell's is in USDG (6 decimals), a buy's in the coin's.
      {{"sell", kVpId, "1", "--decimals", "0", "--min-out", "0.0000001"},
       "--min-out 0.0000001 is below one base unit (6 decimals)\n"},
      {{"buy", kVpId, "1", "--decimals", "6", "--min-out", "0.0000001"},
       "--min-out 0.0000001 is below one base unit (6 decimals)\n"},
      {{"buy", kVpId, "1", "--decimals", "0", "--min-out", ".5", "--dry-run"},
       "--min-out .5 is below one base unit (0 decimals)\n"},
      {{"sell", kVpId, "1", "--decimals", "0", "--min-out", "0.0000009\x1b[2J"},
       "--min-out 0.0000009\\x1b[2J is below one base unit (6 decimals)\n"},
      // Nor is a minimum rounded down: digits past its token's decimals are refused.
      {{"buy", kVpId, "1", "--decimals", "0", "--min-out", "1.5", "--dry-run"},
       "--min-out 1.5 has more digits than the token's 0 decimals\n"},
      {{"buy", kVpId, "1", "--decimals", "0", "--min-out", "2.0"},
       "--min-out 2.0 has more digits than the token's 0 decimals\n"},
      {{"buy", kVpId, "1", "--decimals", "6", "--min-out", "1.0000001"},
       "--min-out 1.0000001 has more digits than the token's 6 decimals\n"},
      {{"sell", kVpId, "1", "--decimals", "0", "--min-out", "2.5000001", "--dry-run"},
       "--min-out 2.5000001 has more digits than the token's 6 decimals\n"},
      {{"buy", kVpId, "1", "--decimals", "0", "--min-out", "1.5\x1b[2J"},
       "--min-out 1.5\\x1b[2J has more digits than the token's 0 decimals\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const VmrRun r = rh(c.words);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err + "error: InvalidArgument\n");
  }
  EXPECT_TRUE(service_.requests().empty());
  // A malformed id for info is its own error, said as for a trade.
  const VmrRun bad_id = rh({"info", "0x12"});
  EXPECT_EQ(bad_id.exit_code, 1);
  EXPECT_EQ(bad_id.err,
            "bad vpId — expected 0x + 64 hex chars (get it from `vmr rh launches`).\n"
            "error: BadVpId\n");
}

// The contracts' settings are checked before they are used.
TEST_F(RhCli, AddressSettingsMustBeAddresses) {
  for (const char* bad : {"launchpad", "0x1234", "0xe7f1725e7734ce288f8367e1bb143e90bb3f05\"}"}) {
    SCOPED_TRACE(bad);
    const VmrRun info = rh({"info", kVpId}, {{"VELMOR_RH_LAUNCHPAD", bad}});
    EXPECT_EQ(info.exit_code, 1);
    EXPECT_EQ(info.err, "Error: VELMOR_RH_LAUNCHPAD is not an address: '" + std::string(bad) +
                            "'\nerror: BadAddr\n");
    const VmrRun buy = rh({"buy", kVpId, "5", "--decimals", "0"}, {{"VELMOR_RH_QUOTE_TOKEN", bad}});
    EXPECT_EQ(buy.exit_code, 1);
    EXPECT_TRUE(buy.err.ends_with("Error: VELMOR_RH_QUOTE_TOKEN is not an address: '" +
                                  std::string(bad) + "'\nerror: BadAddr\n"))
        << buy.err;
  }
  // Nothing was sent: the quote token is checked before the approve is signed.
  EXPECT_TRUE(bodies_of("eth_sendRawTransaction").empty());
}

// Nothing is signed, nor estimated, toward a launchpad or a quote token that is unset (the zero
// address, the built-in default) or holds no code.
TEST_F(RhCli, NothingIsSignedTowardAContractThatIsNotThere) {
  const std::string zero = "0x" + std::string(40, '0');
  const std::string not_set =
      "launchpad contract not set: set VELMOR_RH_LAUNCHPAD\nerror: BadAddr\n";
  const std::string quote_not_set =
      "quote token not set: set VELMOR_RH_QUOTE_TOKEN\nerror: BadAddr\n";
  const std::string no_code = std::string("launchpad contract ") + kSender +
                              " holds no code: check VELMOR_RH_LAUNCHPAD\nerror: BadAddr\n";
  const std::string quote_no_code = std::string("quote token ") + kSender +
                                    " holds no code: check VELMOR_RH_QUOTE_TOKEN\nerror: BadAddr\n";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::map<std::string, std::string> env;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"buy, launchpad unset",
       {"buy", kVpId, "5", "--decimals", "0"},
       {{"VELMOR_RH_LAUNCHPAD", zero}},
       not_set},
      {"sell, launchpad unset",
       {"sell", kVpId, "1", "--decimals", "0"},
       {{"VELMOR_RH_LAUNCHPAD", zero}},
       not_set},
      {"a dry-run buy, launchpad unset",
       {"buy", kVpId, "5", "--decimals", "0", "--dry-run"},
       {{"VELMOR_RH_LAUNCHPAD", zero}},
       not_set},
      {"create, launchpad unset",
       {"create", "MyCoin", "MYC"},
       {{"VELMOR_RH_LAUNCHPAD", zero}},
       not_set},
      {"buy, quote token unset",
       {"buy", kVpId, "5", "--decimals", "0"},
       {{"VELMOR_RH_QUOTE_TOKEN", zero}},
       quote_not_set},
      {"create, quote token unset",
       {"create", "MyCoin", "MYC"},
       {{"VELMOR_RH_QUOTE_TOKEN", zero}},
       quote_not_set},
      {"buy, a launchpad without code",
       {"buy", kVpId, "5", "--decimals", "0"},
       {{"VELMOR_RH_LAUNCHPAD", kSender}},
       no_code},
      {"sell, a launchpad without code",
       {"sell", kVpId, "1", "--decimals", "0"},
       {{"VELMOR_RH_LAUNCHPAD", kSender}},
       no_code},
      {"create, a launchpad without code",
       {"create", "MyCoin", "MYC"},
       {{"VELMOR_RH_LAUNCHPAD", kSender}},
       no_code},
      {"buy, a quote token without code",
       {"buy", kVpId, "5", "--decimals", "0"},
       {{"VELMOR_RH_QUOTE_TOKEN", kSender}},
       quote_no_code},
      {"create, a --quote without code",
       {"create", "MyCoin", "MYC", "--quote", kSender},
       {},
       quote_no_code},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VmrRun r = rh(c.words, c.env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(bodies_of("eth_sendRawTransaction").empty());
  EXPECT_TRUE(bodies_of("eth_estimateGas").empty());
  EXPECT_EQ(chain_.nonce(kSender), 0u);
}

TEST_F(RhCli, PrivateKeyFromTheEnvironment) {
  const std::string key(kKey);
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool found;
  };
  const std::vector<Case> cases = {
      {"spaces and a line feed around it", {{"RH_PRIVATE_KEY", "  0x" + key + " \n"}}, true},
      {"without 0x", {{"RH_PRIVATE_KEY", key}}, true},
      {"63 digits are skipped for the next variable",
       {{"RH_DEPLOYER_KEY", key.substr(1)}, {"RH_PRIVATE_KEY", key}},
       true},
      {"a space inside", {{"RH_PRIVATE_KEY", key.substr(0, 30) + " " + key.substr(30)}}, false},
      {"none", {{"RH_PRIVATE_KEY", ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VmrRun r = rh({"send", "0", "--delay-ms", "0"}, c.env);
    if (c.found) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_TRUE(r.err.starts_with(std::string("from: ") + kSender + "\nto:   " + kSender +
                                    "\ncount: 0  rpc: " + service_.url() + "/rh\n\n"))
          << r.err;
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err,
                "No private key found. Set RH_DEPLOYER_KEY (or --key-env <NAME>) to a 0x-prefixed "
                "32-byte hex secp256k1 key.\nerror: MissingKey\n");
    }
    // The key never shows.
    EXPECT_THAT(r.err, Not(HasSubstr(key.substr(8, 24))));
  }
  // A well-formed key that is no valid scalar.
  const VmrRun zero = rh({"send", "0"}, {{"RH_PRIVATE_KEY", std::string(64, '0')}});
  EXPECT_EQ(zero.exit_code, 1);
  EXPECT_EQ(zero.err, "Failed to derive address from key (invalid scalar).\nerror: InvalidKey\n");
  const VmrRun zero_create =
      rh({"create", "MyCoin", "MYC"}, {{"RH_PRIVATE_KEY", std::string(64, '0')}});
  EXPECT_EQ(zero_create.err, "error: InvalidKey\n");
  // --key-env names the only variable read.
  const VmrRun named = rh({"send", "0", "--key-env", "MY_KEY"}, {{"MY_KEY", key}});
  EXPECT_EQ(named.exit_code, 0) << named.err;
  const VmrRun unnamed = rh({"send", "0", "--key-env", "MY_KEY"});
  EXPECT_EQ(unnamed.exit_code, 1);
}

// A count of 0 fetches the nonce and the gas price and sends nothing; 3 land nonces n..n+2.
TEST_F(RhCli, SendLandsConsecutiveNonces) {
  const VmrRun none = rh({"send", "0"});
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_THAT(none.err, ContainsRegex("starting nonce: 0  gas price: [0-9]+ wei  \\(max fee = 2x\\)"
                                      "\n\n\n== done ==\nsent: 0  failed: 0  wall time: "));
  EXPECT_EQ(bodies_of("eth_sendRawTransaction").size(), 0u);

  chain_.mint_quote(kSender, 1);  // moves nothing of the sender's: its nonce stays
  const uint64_t first = chain_.nonce(kSender);
  const VmrRun r = rh({"send", "3", "--delay-ms", "0", "--gas-mult", "3"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, ContainsRegex("starting nonce: " + std::to_string(first) +
                                   "  gas price: [0-9]+ wei  \\(max fee = 3x\\)"));
  // One progress line, after the third.
  EXPECT_THAT(r.err, ContainsRegex("\nprogress 3/3  sent=3 failed=0  latency avg=[0-9]+ms "
                                   "min=[0-9]+ms max=[0-9]+ms\n\n== done ==\nsent: 3  failed: 0  "
                                   "wall time: [0-9]+\\.[0-9]s\nlatency avg=[0-9]+ms min=[0-9]+ms "
                                   "max=[0-9]+ms\n$"));
  EXPECT_THAT(r.err, Not(HasSubstr("progress 1/3")));
  EXPECT_EQ(chain_.nonce(kSender), first + 3);
  // Each landed as a self-transfer with its own nonce, in order.
  const uint64_t head = std::stoull(
      chain_.rpc("eth_blockNumber", nlohmann::json::array()).get<std::string>(), nullptr, 16);
  for (uint64_t i = 0; i < 3; ++i) {
    const auto block =
        chain_.rpc("eth_getBlockByNumber",
                   nlohmann::json::array({"0x" + fmt::format("{:x}", head - 2 + i), true}));
    ASSERT_EQ(block.at("transactions").size(), 1u);
    const auto& tx = block["transactions"][0];
    EXPECT_EQ(tx.at("from"), kSender);
    EXPECT_EQ(tx.at("to"), kSender);
    EXPECT_EQ(tx.at("type"), "0x2");
    EXPECT_EQ(tx.at("chainId"), "0x1237");
    EXPECT_EQ(std::stoull(tx.at("nonce").get<std::string>(), nullptr, 16), first + i);
  }
}

// Two rate-limited replies back off 500 then 1000 ms; a success halves it, so the next limit backs
// off 1000 again rather than 2000. Every rate-limited index reuses its nonce.
TEST_F(RhCli, SendBacksOffOnRateLimitsAndHalvesOnSuccess) {
  const std::string limited =
      R"({"jsonrpc":"2.0","id":1,"error":{"code":429,"message":"rate limited"}})";
  faults({{.rpc_method = "eth_sendRawTransaction", .count = 2, .status = 429, .body = limited},
          {.rpc_method = "eth_sendRawTransaction", .pass = true},
          {.rpc_method = "eth_sendRawTransaction", .status = 429, .body = limited}});
  const VmrRun r = rh({"send", "5", "--delay-ms", "0"});
  // Transfers failed: the run did not do what was asked.
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_TRUE(r.err.ends_with("error: RpcFailed\n")) << r.err;
  EXPECT_THAT(r.err, ContainsRegex("\n\\[0\\] FAILED \\(nonce 0, [0-9]+ms\\): rate limited\n"
                                   "  rate-limited — backing off \\+500ms\n"
                                   "\\[1\\] FAILED \\(nonce 0, [0-9]+ms\\): rate limited\n"
                                   "  rate-limited — backing off \\+1000ms\n"
                                   "\\[3\\] FAILED \\(nonce 1, [0-9]+ms\\): rate limited\n"
                                   "  rate-limited — backing off \\+1000ms\n"
                                   "progress 5/5  sent=2 failed=3  "));
  EXPECT_EQ(chain_.nonce(kSender), 2u);
}

// A lost reply is followed to the signed hash's receipt: a transfer that landed is counted sent and
// the next one takes the next nonce. "nonce too low" asks the node for the nonce again.
TEST_F(RhCli, SendFollowsALostReplyAndReadsTheNonceAgainAfterNonceTooLow) {
  faults({{.rpc_method = "eth_sendRawTransaction", .drop = true, .forward = true}});
  const VmrRun lost = rh({"send", "3", "--delay-ms", "0"});
  EXPECT_EQ(lost.exit_code, 0) << lost.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      lost.err, m,
      std::regex("\n\\[0\\] no reply to the send; looking for its receipt: (0x[0-9a-f]{64})\n")))
      << lost.err;
  // It had landed.
  EXPECT_EQ(receipt_status(m[1]), 1u);
  EXPECT_THAT(lost.err, HasSubstr("progress 3/3  sent=3 failed=0"));
  EXPECT_EQ(chain_.nonce(kSender), 3u);

  // A stale starting nonce: the node refuses it, the next index uses the pending one.
  faults({{.rpc_method = "eth_getTransactionCount",
           .body = R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"}});
  const VmrRun stale = rh({"send", "2", "--delay-ms", "0"});
  EXPECT_EQ(stale.exit_code, 2) << stale.err;
  EXPECT_THAT(stale.err, ContainsRegex("\\[0\\] FAILED \\(nonce 1, [0-9]+ms\\): nonce too low\n"));
  EXPECT_THAT(stale.err, HasSubstr("progress 2/2  sent=1 failed=1"));
  EXPECT_EQ(chain_.nonce(kSender), 4u);
}

// An error reply to a transfer the node holds (it landed, or waits) is followed by its hash: the
// transfer is counted as sent and the run goes on at the next nonce.
TEST_F(RhCli, SendCountsATransferTheNodeHoldsDespiteAnErrorReply) {
  for (const char* said : {"nonce too low", "already known"}) {
    SCOPED_TRACE(said);
    chain_.reset();
    faults({{.rpc_method = "eth_sendRawTransaction",
             .body = std::string(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":")") +
                     said + "\"}}",
             .forward = true}});
    const VmrRun r = rh({"send", "3", "--delay-ms", "0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m,
                                  std::regex("\n\\[0\\] the node answered '" + std::string(said) +
                                             "' but knows the transaction; following its receipt: "
                                             "(0x[0-9a-f]{64})\n")))
        << r.err;
    EXPECT_EQ(receipt_status(m[1]), 1u);
    EXPECT_THAT(r.err, Not(HasSubstr("FAILED")));
    EXPECT_THAT(r.err, HasSubstr("\n== done ==\nsent: 3  failed: 0  "));
    EXPECT_EQ(chain_.nonce(kSender), 3u);
  }
}

// Whatever the node answers, a transfer counts as its signed hash's receipt says: an error page
// after the transfer was passed on is sent, and a hash in the reply that is not the one signed is
// never taken for it (the difference is said). The exit code follows the receipts.
TEST_F(RhCli, SendCountsEachTransferByItsSignedHashsReceipt) {
  const std::string html = "<html>502 bad gateway</html>";
  const std::string foreign =
      R"({"jsonrpc":"2.0","id":1,"result":"0x)" + std::string(64, 'a') + R"("})";
  struct Case {
    const char* name;
    RhFault fault;
    std::string line;  // the first transfer's, ahead of its hash
    uint64_t landed;   // of the 3
    int exit_code;
    std::string summary;
  };
  const std::vector<Case> cases = {
      {"an HTML 502 after the transfer was passed on",
       {.rpc_method = "eth_sendRawTransaction", .status = 502, .body = html, .forward = true},
       "[0] an unreadable reply to the send (" + html + "); looking for its receipt: ",
       3,
       0,
       "sent: 3  failed: 0  wall"},
      {"another hash, the transfer passed on",
       {.rpc_method = "eth_sendRawTransaction", .body = foreign, .forward = true},
       "[0] the node answered with hash 0x" + std::string(64, 'a') +
           ", not the one signed; following the signed hash: ",
       3,
       0,
       "sent: 3  failed: 0  wall"},
      // Its receipt never comes: an open outcome, which the exit code says; the nonce is asked
      // again, and the next transfer takes it.
      {"another hash, nothing passed on",
       {.rpc_method = "eth_sendRawTransaction", .body = foreign},
       "[0] the node answered with hash 0x" + std::string(64, 'a') +
           ", not the one signed; following the signed hash: ",
       2,
       1,
       "sent: 2  failed: 0  outcome unknown: 1  wall"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chain_.reset();
    service_.reset();
    rh_forward_to(service_, chain_.url());
    faults({c.fault});
    const VmrRun r = rh({"send", "3", "--delay-ms", "0"});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex("\\[0\\] [^\n]*(0x[0-9a-f]{64})\n")))
        << r.err;
    // The hash followed is the one signed: the bytes sent hash to it.
    const std::string raw = bodies_of("eth_sendRawTransaction").front();
    const std::string hex = nlohmann::json::parse(raw).at("params").at(0).get<std::string>();
    EXPECT_EQ(m[1].str(), "0x" + hex_encode(keccak256(hex_decode(hex.substr(2)).value())));
    EXPECT_THAT(r.err, HasSubstr("\n" + c.line + m[1].str() + "\n"));
    EXPECT_THAT(r.err, HasSubstr("\n== done ==\n" + c.summary));
    EXPECT_EQ(chain_.nonce(kSender), c.landed);
    if (c.exit_code != 0) {
      EXPECT_TRUE(r.err.ends_with("error: ConfirmationTimeout\n")) << r.err;
    }
  }
}

// A run in which nothing got through is a failure, after its summary.
TEST_F(RhCli, SendWithNothingAcceptedFails) {
  faults({{.rpc_method = "eth_sendRawTransaction",
           .count = 2,
           .body = R"({"error":{"message":"insufficient funds \u001b[2J\u001b[31m"}})"}});
  const VmrRun r = rh({"send", "2", "--delay-ms", "0"});
  EXPECT_EQ(r.exit_code, 2);
  // The node's text is printed with its control bytes replaced.
  EXPECT_THAT(r.err, ContainsRegex("\\[0\\] FAILED \\(nonce 0, [0-9]+ms\\): insufficient funds "
                                   "\\?\\[2J\\?\\[31m\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("\x1b")));
  EXPECT_THAT(r.err, HasSubstr("\n== done ==\nsent: 0  failed: 2"));
  EXPECT_TRUE(r.err.ends_with("error: RpcFailed\n"));
}

// The URL (which may hold a key) and the request bodies reach curl on its standard input, never on
// its command line.
TEST_F(RhCli, NeitherUrlNorBodyOnCurlsCommandLine) {
  FakeCurlScript curl;
  curl.script({R"(printf '{"jsonrpc":"2.0","id":1,"result":"0x7"}\n200')",
               R"(printf '{"jsonrpc":"2.0","id":1,"result":"0x3b9aca00"}\n200')",
               R"(printf '{"launches":[]}\n200')"});
  const std::string url = "https://rpc.example/v1?api-key=SECRETKEY";
  const VmrRun sent =
      rh({"send", "0", "--rpc", url}, {{"PATH", curl.path()}, {"FAKE_CURL_DIR", curl.dir()}});
  EXPECT_EQ(sent.exit_code, 0) << sent.err;
  // Shown redacted.
  EXPECT_THAT(sent.err, HasSubstr("rpc: https://rpc.example/v1?***\n"));
  EXPECT_THAT(sent.err, Not(HasSubstr("SECRETKEY")));
  const VmrRun listed =
      rh({"launches"},
         {{"PATH", curl.path()}, {"FAKE_CURL_DIR", curl.dir()}, {"VELMOR_RH_LAUNCHES_URL", url}});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  ASSERT_EQ(curl.file("count"), "3\n");
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::string args = curl.file("args" + std::to_string(n));
    EXPECT_THAT(args, Not(HasSubstr("rpc.example")));
    EXPECT_THAT(args, Not(HasSubstr("jsonrpc")));
    EXPECT_THAT(curl.file("stdin" + std::to_string(n)), HasSubstr("SECRETKEY"));
  }
  EXPECT_THAT(curl.file("stdin1"), HasSubstr("eth_getTransactionCount"));
}

TEST_F(RhCli, LaunchesListsTheFeed) {
  rh_launch_list(service_, R"([
    {"name":"Moon Rocket Coin 420","symbol":"MOONROCKET","vpId":"0xaa","status":0,"progressPct":42.5},
    {"name":"Bare","vpId":"0xbb","extra":{"status":"3","name":"inner"}},
    {"name":"Esc\u001b[2J","symbol":"E","status":"2","progressPct":"100","vpId":"0xcc"},
    {"symbol":"ODD","status":7,"progressPct":1}
  ])");
  const VmrRun r = rh({"launches"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "NAME       SYMBOL     PROG%  STATUS     VPID\n" + std::string(78, '-') +
                "\n"
                "Moon Rocke MOONROCK   42.5%  active     0xaa\n"
                "Bare       ?             0%  expired    0xbb\n"
                "Esc\\u001b[ E           100%  graduated  0xcc\n"
                "?          ODD           1%  7          ?\n"
                "\n4 coin(s). Trade: vmr rh buy <vpId> <usdg>  |  info: vmr rh info <vpId>\n");
  // `list` is the same command.
  EXPECT_EQ(rh({"list"}).err, r.err);
}

TEST_F(RhCli, LaunchesFailsWithoutAFeed) {
  // Nothing listening: curl fails.
  const VmrRun down = rh({"launches"}, {{"VELMOR_RH_LAUNCHES_URL", "http://127.0.0.1:9/feed"}});
  EXPECT_EQ(down.exit_code, 2);
  // The line after the failure is curl's own reason.
  EXPECT_TRUE(down.err.starts_with("failed to fetch launches feed.\ncurl: (7) ")) << down.err;
  EXPECT_NE(down.err.find("127.0.0.1"), std::string::npos) << down.err;
  EXPECT_TRUE(down.err.ends_with("\nerror: RpcFailed\n")) << down.err;
  EXPECT_EQ(std::count(down.err.begin(), down.err.end(), '\n'), 3) << down.err;
  // An error page is no feed.
  service_.script(ScriptedReply{.method = "GET",
                                .path = "/rh/velmor/launches",
                                .status = 502,
                                .body = "<html>bad gateway</html>",
                                .content_type = "text/html"});
  const VmrRun page = rh({"launches"});
  EXPECT_EQ(page.exit_code, 2);
  EXPECT_EQ(page.err,
            "unexpected feed (no launches[]):\n<html>bad gateway</html>\n"
            "the launches feed answered HTTP 502\nerror: RpcFailed\n");
}

TEST_F(RhCli, CreateDryThenRealThenDryReverts) {
  const std::vector<std::string> create = {"create",        "MyCoin", "MYC",        "--vpid", kVpId,
                                           "--grad-target", "100",    "--decimals", "6"};
  auto with = [&](std::string word) {
    auto words = create;
    words.push_back(word);
    return words;
  };
  const std::string preview =
      "creating 'MyCoin' (MYC) on the launchpad...\n  vpId:  " + std::string(kVpId) +
      "\n  quote: " + chain_.quote_token() +
      "\n  gradTarget: 100 USDG  decimals: 6  expiry: 0s(0=1h)\n";

  const VmrRun dry = rh(with("--dry"));
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(dry.err, preview +
                         "\n== DRY OK ==\ncreateVPool would SUCCEED (encoding accepted). Re-run "
                         "without --dry to send.\n");
  EXPECT_EQ(chain_.nonce(kSender), 0u);  // a dry run signs nothing

  const VmrRun real = rh(create);
  EXPECT_EQ(real.exit_code, 0) << real.err;
  const std::string tx = hash_after(real.err, "\ntx:   ");
  EXPECT_EQ(real.err, preview + "\n== created ==\ntx:   " + tx + "\nvpId: " + kVpId +
                          "\nbuy:  vmr rh buy " + kVpId + " <usdg>\ninfo: vmr rh info " + kVpId +
                          "\n");
  EXPECT_EQ(receipt_status(tx), 1u);

  // A dry run that would revert is a failure of the call asked about.
  const VmrRun again = rh(with("--dry"));
  EXPECT_EQ(again.exit_code, 3) << again.err;
  EXPECT_EQ(again.err, preview +
                           "\n== DRY REVERT ==\nexecution reverted: vpId taken\n"
                           "error: SimulationFailed\n");
  EXPECT_EQ(chain_.nonce(kSender), 1u);

  // For real, the node's estimate is not asked: the revert shows in the receipt.
  const VmrRun twice = rh(create);
  EXPECT_EQ(twice.exit_code, 3);
  EXPECT_THAT(twice.err, ContainsRegex("\n  tx reverted: 0x[0-9a-f]{64}\ncreateVPool failed: "
                                       "TransactionFailed\nerror: TransactionFailed\n$"));
}

// Without --vpid the id is derived from the name, the symbol, the creator and its nonce.
TEST_F(RhCli, CreateDerivesTheCoinId) {
  const VmrRun r = rh({"create", "MyCoin", "MYC"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr(std::string("  vpId:  ") + kAutoVpIdAtNonce0 + "\n"));
  EXPECT_THAT(r.err, HasSubstr("gradTarget: 10000 USDG  decimals: 0  expiry: 0s(0=1h)\n"));
  // The same name and symbol again: the nonce differs, so does the id.
  const VmrRun again = rh({"create", "MyCoin", "MYC"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_THAT(again.err, Not(HasSubstr(kAutoVpIdAtNonce0)));
}

TEST_F(RhCli, BuyAndSellLandWithStatusOneReceipts) {
  ASSERT_EQ(rh({"create", "MyCoin", "MYC", "--vpid", kVpId, "--decimals", "6", "--base", "2000000",
                "--slope", "0"})
                .exit_code,
            0);
  chain_.mint_quote(kSender, 100'000'000);  // 100 USDG
  const uint64_t nonce = chain_.nonce(kSender);

  // Dry runs estimate only: the trade's estimate reverts before the approve exists.
  const VmrRun dry = rh({"buy", kVpId, "5", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_THAT(
      dry.err,
      ContainsRegex(
          "^== DRY RUN \\(read-only eth_estimateGas; no signing, no funds spent\\) ==\n"
          "from: " +
          std::string(kSender) + "\nvpId: " + kVpId +
          "  buy 5 \\(atomic 5000000\\)  minOut atomic 1\n"
          "\\[1/2\\] approve USDG -> launchpad: estimateGas OK \\([0-9]+ gas\\)\n"
          "      revert: execution reverted: allowance\n"
          "\\[2/2\\] buy estimate reverted -- expected for BUY pre-approve \\(allowance 0\\) "
          "or SELL with no token balance; calldata is well-formed\n\n"
          "== DRY RUN complete. Re-run without --dry-run \\(funded wallet \\+ "
          "RH_PRIVATE_KEY\\) to execute. ==\n$"));
  EXPECT_EQ(chain_.nonce(kSender), nonce);
  EXPECT_TRUE(bodies_of("eth_sendRawTransaction").size() == 1u);  // the create's only

  // 5 USDG at 2 USDG a token: 2.5 tokens of 6 decimals; at least 2 asked.
  const VmrRun buy = rh({"buy", kVpId, "5", "--min-out", "2"});
  EXPECT_EQ(buy.exit_code, 0) << buy.err;
  const std::string approve_tx = hash_after(buy.err, "      approve tx: ");
  const std::string buy_tx = hash_after(buy.err, "\nbuy tx: ");
  EXPECT_EQ(buy.err, "from: " + std::string(kSender) + "\nlaunchpad: " + chain_.launchpad() +
                         "\nvpId: " + kVpId +
                         "\nbuy 5 USDG  (atomic 5000000)  minOut atomic 2000000\n\n"
                         "[1/2] approving 5000000 USDG (atomic) to the launchpad...\n"
                         "      approve tx: " +
                         approve_tx +
                         "\n[2/2] sending buy...\n\n"
                         "== done ==\nbuy tx: " +
                         buy_tx + "\ncheck: vmr rh info " + kVpId + "\n");
  EXPECT_EQ(receipt_status(approve_tx), 1u);
  EXPECT_EQ(receipt_status(buy_tx), 1u);
  EXPECT_EQ(chain_.nonce(kSender), nonce + 2);
  EXPECT_EQ(token_balance(kVpId), 2'500'000u);

  const VmrRun sell_dry = rh({"sell", kVpId, "1", "--dry-run"});
  EXPECT_EQ(sell_dry.exit_code, 0) << sell_dry.err;
  EXPECT_THAT(sell_dry.err, ContainsRegex("\\[1/1\\] sell\\(vpId, 1000000, minOut 1\\): "
                                          "estimateGas OK \\([0-9]+ gas\\) -- would land\n"));
  EXPECT_EQ(chain_.nonce(kSender), nonce + 2);

  const VmrRun sell = rh({"sell", kVpId, "1"});
  EXPECT_EQ(sell.exit_code, 0) << sell.err;
  EXPECT_THAT(sell.err, HasSubstr("\nsell 1 tokens  (atomic 1000000)  minOut atomic 1\n\n"
                                  "[1/1] sending sell...\n\n== done ==\nsell tx: "));
  EXPECT_EQ(receipt_status(hash_after(sell.err, "\nsell tx: ")), 1u);
  EXPECT_EQ(token_balance(kVpId), 1'500'000u);

  // The coin's state after both trades.
  const VmrRun info = rh({"info", kVpId});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_EQ(info.err, "vpId:          " + std::string(kVpId) +
                          "\nstatus:        0 (ACTIVE (bonding))\ndecimals:      6\n"
                          "tokensSold:    1.5000 tokens\nquoteRaised:   3.000000 USDG\n"
                          "gradTarget:    10000.000000 USDG\nprogress:      0.0%\n"
                          "canGraduate:   no\n");
}

TEST_F(RhCli, InfoOfAnUnknownCoinAndOfAZeroTarget) {
  const VmrRun unknown = rh({"info", kVpId});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_THAT(unknown.err, HasSubstr("vpoolInfo failed: {\"jsonrpc\":\"2.0\",\"id\":1,\"error\":"));
  EXPECT_TRUE(unknown.err.ends_with("error: RpcFailed\n"));

  ASSERT_EQ(rh({"create", "Zero", "Z", "--vpid", kVpId, "--grad-target", "0"}).exit_code, 0);
  const VmrRun zero = rh({"info", kVpId});
  EXPECT_EQ(zero.exit_code, 0) << zero.err;
  EXPECT_THAT(zero.err, HasSubstr("\ndecimals:      0\ntokensSold:    0.0000 tokens\n"));
  EXPECT_THAT(zero.err, HasSubstr("\ngradTarget:    0.000000 USDG\nprogress:      0.0%\n"));

  faults({{.rpc_method = "eth_call", .body = R"({"result":"0x)" + std::string(318, '0') + "\"}"}});
  const VmrRun short_reply = rh({"info", kVpId});
  EXPECT_EQ(short_reply.exit_code, 2);
  EXPECT_EQ(short_reply.err, "unexpected vpoolInfo return (318 hex chars): 0x" +
                                 std::string(318, '0') + "\nerror: RpcFailed\n");
}

// The approve must land before the buy is sent: a reverted approve stops it, naming its hash.
TEST_F(RhCli, BuyStopsWhenTheApproveReverts) {
  ASSERT_EQ(rh({"create", "MyCoin", "MYC", "--vpid", kVpId}).exit_code, 0);
  faults({{.rpc_method = "eth_getTransactionReceipt",
           .body = std::string(R"({"jsonrpc":"2.0","id":1,"result":{"transactionHash":")") +
                   kRhParam0 + R"(","blockHash":")" + kABlockHash +
                   R"(","blockNumber":"0x2","status":"0x0"}})"}});
  const size_t sends_before = bodies_of("eth_sendRawTransaction").size();
  const VmrRun r = rh({"buy", kVpId, "5", "--decimals", "0"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_THAT(r.err, ContainsRegex("\\[1/2\\] approving 5000000 USDG \\(atomic\\) to the "
                                   "launchpad...\n  tx reverted: 0x[0-9a-f]{64}\napprove failed: "
                                   "TransactionFailed\nerror: TransactionFailed\n$"));
  EXPECT_EQ(bodies_of("eth_sendRawTransaction").size(), sends_before + 1);
}

// A lost reply to a contract call is followed to its receipt: landed, it is done; never seen, the
// outcome is unknown (with the hash to look for), never "failed".
TEST_F(RhCli, LostSendReplies) {
  faults({{.rpc_method = "eth_sendRawTransaction", .drop = true, .forward = true}});
  const VmrRun landed = rh({"create", "MyCoin", "MYC", "--vpid", kVpId});
  EXPECT_EQ(landed.exit_code, 0) << landed.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      landed.err, m,
      std::regex("\n  no reply to the send; looking for its receipt: (0x[0-9a-f]{64})\n")));
  EXPECT_THAT(landed.err, HasSubstr("\n== created ==\ntx:   " + m[1].str() + "\n"));
  EXPECT_EQ(receipt_status(m[1]), 1u);

  faults({{.rpc_method = "eth_sendRawTransaction", .drop = true}});
  const VmrRun unknown = rh({"create", "Other", "OTH"});
  EXPECT_EQ(unknown.exit_code, 1);
  ASSERT_TRUE(std::regex_search(
      unknown.err, m,
      std::regex("\n  no reply to the send; looking for its receipt: (0x[0-9a-f]{64})\n"
                 "  Outcome unknown — the transaction may still land: (0x[0-9a-f]{64})\n"
                 "error: ConfirmationTimeout\n$")))
      << unknown.err;
  EXPECT_EQ(m[1], m[2]);
  EXPECT_THAT(unknown.err, Not(HasSubstr("failed")));
  EXPECT_EQ(bodies_of("eth_getTransactionReceipt").size(), 1u + 30u);
  // The same bytes, sent now, land under that hash: the hash named is the transaction's own.
  const std::string raw_body = bodies_of("eth_sendRawTransaction").back();
  const auto params = nlohmann::json::parse(raw_body).at("params");
  EXPECT_EQ(chain_.rpc("eth_sendRawTransaction", params).get<std::string>(), m[1].str());
}

// A receipt counts only when it names the signed hash. Behind a node that answers "nonce too low"
// without passing the transaction on and holds a receipt of another transaction, every send road
// ends with its outcome unknown (exit 1), never done, and nothing lands.
TEST_F(RhCli, AReceiptOfAnotherHashIsNoOutcomeOnAnyRoad) {
  const std::string other = "0x" + std::string(64, 'e');
  const RhFault receipt_of_another{
      .rpc_method = "eth_getTransactionReceipt",
      .count = 1000,
      .body = R"({"jsonrpc":"2.0","id":1,"result":{"transactionHash":")" + other +
              R"(","blockHash":")" + kABlockHash + R"(","blockNumber":"0x1","status":"0x1"}})"};
  const RhFault nonce_too_low{
      .rpc_method = "eth_sendRawTransaction",
      .body = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"nonce too low"}})"};
  const RhFault let_through{.rpc_method = "eth_sendRawTransaction", .pass = true};
  const std::string looked_for =
      "the node answered 'nonce too low' and the transaction could not be looked up; looking for "
      "its receipt: ";
  struct Road {
    const char* name;
    std::vector<std::string> words;
    std::vector<RhFault> sends;  // what the sends meet, in order
    uint64_t nonce_after;        // the approve of a buy lands, with its own receipt
    std::string ending;          // what the run ends with, after the hash followed
  };
  RhFault two = nonce_too_low;
  two.count = 2;
  const std::vector<Road> roads = {
      {"send", {"send", "2", "--delay-ms", "0"}, {two}, 0, ""},
      {"create", {"create", "MyCoin", "MYC"}, {nonce_too_low}, 0, ""},
      {"sell", {"sell", kVpId, "1", "--decimals", "0"}, {nonce_too_low}, 0, ""},
      {"a buy's approve", {"buy", kVpId, "5", "--decimals", "0"}, {nonce_too_low}, 0, ""},
      {"a buy's trade",
       {"buy", kVpId, "5", "--decimals", "0"},
       {let_through, nonce_too_low},
       1,
       "[2/2] sending buy...\n"},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const VmrRun r =
        road_without_an_outcome(road.words, road.sends, receipt_of_another, road.nonce_after != 0);
    EXPECT_THAT(r.err, HasSubstr(road.ending));
    // The hash followed is the signed one, and the other transaction's is never taken for it.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex(looked_for + "(0x[0-9a-f]{64})\n")))
        << r.err;
    EXPECT_NE(m[1].str(), other);
    EXPECT_THAT(r.err, Not(HasSubstr(other)));
    expect_unknown_end(r, road.words[0], m[1].str(),
                       "sent: 0  failed: 0  outcome unknown: 2  wall");
    EXPECT_EQ(chain_.nonce(kSender), road.nonce_after);
  }
}

// A receipt counts only inside a block. Behind a node that takes the sends without passing them on
// and answers every receipt of the signed hash with status 1 but no block hash and no block number,
// every send road follows the hash to its time limit and ends with its outcome unknown (exit 1),
// never done, and nothing lands.
TEST_F(RhCli, AReceiptOutsideABlockIsNoOutcomeOnAnyRoad) {
  const RhFault outside_a_block{
      .rpc_method = "eth_getTransactionReceipt",
      .count = 1000,
      .body = std::string(R"({"jsonrpc":"2.0","id":1,"result":{"transactionHash":")") + kRhParam0 +
              R"(","blockHash":null,"blockNumber":null,"status":"0x1"}})"};
  const RhFault swallowed{.rpc_method = "eth_sendRawTransaction", .drop = true};
  const RhFault let_through{.rpc_method = "eth_sendRawTransaction", .pass = true};
  struct Road {
    const char* name;
    std::vector<std::string> words;
    std::vector<RhFault> sends;  // what the sends meet, in order
    uint64_t nonce_after;        // the approve of a buy lands, with its own receipt
  };
  const std::vector<Road> roads = {
      {"send", {"send", "1", "--delay-ms", "0"}, {swallowed}, 0},
      {"create", {"create", "MyCoin", "MYC"}, {swallowed}, 0},
      {"sell", {"sell", kVpId, "1", "--decimals", "0"}, {swallowed}, 0},
      {"a buy's approve", {"buy", kVpId, "5", "--decimals", "0"}, {swallowed}, 0},
      {"a buy's trade", {"buy", kVpId, "5", "--decimals", "0"}, {let_through, swallowed}, 1},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const VmrRun r =
        road_without_an_outcome(road.words, road.sends, outside_a_block, road.nonce_after != 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.err, m, std::regex("no reply to the send; looking for its receipt: (0x[0-9a-f]{64})\n")))
        << r.err;
    expect_unknown_end(r, road.words[0], m[1].str(),
                       "sent: 0  failed: 0  outcome unknown: 1  wall");
    // The hash was followed to its time limit, its receipts all outside a block.
    const auto receipts = bodies_of("eth_getTransactionReceipt");
    const size_t followed = static_cast<size_t>(std::count_if(
        receipts.begin(), receipts.end(),
        [&](const std::string& body) { return body.find(m[1].str()) != std::string::npos; }));
    EXPECT_EQ(followed, static_cast<size_t>(evm::kReceiptPolls));
    EXPECT_EQ(chain_.nonce(kSender), road.nonce_after);
  }
}

// Replies are read strictly: a result inside an error, a cut reply, an empty or un-prefixed
// quantity and a reply of two results give no nonce and no gas price, and nothing is signed on
// them, on any road that sends.
TEST_F(RhCli, UnreadableRepliesAreNeverANonceOrAPrice) {
  const std::vector<std::string> bodies = {
      R"({"jsonrpc":"2.0","id":1,"error":{"code":3,"message":"execution reverted","data":{"result":"0x5"}}})",
      R"({"jsonrpc":"2.0","id":1,"result":"0x1)",
      R"({"jsonrpc":"2.0","id":1,"result":""})",
      R"({"jsonrpc":"2.0","id":1,"result":"10"})",
      R"({"jsonrpc":"2.0","id":1,"result":"0x1","result":"0x5"})",
  };
  const std::vector<std::vector<std::string>> roads = {
      {"send", "1", "--delay-ms", "0"},
      {"create", "MyCoin", "MYC"},
      {"buy", kVpId, "5", "--decimals", "0"},
      {"sell", kVpId, "1", "--decimals", "0"},
  };
  for (const char* method : {"eth_getTransactionCount", "eth_gasPrice"}) {
    for (const std::string& body : bodies) {
      for (const auto& words : roads) {
        SCOPED_TRACE(std::string(method) + " " + body + " " + words[0]);
        service_.reset();
        rh_forward_to(service_, chain_.url());
        faults({{.rpc_method = method, .body = body}});
        const VmrRun r = rh(words);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_TRUE(r.err.ends_with("error: RpcFailed\n")) << r.err;
        EXPECT_TRUE(bodies_of("eth_sendRawTransaction").empty()) << r.err;
        if (words[0] == "send" && std::string_view(method) == "eth_getTransactionCount") {
          EXPECT_THAT(r.err, HasSubstr("Could not fetch starting nonce: " + body + "\n"));
        }
      }
    }
  }
  // A contract's code is read as strictly: an error that holds a result is no code.
  for (const auto& words : {roads[1], roads[2]}) {
    SCOPED_TRACE(words[0]);
    service_.reset();
    rh_forward_to(service_, chain_.url());
    faults({{.rpc_method = "eth_getCode", .body = bodies[0]}});
    const VmrRun r = rh(words);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr("could not read the code of the launchpad contract " +
                                 chain_.launchpad() + ": execution reverted\n"));
  }
  EXPECT_EQ(chain_.nonce(kSender), 0u);
}

// A minimum typed as 0 is the user's choice, and is signed as given.
TEST_F(RhCli, AMinimumTypedAsZeroStays) {
  for (const auto& words : {std::vector<std::string>{"sell", kVpId, "1", "--decimals", "0",
                                                     "--min-out", "0.000", "--dry-run"},
                            std::vector<std::string>{"buy", kVpId, "1", "--decimals", "6",
                                                     "--min-out", "0", "--dry-run"}}) {
    SCOPED_TRACE(words[0]);
    const VmrRun r = rh(words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(")  minOut atomic 0\n"));
  }
}

// A minimum with no more digits than its token's decimals is signed exactly as typed.
TEST_F(RhCli, ATypedMinimumIsSignedAsTyped) {
  struct Row {
    std::vector<std::string> words;
    std::string min_out;  // in base units
  };
  const std::vector<Row> rows = {
      {{"buy", kVpId, "1", "--decimals", "6", "--min-out", "1.000001"}, "1000001"},
      {{"buy", kVpId, "1", "--decimals", "0", "--min-out", "7"}, "7"},
      {{"buy", kVpId, "1", "--decimals", "0", "--min-out", "7."}, "7"},
      {{"sell", kVpId, "1", "--decimals", "0", "--min-out", "2.500001"}, "2500001"},
  };
  for (Row row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.words));
    row.words.push_back("--dry-run");
    const VmrRun r = rh(row.words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(")  minOut atomic " + row.min_out + "\n"));
  }
}

// One refused transfer of three: the counts as ever, and the run exits 2.
TEST_F(RhCli, SendWithOneRefusedTransferOfThreeFails) {
  faults(
      {{.rpc_method = "eth_sendRawTransaction", .pass = true},
       {.rpc_method = "eth_sendRawTransaction",
        .body =
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"insufficient funds"}})"},
       {.rpc_method = "eth_sendRawTransaction", .pass = true}});
  const VmrRun r = rh({"send", "3", "--delay-ms", "0"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_THAT(r.err,
              ContainsRegex("\n\\[1\\] FAILED \\(nonce 1, [0-9]+ms\\): insufficient funds\n"));
  EXPECT_THAT(r.err, HasSubstr("\nprogress 3/3  sent=2 failed=1  latency"));
  EXPECT_THAT(r.err, HasSubstr("\n== done ==\nsent: 2  failed: 1  wall time: "));
  EXPECT_TRUE(r.err.ends_with("error: RpcFailed\n")) << r.err;
  EXPECT_EQ(chain_.nonce(kSender), 2u);
}

}  // namespace
}  // namespace vmr::testing
