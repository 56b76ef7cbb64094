/*
 * Checks the shared frame of the tool handlers: how call arguments are read, which key pair file
 * signs, how outcomes and refusals are worded, and how accounts are read and transactions sent.
 * The reader and text tests mostly loop over tables, with a trace that names the failing row, and
 * need no node. The key pair test writes its files to a temporary directory and points HOME there.
 * The chain tests share one local node: their fixture resets it first, then each test loads
 * accounts, funds or a fault through the admin calls and runs the reads and sends against the
 * node's URL.
 */
#include "mcp/tool_args.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "protocol/registry/instructions.hpp"
#include "protocol/vpool/addresses.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/scoped_env.hpp"
#include "support/vmr_process.hpp"

namespace vmr::mcp {
namespace {

// The server's endpoint for a test: `url` under the program id in use.
McpEndpoint at(std::string url) {
  // The members after the program id keep their defaults: not verbose, no server key pair file,
  // and null settings, so the client falls back to the installed snapshot. The program id must be
  // the one preload() gives its accounts as owner, or the owner checks of the reads would refuse
  // them.
  return McpEndpoint{"localhost", std::move(url), default_program_id()};
}

using vmr::testing::LocalNode;
using vmr::testing::ScopedEnv;

// {"v": <value>} parsed, so each case reads the member "v".
Json args_with(const std::string& value_json) { return Json::parse(R"({"v":)" + value_json + "}"); }

TEST(GetMcpStringArg, AcceptsJsonStringsOnly) {
  struct Case {
    std::string value;
    std::optional<std::string> read;
  };
  // The expected value is an optional so that an empty string, which is present, stays distinct
  // from an absent argument. The padded row would fail if the reader began to trim.
  const std::vector<Case> cases = {
      {R"("abc")", "abc"},       {R"("")", ""},          {R"("  padded ")", "  padded "},
      {"5", std::nullopt},       {"true", std::nullopt}, {"null", std::nullopt},
      {"[\"a\"]", std::nullopt}, {"{}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Json args = args_with(c.value);
    auto read = get_mcp_string_arg(&args, "v");
    // The reader hands out a view, so its text is copied while the parsed arguments of this round
    // are still alive.
    EXPECT_EQ(read ? std::optional<std::string>(*read) : std::nullopt, c.read);
  }
  Json args = args_with(R"("x")");
  // Absence for reasons other than the value's kind: a name that is not there, a call without
  // arguments, and arguments that are an array, even one holding the name as an element.
  EXPECT_FALSE(get_mcp_string_arg(&args, "w"));
  EXPECT_FALSE(get_mcp_string_arg(nullptr, "v"));
  Json not_object = Json::parse(R"(["v"])");
  EXPECT_FALSE(get_mcp_string_arg(&not_object, "v"));
  Json address = Json::parse(R"({"address":"Addr","v":"x"})");
  EXPECT_EQ(get_mcp_address_arg(&address), "Addr");
}

TEST(GetMcpIntArg, AcceptsSigned64BitIntegersOnly) {
  struct Case {
    std::string value;
    std::optional<int64_t> read;
  };
  // The rows sit on both sides of the range ends: 9223372036854775807 is read, one more is absent
  // and not wrapped to a negative number. 18446744073709551615 still fits an unsigned 64-bit
  // integer, so a reader that merely cast it would return -1. 1e6 and 1000000.0 are whole in value
  // but are refused for how they are written.
  const std::vector<Case> cases = {
      {"1000000", 1000000},
      {"0", 0},
      {"-5", -5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {R"("1000000")", std::nullopt},
      {"1e6", std::nullopt},
      {"1000000.0", std::nullopt},
      {"5.5", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Json args = args_with(c.value);
    EXPECT_EQ(get_mcp_int_arg(&args, "v"), c.read);
  }
  EXPECT_FALSE(get_mcp_int_arg(nullptr, "v"));
}

// The result has three states: an error for a refused value, success holding an empty optional for
// an absent argument, and success holding the boolean. The table covers the first and last, the
// loop after it the second.
TEST(GetMcpBoolArg, JsonBooleansOnlyOthersRefusedByName) {
  struct Case {
    std::string value;
    std::optional<bool> read;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {"true", true},
      {"false", false},
      {R"("true")", std::nullopt},
      {R"("True")", std::nullopt},
      {R"("1")", std::nullopt},
      {"1", std::nullopt},
      {"0", std::nullopt},
      {R"("yes")", std::nullopt},
      {"null", std::nullopt},
      {"[]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Json args = args_with(c.value);
    auto read = get_mcp_bool_arg(&args, "v");
    // This asks whether the row expects a value, not what the value is: the row for false holds a
    // filled optional and so takes this branch too.
    if (c.read) {
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, c.read);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), "Invalid parameter: v must be true or false (a JSON boolean).");
    }
  }
  // An argument of another name is not looked at, whatever its kind. Absence is a success with
  // nothing inside, unlike an explicit null, which the table shows refused.
  Json other = Json::parse(R"({"w":1})");
  for (const Json* args : std::initializer_list<const Json*>{nullptr, &other}) {
    auto absent = get_mcp_bool_arg(args, "v");
    ASSERT_TRUE(absent.has_value());
    EXPECT_EQ(*absent, std::nullopt);
  }
}

// Builds on the boolean reader but folds absence into false, so two states remain: a usable yes or
// no, or a refusal. An explicit null is still refused and does not count as absent.
TEST(GetMcpDryRunArg, OnlyJsonBooleansCount) {
  struct Case {
    std::string arguments;
    std::optional<bool> read;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {"{}", false},
      {R"({"dry_run":true})", true},
      {R"({"dry_run":false})", false},
      {R"({"dry_run":"true"})", std::nullopt},
      {R"({"dry_run":"yes"})", std::nullopt},
      {R"({"dry_run":1})", std::nullopt},
      {R"({"dry_run":0})", std::nullopt},
      {R"({"dry_run":null})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    Json args = Json::parse(c.arguments);
    auto read = get_mcp_dry_run_arg(&args);
    if (c.read) {
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, *c.read);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), "Invalid parameter: dry_run must be true or false (a JSON boolean).");
    }
  }
  // Taken with the two checks below: a call that carries no arguments reads false, and false
  // leaves simulate_only off, so leaving out dry_run means a real send.
  EXPECT_EQ(get_mcp_dry_run_arg(nullptr), false);
  EXPECT_FALSE(mcp_send_options(false).simulate_only);
  EXPECT_TRUE(mcp_send_options(true).simulate_only);
}

TEST(McpSendOptions, AreTheToolDefaults) {
  SendOptions o = mcp_send_options(false);
  EXPECT_FALSE(o.has_priority_fee);
  EXPECT_EQ(o.compute_unit_limit, 200000u);
  EXPECT_EQ(o.confirm_timeout_ms, 30000u);
  EXPECT_FALSE(o.skip_confirm);
  EXPECT_EQ(o.max_attempts, 3);
  EXPECT_FALSE(o.skip_preflight);
  // A limit named by the caller replaces the default of 200000, for a simulation as for a send.
  EXPECT_EQ(mcp_send_options(true, 100000).compute_unit_limit, 100000u);
}

// A keypair file of seed `fill` in `dir`; returns its path and public key.
std::pair<std::string, Pubkey> write_keypair_file(const std::string& dir, uint8_t fill) {
  std::array<uint8_t, 32> seed{};
  seed.fill(fill);
  // The pair follows from the seed alone, so one fill value yields the same public key on each run
  // and different fills can be told apart by key.
  auto kp = keypair_from_seed(seed);
  std::string text = "[";
  // Writes the 64 secret bytes as a JSON array of decimal numbers, with a comma before each one
  // but the first.
  for (size_t i = 0; i < 64; ++i) text += (i ? "," : "") + std::to_string(kp->secret[i]);
  text += "]";
  // The fill is part of the file name, so files of different fills can share a directory: fill 2
  // becomes id2.json.
  std::string path = dir + "/id" + std::to_string(fill) + ".json";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(path) << text;
  return {path, kp->public_key};
}

TEST(LoadMcpKeypairArg, KeypairArgumentThenVariableThenDefaultFile) {
  const std::string home = vmr::testing::make_temp_dir();
  // An output file stream does not create directories, so this one must exist before the key file
  // is written into it.
  ASSERT_EQ(std::system(("mkdir -p " + home + "/.config/solana").c_str()), 0);
  // Fills 1, 2 and 3 give three different keys, so the public key of a loaded signer tells which
  // file was chosen.
  auto [default_path, default_key] = write_keypair_file(home + "/.config/solana", 1);
  // The helper names the file id1.json; the default lookup wants id.json.
  ASSERT_EQ(std::rename(default_path.c_str(), (home + "/.config/solana/id.json").c_str()), 0);
  auto [arg_path, arg_key] = write_keypair_file(home, 2);
  auto [env_path, env_key] = write_keypair_file(home, 3);

  // Stays in force to the end of the test, so the default file can be found in the blocks below
  // unless one unsets HOME again.
  ScopedEnv home_env("HOME", home);
  // No key pair file named by the server: the default one.
  const McpEndpoint endpoint;
  {
    Json args = Json::parse(R"({"keypair":")" + arg_path + R"("})");
    auto s = load_mcp_keypair_arg(endpoint, &args);
    ASSERT_TRUE(s.has_value());
    // A signer carries the public key beside the key pair, and the two must agree.
    EXPECT_EQ(s->pubkey, arg_key);
    EXPECT_EQ(s->keypair.public_key, arg_key);

    auto d = load_mcp_keypair_arg(endpoint, nullptr);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->pubkey, default_key);
    EXPECT_EQ(mcp_default_keypair_path(), home + "/.config/solana/id.json");

    // "wallet" wins; without it the default file's key.
    Json wallet = Json::parse(R"({"wallet":"SomeWallet"})");
    EXPECT_EQ(get_mcp_wallet_arg(&wallet), "SomeWallet");
    EXPECT_EQ(get_mcp_wallet_arg(nullptr), to_base58(default_key));

    // A path that was named but does not exist is an error, although a loadable default file is
    // there: the loader must not quietly sign with another key than the one asked for.
    Json missing = Json::parse(R"({"keypair":")" + home + R"(/nope.json"})");
    auto m = load_mcp_keypair_arg(endpoint, &missing);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error(), Error::FileNotFound);

    // A number is no string, so the argument counts as absent and the default file is used, in
    // contrast to the wrong path above.
    Json wrong_kind = Json::parse(R"({"keypair":5})");
    auto w = load_mcp_keypair_arg(endpoint, &wrong_kind);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->pubkey, default_key);
  }
  {
    McpEndpoint server;
    // HOME still leads to a loadable default file here, so getting this key shows that the
    // server's own setting goes before it.
    server.keypair_path = env_path;
    auto v = load_mcp_keypair_arg(server, nullptr);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->pubkey, env_key);
  }
  {
    // With no argument, no server setting and no HOME, no path is left to try. The wallet reader
    // fails along with the loader because it takes its fallback from the same default file.
    ScopedEnv no_home("HOME", std::nullopt);
    auto n = load_mcp_keypair_arg(endpoint, nullptr);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error(), Error::FileNotFound);
    EXPECT_FALSE(get_mcp_wallet_arg(nullptr).has_value());
  }
}

Signature signature_of(uint8_t fill) {
  Signature s;
  s.bytes.fill(fill);
  return s;
}

TEST(FormatMcpSendResult, OneTextPerOutcome) {
  // The explorer address comes from this local object, so the expected links do not depend on the
  // installed settings.
  Settings settings;
  settings.set(Setting::ExplorerUrl, "https://explorer.test");
  const std::string sig = to_base58(signature_of(9));
  // An unknown outcome is a sent, unconfirmed result with the flag set. Its reply keeps the
  // pending text and link for signature 9, then adds one line for each submitted signature, so 9
  // appears again before 8.
  SendResult unknown = SendResult::sent(signature_of(9), false);
  unknown.outcome_unknown = true;
  unknown.submitted = {signature_of(9), signature_of(8)};
  struct Case {
    std::string name;
    SendResult result;
    std::string cluster;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"failed", SendResult::failed("Simulation failed", SendFailureKind::simulation), "devnet",
       "Transaction FAILED: Simulation failed"},
      {"simulation fails without logs", SendResult::simulated(0, {}, false), "devnet",
       "Simulation: WOULD FAIL\nCompute Units: 0\n\nTransaction would FAIL. Check logs above."},
      {"simulation succeeds with logs",
       SendResult::simulated(1500, {"Program X invoke [1]", "Program X success"}, true), "custom",
       "Simulation: WOULD SUCCEED\nCompute Units: 1500\n\nProgram Logs:\n  Program X invoke [1]\n"
       "  Program X success\n\nTransaction would succeed. Set dry_run=false to execute."},
      {"confirmed", SendResult::sent(signature_of(9), true), "mainnet-beta",
       "Transaction CONFIRMED\n\nSignature: " + sig + "\nExplorer: https://explorer.test/tx/" +
           sig + "?cluster=mainnet-beta"},
      {"pending", SendResult::sent(signature_of(9), false), "custom",
       "Transaction SENT (confirmation pending)\n\nSignature: " + sig +
           "\nExplorer: https://explorer.test/tx/" + sig + "?cluster=custom"},
      {"outcome unknown", unknown, "devnet",
       "Transaction SENT (confirmation pending)\n\nSignature: " + sig +
           "\nExplorer: https://explorer.test/tx/" + sig +
           "?cluster=devnet\nOutcome unknown — the transaction may still land: " + sig +
           "\nOutcome unknown — the transaction may still land: " + to_base58(signature_of(8))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_mcp_send_result(c.result, settings, c.cluster), c.text);
  }
}

TEST(MapRpcUrlToCluster, FirstWordFoundWins) {
  // Two rows hold two of the words: mainnet with devnet gives mainnet-beta, and devnet with
  // localhost gives devnet, not custom. A URL with none of the words, the empty one included,
  // falls back to devnet.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://api.mainnet-beta.solana.com", "mainnet-beta"},
      {"https://api.devnet.solana.com", "devnet"},
      {"https://api.testnet.solana.com", "testnet"},
      {"http://localhost:8899", "custom"},
      {"http://127.0.0.1:8899", "custom"},
      {"https://rpc.example.com", "devnet"},
      {"https://mainnet.devnet.example", "mainnet-beta"},
      {"http://devnet-on-localhost", "devnet"},
      {"", "devnet"},
  };
  for (const auto& [url, cluster] : cases) EXPECT_EQ(map_rpc_url_to_cluster(url), cluster) << url;
}

TEST(McpReplyPieces, MessagesAndTokenNames) {
  EXPECT_EQ(format_missing_parameter("topic"), "Missing required parameter: topic");
  EXPECT_EQ(format_invalid_pool_address("xyz"), "Invalid pool address: xyz");
  EXPECT_EQ(format_invalid_wallet_address("w"), "Invalid wallet address: w");
  EXPECT_EQ(format_invalid_mint0("a"), "Invalid mint0 address: a");
  EXPECT_EQ(format_invalid_mint1("b"), "Invalid mint1 address: b");
  EXPECT_EQ(format_pool_not_found("p"), "Pool not found: p");
  // Base58 writes each leading zero byte as the digit 1, so a key of 32 zero bytes shows as 32
  // ones.
  EXPECT_EQ(format_not_program_account(Pubkey{}, vmr::testing::fixture_key(1)),
            "Account 11111111111111111111111111111111 is not owned by the program " +
                to_base58(vmr::testing::fixture_key(1)) + ".");
  auto line = format_amount_line("USDC", 1.5, 1500000);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "  USDC: 1.500000 (1500000 raw)\n");
  // The label alone is longer than the 256 bytes a line may take, and the result is an error, not
  // a shortened line.
  auto too_long = format_amount_line(std::string(300, 'x'), 1.0, 1);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(), Error::NoSpaceLeft);

  const std::string usdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
  EXPECT_EQ(token_symbol_or_mint(usdc), "USDC");
  EXPECT_EQ(token_decimals_or_default(usdc), 6);
  // Kept in a named string because the symbol lookup may return a view of the very text it was
  // given.
  const std::string unknown = "11111111111111111111111111111112";
  EXPECT_EQ(token_symbol_or_mint(unknown), unknown);
  EXPECT_EQ(token_decimals_or_default(unknown), 9);
}

// The registry and global virtual-pool addresses the tools send to, from their families.
TEST(ToolAddresses, DeriveUnderTheConfiguredProgramId) {
  const Pubkey saved = default_program_id();
  auto registry = derive_registry_pda(saved);
  auto global = derive_global_vpool_pda(saved);
  ASSERT_TRUE(registry.has_value());
  ASSERT_TRUE(global.has_value());
  // The seed is spelled out here and not taken from the helper, so a changed seed in either
  // address family fails the test instead of silently moving the address.
  const PdaSeed registry_seed[] = {PdaSeed::text("registry")};
  EXPECT_EQ(registry->address, find_program_address(registry_seed, saved)->address);
  const PdaSeed global_seed[] = {PdaSeed::text("global_vpool")};
  EXPECT_EQ(global->address, find_program_address(global_seed, saved)->address);

  // A second program id must move both addresses, which shows that the argument really enters the
  // derivation.
  const Pubkey other = vmr::testing::fixture_key(0x42);
  EXPECT_NE(derive_registry_pda(other)->address, registry->address);
  EXPECT_NE(derive_global_vpool_pda(other)->address, global->address);
}

// Fixture of the tests that talk to a node. The node is a shared instance that the fixture only
// refers to, so it outlives each test, and the reset in SetUp keeps accounts and faults of one
// test out of the next.
class McpChainReadsTest : public ::testing::Test {
 protected:
  void SetUp() override { node_.reset(); }
  // Places an account owned by the program id in use, the same one at() puts into the endpoint, so
  // it passes the owner check.
  void preload(const Pubkey& address, const std::vector<uint8_t>& data) {
    node_.admin("accounts", vmr::testing::node_accounts_json({vmr::testing::node_account_json(
                                address, default_program_id(), data)}));
  }
  LocalNode& node_ = LocalNode::instance();
};

TEST_F(McpChainReadsTest, FetchAndParsePoolNamesEachFailure) {
  const McpEndpoint endpoint = at(node_.url());
  const Pubkey pool = vmr::testing::fixture_key(0x51);
  const Pubkey not_pool = vmr::testing::fixture_key(0x52);
  preload(pool, vmr::testing::pool_account({}).bytes());
  // Owned by the program but all zero bytes: it gets past the owner check and fails in the parser,
  // hence ParseError below.
  preload(not_pool, std::vector<uint8_t>(1024, 0));

  auto read = fetch_and_parse_pool(endpoint, pool);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->amp, 100u);
  EXPECT_EQ(read->mint1, vmr::testing::fixture_key(3));
  EXPECT_EQ(fetch_and_parse_pool(endpoint, not_pool).error(), Error::ParseError);
  EXPECT_EQ(fetch_and_parse_pool(endpoint, vmr::testing::fixture_key(0x53)).error(),
            Error::AccountNotFound);
  // Pool bytes in an account of another owner are not a pool of the program.
  const Pubkey foreign = vmr::testing::fixture_key(0x54);
  // The bytes are those of a valid pool and only the owner differs, so InvalidAccountData can come
  // from the owner check alone.
  node_.admin("accounts", vmr::testing::node_accounts_json({vmr::testing::node_account_json(
                              foreign, kSystemProgramId, vmr::testing::pool_account({}).bytes())}));
  EXPECT_EQ(fetch_and_parse_pool(endpoint, foreign).error(), Error::InvalidAccountData);
  // Set last, and tried on the pool that read well above, so the error can stem only from the
  // failed request.
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_EQ(fetch_and_parse_pool(endpoint, pool).error(), Error::RpcError);
}

TEST_F(McpChainReadsTest, FetchToolAccountDataRepliesEachRefusal) {
  const McpEndpoint endpoint = at(node_.url());
  const Pubkey mine = vmr::testing::fixture_key(0x55);
  const Pubkey foreign = vmr::testing::fixture_key(0x56);
  // Three bytes are enough, since this read checks the owner but does not parse the data.
  preload(mine, {1, 2, 3});
  node_.admin("accounts", vmr::testing::node_accounts_json({vmr::testing::node_account_json(
                              foreign, kSystemProgramId, std::vector<uint8_t>{1, 2, 3})}));

  auto data = fetch_tool_account_data(endpoint, mine, "fetch failed", "not found");
  ASSERT_TRUE(data.has_value()) << data.error();
  EXPECT_EQ(*data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(
      fetch_tool_account_data(endpoint, vmr::testing::fixture_key(0x57), "f", "absent").error(),
      "absent");
  // Neither text of the caller is used for a foreign owner; the reply is built from the address
  // and the endpoint's program id.
  EXPECT_EQ(fetch_tool_account_data(endpoint, foreign, "f", "n").error(),
            format_not_program_account(foreign, endpoint.program_id));
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_EQ(fetch_tool_account_data(endpoint, mine, "fetch failed", "n").error(), "fetch failed");
}

TEST_F(McpChainReadsTest, SendMcpTransactionRepliesTheOutcomeText) {
  std::array<uint8_t, 32> seed{};
  seed.fill(0x31);
  auto kp = keypair_from_seed(seed);
  const Signer payer{*kp, kp->public_key};
  // The payer needs funds first: 5000000000 lamports cover the transfer of 1000000 and the fee.
  node_.admin("airdrop",
              R"({"address":")" + to_base58(payer.pubkey) + R"(","lamports":5000000000})");
  Instruction transfer;
  build_system_transfer_ix(transfer, payer.pubkey, vmr::testing::fixture_key(0x71), 1000000);
  const Signer signers[] = {payer};

  // The simulation runs first, with the same instruction and signer as the real send, so the
  // balance read at the end can show that it moved nothing.
  auto simulated =
      send_mcp_transaction(at(node_.url()), {&transfer, 1}, signers, mcp_send_options(true));
  ASSERT_TRUE(simulated.has_value());
  // The compute units are the node's to report, so only the text before and after the number is
  // compared.
  EXPECT_TRUE(simulated->text.starts_with("Simulation: WOULD SUCCEED\nCompute Units: "))
      << simulated->text;
  EXPECT_TRUE(
      simulated->text.ends_with("\nTransaction would succeed. Set dry_run=false to execute."));

  auto sent =
      send_mcp_transaction(at(node_.url()), {&transfer, 1}, signers, mcp_send_options(false));
  ASSERT_TRUE(sent.has_value());
  EXPECT_TRUE(sent->text.starts_with("Transaction CONFIRMED\n\nSignature: ")) << sent->text;
  EXPECT_TRUE(sent->text.ends_with("?cluster=custom")) << sent->text;
  EXPECT_NE(sent->text.find("\nExplorer: "), std::string::npos);
  EXPECT_FALSE(simulated->is_error);
  EXPECT_FALSE(sent->is_error);

  RpcClient client{node_.url()};
  // Exactly one transfer arrived: had the dry run been executed too, the balance would be 2000000.
  // A failed read counts as 0 and fails the check.
  EXPECT_EQ(rpc_get_balance_default(client, vmr::testing::fixture_key(0x71)).value_or(0), 1000000u);
}

}  // namespace
}  // namespace vmr::mcp
