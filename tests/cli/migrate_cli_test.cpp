// `vmr migrate` against the local node: the dispatcher and its usage texts, show and list over
// preloaded migration pools of every type, the exact instruction each sending subcommand gets
// recorded by the node, and the refusals that stop a subcommand before anything is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/accounts/migration_account.hpp"
#include "core/base64.hpp"
#include "core/crypto.hpp"
#include "core/pda.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/cli_case.hpp"
#include "support/local_node.hpp"
#include "support/node_log.hpp"
#include "support/test_files.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_in_process.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// Kept as a std::string so that it compares directly with the program text in a logged
// instruction.
const std::string kProgram(kDefaultProgramIdText);
constexpr std::string_view kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

// Tags as they travel (u64 little-endian), lower-case hex.
constexpr std::string_view kMigrateCreateTag = "746165726367696d";
constexpr std::string_view kDepositTag = "006f70656467696d";
constexpr std::string_view kSwapTag = "007061777367696d";
constexpr std::string_view kMigrateClaimTag = "00006d6c6367696d";
// Shared by pause and unpause: one byte after the tag tells them apart, 01 to pause and 00 to
// unpause.
constexpr std::string_view kPauseTag = "657375617067696d";
constexpr std::string_view kCloseTag = "65736f6c6367696d";
// Shared by the three authority commands, with a following byte of 00 for transfer, 01 for
// complete and 02 for cancel.
constexpr std::string_view kAuthorityTag = "006874756167696d";

// The public key goes into expected account lists, while the path is what the command line
// receives, so both must come from the same key pair.
struct Wallet {
  Pubkey key;
  std::string path;
};

// A key pair from a seed of 32 equal bytes, written as a keypair file.
Wallet make_wallet(uint8_t fill) {
  std::array<uint8_t, 32> seed{};
  seed.fill(fill);
  auto kp = keypair_from_seed(seed);
  EXPECT_TRUE(kp.has_value());
  // Each call gets its own temporary directory, so two wallets never write to the same `id.json`.
  Wallet w{kp->public_key, make_temp_dir() + "/id.json"};
  std::string json = "[";
  for (size_t i = 0; i < kp->secret.size(); ++i) {
    // The file is a JSON array of decimal byte values, one for each byte of the secret, with a
    // comma before every value but the first.
    json += (i ? "," : "") + std::to_string(kp->secret[i]);
  }
  json += "]";
  FILE* f = std::fopen(w.path.c_str(), "w");
  EXPECT_NE(f, nullptr);
  std::fputs(json.c_str(), f);
  // Closing flushes the buffered text; the command opens this path later and must find the
  // complete array.
  std::fclose(f);
  return w;
}

// Commands are never told token account addresses; they derive them, and this gives the expected
// result. The owner may also be a program address, as with a pool's vaults or the LP account of a
// config.
std::string ata(const Pubkey& owner, const Pubkey& mint) {
  return b58(derive_ata(owner, mint, kTokenProgramId).value_or(Pubkey{}));
}

// Each pair is one seed, and the text counts only when the key pointer is null: `{"reflink",
// nullptr}` is a text seed and `{"", &pool_}` a key seed. The order of the pairs is part of the
// address, so swapping two keys gives another account.
std::string pda(std::initializer_list<std::pair<std::string_view, const Pubkey*>> seeds) {
  std::vector<PdaSeed> list;
  for (const auto& [text, key] : seeds) {
    list.push_back(key ? PdaSeed::key(*key) : PdaSeed::text(text));
  }
  auto found = find_program_address(list, default_program_id());
  EXPECT_TRUE(found.has_value());
  return b58(found->address);
}

// Shared ground for the migrate tests: a wallet with funds, a way to place accounts on the node,
// and readers for the node's log. A typical test preloads accounts, runs `vmr()`, then compares
// stderr and `landed()`; refusal tests check `transactions()` or `requests()` for zero instead.
class MigrateCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The node is one shared instance, so without a reset the log and accounts of an earlier test
    // would leak into this one and every count would be off. The airdrop has to follow the reset;
    // it gives the wallet 10 SOL.
    node_.reset();
    node_.admin("airdrop", R"({"address":")" + b58(me_.key) + R"(","lamports":10000000000})");
  }

  // Puts an account on the node with the given owner and raw data. Loading the same address again
  // replaces the account, and several tests rely on that to step one address through different
  // states. The JSON is joined from text without escaping, which works because base58 and base64
  // contain no quotes.
  void preload(const Pubkey& address, const Pubkey& owner, const std::vector<uint8_t>& data) {
    node_.admin("accounts", R"([{"address":")" + b58(address) + R"(","owner":")" + b58(owner) +
                                R"(","lamports":10000000,"data":")" + base64_encode(data) +
                                R"(","executable":false}])");
  }
  void preload_pool(const Pubkey& at, const MigrationFields& f) {
    preload(at, default_program_id(), migration_pool_account(f).bytes());
  }
  // The standard pool at `pool_`, its authority the test's wallet.
  MigrationFields my_pool() const {
    // Only the authority is set. The mints, vaults, times and totals keep the defaults of
    // MigrationFields, and tests that quote numbers they did not set are quoting those.
    MigrationFields f;
    f.authority = me_.key;
    return f;
  }

  // `vmr --rpc-url <node> migrate <words...>`, with `--keypair <wallet>` appended unless told not.
  VmrRun vmr(std::vector<std::string> words, bool with_keypair = true,
             std::map<std::string, std::string> env = {}) {
    // The node's address is a global option and goes before the command family, while the key pair
    // goes after the words, as a user would type it.
    std::vector<std::string> args = {"--rpc-url", node_.url(), "migrate"};
    args.insert(args.end(), words.begin(), words.end());
    if (with_keypair) {
      args.push_back("--keypair");
      args.push_back(me_.path);
    }
    return run_vmr_in_process(args, env);
  }

  // The protocol instructions of every landed transaction.
  std::vector<LoggedInstruction> landed() { return landed_instructions(node_.log(), true); }
  // Every transaction the node was handed, sent or simulated.
  size_t transactions() { return parse_node_log(node_.log()).size(); }
  // Counts logged requests of every kind, reads included, so zero here is a stronger claim than
  // zero `transactions()`. Admin calls do not enter the count: tests expect 0 although SetUp has
  // made an airdrop.
  size_t requests() { return nlohmann::json::parse(node_.log())["requests"].size(); }

  // A reference to the shared instance, not a node of the test's own, which is why SetUp has to
  // clear it.
  LocalNode& node_ = LocalNode::instance();
  // gtest builds a new fixture object for each test, so the key file is written anew each time,
  // but the fixed seed keeps the address the same.
  const Wallet me_ = make_wallet(0x4D);
  const Pubkey pool_ = fixture_key(0x61);
};

// Compares program, accounts and data separately with EXPECT, so one failure still shows the
// others. Accounts are compared in order with their flags: "w" is writable, "sw" signing and
// writable, "-" neither.
void expect_instruction(const LoggedInstruction& got, const std::vector<LoggedAccount>& accounts,
                        const std::string& data) {
  EXPECT_EQ(got.program, kProgram);
  EXPECT_EQ(got.accounts, accounts);
  EXPECT_EQ(got.data, data);
}

// ---------------------------------------------------------------------------------------------
// Dispatcher and usage texts

TEST_F(MigrateCli, DispatcherWordsAndUsage) {
  const std::string usage_head = "USAGE:\n    vmr migrate <subcommand> [options]\n\nSUBCOMMANDS:\n";
  const std::string usage_tail = "   12  SOL-for-Token      Pay SOL, receive tokens\n";
  // Both `migrate` and its short form `mig` must reach the same dispatcher. The rows name no node
  // and no key pair, so usage and missing-word errors must appear without either.
  const std::vector<CliCase> cases = {
      {{"migrate"}, {}, 0, {usage_head, usage_tail}},
      {{"mig", "help"}, {}, 0, {usage_head, usage_tail}},
      {{"migrate", "--help"}, {}, 0, {usage_head}},
      {{"migrate", "frob"}, {}, 1, {"Unknown migrate subcommand: frob\n" + usage_head}},
      {{"mig", "ref-claim"}, {}, 1, {"Usage: vmr migrate ref-claim <pool_address>"}},
      {{"mig", "ext-status"}, {}, 1, {"Usage: vmr migrate ext-status <new_mint>\n"}},
  };
  for (const CliCase& c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    VmrRun r = expect_cli_case(c, run_vmr_in_process);
    // Only a run that succeeds is required to end with the usage text; the failing rows are held
    // to the fragments in the table.
    if (c.exit_code == 0) {
      EXPECT_TRUE(r.err.ends_with(usage_tail));
    }
  }
}

// Every subcommand short of its words prints its usage line and fails without a network call.
TEST_F(MigrateCli, MissingWordsPrintTheUsageLine) {
  // Where a command takes two words, most rows give just one, such as a pool without an amount or
  // a single mint, so the check must count the words and not merely notice that there are none.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"show"}, "Usage: vmr migrate show <pool_address>\n"},
      {{"create", b58(fixture_key(2))},
       "Usage: vmr migrate create <old_mint> <new_mint> [options]\n\nOPTIONS:\n    --type <0-12>  "
       "        Migration type (default: 0 = 1:1 simple)\n"},
      {{"deposit", b58(pool_)},
       "Usage: vmr migrate deposit <pool_address> <amount> [--keypair "
       "<path>]\n"},
      {{"swap", b58(pool_)},
       "Usage: vmr migrate swap <pool_address> <amount> [--min-out <amt>] [--referrer <addr>] "
       "[--keypair <path>]\n"},
      {{"claim"}, "Usage: vmr migrate claim <pool_address> [--keypair <path>]\n"},
      {{"pause"}, "Usage: vmr migrate pause <pool_address> [--keypair <path>]\n"},
      {{"unpause"}, "Usage: vmr migrate unpause <pool_address> [--keypair <path>]\n"},
      {{"close"}, "Usage: vmr migrate close <pool_address> [--keypair <path>]\n"},
      {{"auth-transfer"},
       "Usage: vmr migrate auth-transfer <pool> <new_authority> [--keypair <path>]\n"},
      {{"auth-complete"}, "Usage: vmr migrate auth-complete <pool> [--keypair <path>]\n"},
      {{"auth-cancel"}, "Usage: vmr migrate auth-cancel <pool> [--keypair <path>]\n"},
      {{"ref-init"},
       "Usage: vmr migrate ref-init <pool_address> [--referrer <addr>] [--parent <addr>] "
       "[--keypair <path>]\n"},
      {{"ref-claim"}, "Usage: vmr migrate ref-claim <pool_address> [--keypair <path>]\n"},
      {{"ref-show"},
       "Usage: vmr migrate ref-show <pool_address> [--referrer <addr>] [--keypair <path>]\n"},
      {{"ext-create"},
       "Usage: vmr migrate ext-create <new_mint> [options]\n\nCreates a MigConfig companion "
       "PDA for composable presale extensions.\n"},
      {{"seed-lp"},
       "Usage: vmr migrate seed-lp <new_mint> --amm-pool <addr> [--keypair <path>]\n\nSeeds "
       "liquidity into an AMM pool after presale completes.\n"},
      {{"ext-status"}, "Usage: vmr migrate ext-status <new_mint>\n"},
  };
  for (const auto& [words, usage] : cases) {
    SCOPED_TRACE(args_trace(words));
    // Run without a key pair, so a usage line here also proves that missing words are noticed
    // before a missing signer.
    VmrRun r = vmr(words, false);
    EXPECT_EQ(r.exit_code, 1);
    // Only the start is compared, because some of these texts go on with further option lines
    // after the part quoted in the table.
    EXPECT_TRUE(r.err.starts_with(usage)) << r.err;
  }
  EXPECT_EQ(requests(), 0u);
}

TEST_F(MigrateCli, TemplatesPrintTheGoldenText) {
  // The extra words must not be refused. The output is compared byte for byte with the file in the
  // source tree, so a change to the templates has to be made in both places.
  VmrRun r = run_vmr({"migrate", "templates", "--ignored", "option"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, read_file(VMR_SOURCE_DIR "/src/protocol/migrate/testdata/templates.txt"));
}

// ---------------------------------------------------------------------------------------------
// show and list

// One pool of each type (and one past the table), with the line its type adds to the report.
struct TypedPool {
  // More than the value of a field: it also picks the pool's address, 0x70 plus the type, and
  // `typed_fields` derives the paused state and both counters from it.
  uint8_t type;
  uint8_t flags;
  // What a slot means depends on the type. Vesting (3) keeps duration and interval in slots 2 and
  // 3, but Vest + Bonus (10) has the bonus in slot 2 and moves them to 3 and 4, so {1, 1, 500,
  // 7200, 60} reads as 500 bps, 7200s and 60s.
  std::array<uint64_t, 5> params;
  std::string type_line;  // "Type:" line
  // The lines exactly as printed, each with its newline. It is empty for a type past the table,
  // for which the report shows no parameters.
  std::string param_lines;
};

// The values are chosen to exercise the formatting: 3/2 must give 1.500000, 150 bps 1.50%, 86400s
// 24.0h and 1800s 0.5h. The list test counts these rows, so adding one means changing its literal
// 14 in both places.
const std::vector<TypedPool> kTypedPools = {
    {0, 0, {0, 0, 0, 0, 0}, "[0] 1:1 Simple", "Ratio:       1:1\n"},
    {1, 0, {3, 2, 0, 0, 0}, "[1] Fixed Ratio", "Ratio:       3/2 (1.500000)\n"},
    {2,
     0,
     {1, 4, 150, 0, 0},
     "[2] Ratio + Fee",
     "Ratio:       1/4 (0.250000)\nFee:         150 bps (1.50%)\n"},
    {3,
     1,
     {1, 1, 86400, 3600, 0},
     "[3] Vesting",
     "Ratio:       1/1 (1.000000)\nVest Dur:    86400s (24.0h)\nVest Int:    3600s\n"},
    {4,
     2,
     {5, 4, 1000, 0, 0},
     "[4] Time-Decay Bonus",
     "Ratio:       5/4 (1.250000)\nBonus:       1000 bps (10.0%)\n"},
    {5, 4, {2, 1, 0, 0, 0}, "[5] Burn-and-Mint", "Ratio:       2/1 (2.000000)\n"},
    {6, 0, {1, 2, 3, 4, 0}, "[6] Multi-Token Merge", "Ratio 0:     1/2\nRatio 1:     3/4\n"},
    {7, 0, {0, 0, 5000, 0, 0}, "[7] Capped (FCFS)", "Cap:         5000 raw\n"},
    {8, 8, {1, 1, 0, 0, 0}, "[8] Gated (Whitelist)", "Ratio:       1/1 (1.000000)\n"},
    {9, 16, {1, 2, 0, 0, 0}, "[9] Per-Wallet Cap", "Ratio:       1/2 (0.500000)\n"},
    {10,
     3,
     {1, 1, 500, 7200, 60},
     "[10] Vest + Bonus",
     "Ratio:       1/1 (1.000000)\nVest Dur:    7200s (2.0h)\nVest Int:    60s\nBonus:       500 "
     "bps (5.0%)\n"},
    {11,
     5,
     {1, 1, 1800, 300, 0},
     "[11] Burn + Vest",
     "Ratio:       1/1 (1.000000)\nVest Dur:    1800s (0.5h)\nVest Int:    300s\n"},
    {12,
     32,
     {1000, 0, 9000, 0, 0},
     "[12] SOL-for-Token",
     "Per SOL:     1000 tokens\nCap:         9000 raw\n"},
    {13, 0, {1, 2, 3, 4, 5}, "[13] Unknown", ""},
};

MigrationFields typed_fields(const TypedPool& t) {
  MigrationFields f;
  f.migration_type = t.type;
  f.flags = t.flags;
  f.params = t.params;
  // Odd types are paused and even ones active, and the two counters start at 100 and 200. Type 3
  // is therefore PAUSED with 103 users and 203 transactions, and a report that mixed up pools or
  // columns would not match.
  f.paused = t.type % 2;
  f.user_count = 100 + t.type;
  f.tx_count = 200 + t.type;
  return f;
}

TEST_F(MigrateCli, ShowPrintsEachTypeOfPool) {
  // All pools are loaded before the first one is shown, so each run has to pick its pool by
  // address from among the others.
  for (const TypedPool& t : kTypedPools) {
    preload_pool(fixture_key(0x70 + t.type), typed_fields(t));
  }
  for (const TypedPool& t : kTypedPools) {
    SCOPED_TRACE(t.type_line);
    const std::string address = b58(fixture_key(0x70 + t.type));
    // A lone option word after the address is ignored.
    VmrRun r = vmr({"show", address, "--keypair"}, false);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("Fetching migration pool " + address +
                                  "...\n\n=== MIGRATION POOL ===\nAddress:     " + address + "\n"))
        << r.err;
    EXPECT_NE(r.err.find("\nType:        " + t.type_line + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("Status:      ") + (t.type % 2 ? "PAUSED" : "ACTIVE")),
              std::string::npos);
    // The type's own lines stand between the tokens and the time window.
    const size_t from = r.err.find("New Token:   ");
    // These times are not set by `typed_fields`; they are the defaults of MigrationFields, and
    // changing those would break this search.
    const size_t to = r.err.find("\nTime:        1700000000 to 1800000000\n");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // The type's lines begin after the first blank line behind the token lines, hence the 2 for
    // the two newlines. The search for the end starts at the newline before "Time:", so the last
    // parameter line keeps its own newline. For type 13 both positions coincide and the piece is
    // empty.
    const size_t lines_at = r.err.find("\n\n", from) + 2;
    EXPECT_EQ(r.err.substr(lines_at, to - lines_at), t.param_lines);
    EXPECT_NE(r.err.find("Users:       " + std::to_string(100 + t.type) +
                         "\nTxs:         " + std::to_string(200 + t.type) + "\n"),
              std::string::npos);
    EXPECT_TRUE(r.err.ends_with("vmr migrate claim " + address + "\n\n")) << r.err;
  }
}

TEST_F(MigrateCli, ShowRefusals) {
  const std::string missing = b58(fixture_key(0x62));
  // Three addresses for three failures: 0x62 is never loaded, 0x63 has the right owner but only
  // 400 bytes, and 0x64 holds complete pool data under the token program's ownership.
  const std::string short_data = b58(fixture_key(0x63));
  const std::string foreign = b58(fixture_key(0x64));
  preload(fixture_key(0x63), default_program_id(), migration_pool_account().resize(400).bytes());
  preload(fixture_key(0x64), kTokenProgramId, migration_pool_account().bytes());
  const std::string url = node_.url();
  // The exit status tells the kinds of failure apart: 3 for an account that does not exist, 2 when
  // the node cannot be reached, 1 for bad words or bad data. The foreign account must be refused
  // before the report heading is printed, even though its bytes would parse.
  const std::vector<CliCase> cases = {
      {{"--rpc-url", url, "migrate", "show", "not-base58!"},
       {},
       1,
       {"Invalid address: <not an address: 11 characters>\n"}},
      {{"--rpc-url", url, "migrate", "show", missing},
       {},
       3,
       {"Fetching migration pool " + missing + "...\n\nMigration pool not found: " + missing +
        "\n"}},
      {{"--rpc-url", url, "migrate", "show", short_data},
       {},
       1,
       {"Error parsing migration pool: error.InvalidData\n"}},
      {{"--rpc-url", url, "migrate", "show", foreign},
       {},
       1,
       {"is not owned by the program"},
       {"=== MIGRATION POOL ==="}},
      {{"--rpc-url", "http://127.0.0.1:1", "migrate", "show", missing},
       {},
       2,
       {"Error fetching account: error."}},
  };
  for (const CliCase& c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    expect_cli_case(c, run_vmr_in_process);
  }
}

TEST_F(MigrateCli, ListShowsEveryPoolOfTheProgram) {
  // A program without pools is a normal answer, not an error, so the status is 0.
  VmrRun empty = vmr({"list"}, false);
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.err, "Fetching migration pools...\n\nNo migration pools found.\n");

  for (const TypedPool& t : kTypedPools) {
    preload_pool(fixture_key(0x70 + t.type), typed_fields(t));
  }
  // Not listed: a pool-sized account of another magic, and a short one.
  preload(fixture_key(0x90), default_program_id(),
          migration_pool_account().magic("MIGPOOL?").bytes());
  preload(fixture_key(0x91), default_program_id(), migration_pool_account().resize(511).bytes());

  VmrRun r = vmr({"list"}, false);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The 14 is the number of rows in `kTypedPools`. Sixteen accounts of the program are on the node
  // by now, so the total also proves that the two odd ones were left out.
  const std::string header =
      "Fetching migration pools...\n\nFound 14 migration pool(s)\n\n"
      "ADDRESS                                      TYPE               STATUS     USERS    TXS     "
      "\n" +
      std::string(92, '-') + "\n";
  EXPECT_TRUE(r.err.starts_with(header)) << r.err;
  for (const TypedPool& t : kTypedPools) {
    // The type name comes from the library's own parser run on the same bytes, so the table's
    // wording is not repeated here; this test checks the layout of the row.
    auto pool = parse_migration_pool_account(migration_pool_account(typed_fields(t)).bytes());
    ASSERT_TRUE(pool.has_value());
    const std::string address = b58(fixture_key(0x70 + t.type));
    // The column widths add up to the 92 dashes of the header: 45 for the address, 19 for the
    // type, 11 for the status, 9 for users and 8 for transactions. The fixed runs of spaces
    // further down work only because both status words have six letters and all counters three
    // digits.
    std::string row = address + std::string(45 - address.size(), ' ');
    std::string type_name(get_migration_type_name(*pool));
    row += type_name + std::string(19 - type_name.size(), ' ');
    row += std::string(t.type % 2 ? "PAUSED" : "ACTIVE") + "     ";
    row += std::to_string(100 + t.type) + "      " + std::to_string(200 + t.type) + "     \n";
    EXPECT_NE(r.err.find(row), std::string::npos) << row << "\n" << r.err;
  }
  // Six newlines belong to the heading, including its two blank lines, and one to each row. The
  // count rules out a surplus row, which the searches above would not notice; the order of the
  // rows is left open.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 6 + 14);

  VmrRun down = run_vmr({"--rpc-url", "http://127.0.0.1:1", "migrate", "list"});
  EXPECT_EQ(down.exit_code, 2);
  EXPECT_NE(down.err.find("Error fetching migration pools: error."), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Sending subcommands

TEST_F(MigrateCli, EachTransactionSubcommandSendsItsInstruction) {
  MigrationFields f = my_pool();
  f.end_time = 1'000;  // long past: close sends without a warning
  preload_pool(pool_, f);
  const std::string pool = b58(pool_), me = b58(me_.key);
  const std::string old_vault = b58(f.old_vault), new_vault = b58(f.new_vault);
  // Token accounts of the wallet, one for each side of the migration. They appear in the expected
  // lists although no command line names them, so each command has to work them out from the
  // pool's mints.
  const std::string my_old = ata(me_.key, f.old_mint), my_new = ata(me_.key, f.new_mint);
  const std::string token = b58(kTokenProgramId), system = b58(kSystemProgramId);
  const Pubkey referrer = fixture_key(0x22), new_authority = fixture_key(0x23);
  // The link belongs to the referrer and not to the signer, whereas the claim record below is
  // keyed by the wallet itself.
  const std::string link = pda({{"reflink", nullptr}, {"", &pool_}, {"", &referrer}});
  const std::string record = pda({{"migclm", nullptr}, {"", &pool_}, {"", &me_.key}});

  // `words` is the command, `preview` the text expected before sending, and the last two fields
  // are handed to `expect_instruction`.
  struct Case {
    std::vector<std::string> words;
    std::string preview;
    std::string success;  // followed by the signature
    std::vector<LoggedAccount> accounts;
    std::string data;
  };
  // The account list of a swap. A referral changes nothing in it except for one writable link
  // added at the end, so the copy below is extended and not written out again.
  const std::vector<LoggedAccount> trade = {{pool, "w"},   {old_vault, "w"}, {new_vault, "w"},
                                            {my_old, "w"}, {my_new, "w"},    {me, "sw"},
                                            {token, "-"}};
  auto with_link = trade;
  with_link.push_back({link, "w"});
  // The swap rows pin the data as amount, then minimum output: 5000 with 4900, and 7000 with 0
  // when `--min-out` is not given. The amounts in the close row, 8000 and 1000, come from the
  // default totals of the fixture's pool.
  const std::vector<Case> cases = {
      {{"deposit", pool, "1000000"},
       "Depositing 1000000 new tokens to migration pool...\n",
       "Deposit successful! Signature: ",
       {{pool, "w"}, {new_vault, "w"}, {my_new, "w"}, {me, "sw"}, {token, "-"}},
       std::string(kDepositTag) + le_hex(1'000'000)},
      {{"swap", pool, "5000", "--min-out", "4900"},
       "Executing migration swap: 5000 old tokens -> new tokens...\n",
       "Migration swap successful! Signature: ",
       trade,
       std::string(kSwapTag) + le_hex(5'000) + le_hex(4'900)},
      {{"swap", pool, "7000", "--referrer", b58(referrer)},
       "Executing migration swap with referral: 7000 old tokens -> new tokens...\n",
       "Migration swap successful! Signature: ",
       with_link,
       std::string(kSwapTag) + le_hex(7'000) + le_hex(0)},
      {{"claim", pool},
       "Claiming vested migration tokens...\n",
       "Claim successful! Signature: ",
       {{pool, "-"}, {record, "w"}, {new_vault, "w"}, {my_new, "w"}, {me, "sw"}, {token, "-"}},
       std::string(kMigrateClaimTag)},
      {{"pause", pool},
       "Pausing migration pool...\n",
       "Pool paused! Signature: ",
       {{pool, "w"}, {me, "sw"}},
       std::string(kPauseTag) + "01"},
      {{"unpause", pool},
       "Unpausing migration pool...\n",
       "Pool unpaused! Signature: ",
       {{pool, "w"}, {me, "sw"}},
       std::string(kPauseTag) + "00"},
      {{"close", pool},
       "Closing migration pool...\n  Remaining new tokens to reclaim: 8000\n  Collected old "
       "tokens to reclaim: 1000\n\n",
       "Pool closed! Signature: ",
       {{pool, "w"},
        {new_vault, "w"},
        {old_vault, "w"},
        {my_new, "w"},
        {my_old, "w"},
        {me, "sw"},
        {token, "-"},
        {system, "-"}},
       std::string(kCloseTag)},
      {{"auth-transfer", pool, b58(new_authority)},
       "Initiating authority transfer...\n",
       "Success! Signature: ",
       {{pool, "w"}, {me, "sw"}, {b58(new_authority), "-"}},
       std::string(kAuthorityTag) + "00"},
      {{"auth-complete", pool},
       "Completing authority transfer...\n",
       "Success! Signature: ",
       {{pool, "w"}, {me, "sw"}},
       std::string(kAuthorityTag) + "01"},
      {{"auth-cancel", pool},
       "Cancelling authority transfer...\n",
       "Success! Signature: ",
       {{pool, "w"}, {me, "sw"}},
       std::string(kAuthorityTag) + "02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(args_trace(c.words));
    // The log grows over the whole loop, so each run is measured against the count before it:
    // exactly one more instruction must land, and it is the last one.
    const size_t before = landed().size();
    VmrRun r = vmr(c.words);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(c.preview), std::string::npos) << r.err;
    const size_t at = r.err.find(c.success);
    // ASSERT guards the order check below: npos is the largest value, so a missing success line
    // would make the "less than" comparison pass.
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_LT(r.err.find(c.preview), at);  // the preview comes before the send
    const auto ixs = landed();
    ASSERT_EQ(ixs.size(), before + 1);
    expect_instruction(ixs.back(), c.accounts, c.data);
  }
  EXPECT_EQ(landed().size(), cases.size());
}

TEST_F(MigrateCli, KeypairFromTheConfigurationAndMissingKeypairs) {
  preload_pool(pool_, my_pool());
  // With no `--keypair` option the path must be taken from the environment variable.
  VmrRun r = vmr({"pause", b58(pool_)}, false, {{"VELMOR_KEYPAIR", me_.path}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(landed().size(), 1u);

  // Two wordings exist: deposit, swap, claim and close add the hint about `--keypair`, while pause
  // and the authority command do not. The whole of stderr is compared, so nothing may be printed
  // before the refusal.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"deposit", b58(pool_), "5"}, "No keypair specified. Use --keypair <path>\n"},
      {{"swap", b58(pool_), "5"}, "No keypair specified. Use --keypair <path>\n"},
      {{"claim", b58(pool_)}, "No keypair specified. Use --keypair <path>\n"},
      {{"close", b58(pool_)}, "No keypair specified. Use --keypair <path>\n"},
      {{"pause", b58(pool_)}, "No keypair specified.\n"},
      {{"auth-cancel", b58(pool_)}, "No keypair specified.\n"},
  };
  for (const auto& [words, message] : cases) {
    SCOPED_TRACE(args_trace(words));
    VmrRun run = vmr(words, false);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, message + "error: InvalidArgument\n");
  }
  VmrRun bad = vmr({"claim", b58(pool_), "--keypair", "/nonexistent/id.json"}, false);
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("Error loading keypair: error.FileNotFound\n"), std::string::npos);
  // Still the one instruction of the successful pause at the top; none of the refused runs added
  // to it.
  EXPECT_EQ(landed().size(), 1u);
}

// Refusals after the words are read: nothing reaches the node's send path.
TEST_F(MigrateCli, RefusalsSendNothing) {
  // The pool belongs to another key, which only the close row depends on; the other rows fail on
  // their words or on a pool that is not there.
  MigrationFields other = my_pool();
  other.authority = fixture_key(0x55);
  preload_pool(pool_, other);
  const std::string pool = b58(pool_);
  // 18446744073709551616 is 2 to the power 64, one more than a u64 can hold, so it must be refused
  // and not wrap to 0. Likewise `12abc` must not be read as 12.
  const std::vector<CliCase> cases = {
      {{"swap", pool, "12abc"}, {}, 1, {"Invalid amount: 12abc\n"}},
      {{"deposit", pool, "18446744073709551616"},
       {},
       1,
       {"Invalid amount: 18446744073709551616\n"}},
      {{"deposit", "bad-pool", "5"},
       {},
       1,
       {"Invalid pool address: <not an address: 8 characters>\n"}},
      // A minimum output that does not parse is refused rather than read as 0.
      {{"swap", pool, "100", "--min-out", "abc"},
       {},
       1,
       {"Error: Invalid value for --min-out: 'abc'\n"},
       {"Executing"}},
      {{"swap", pool, "100", "--referrer", "nope"}, {}, 1, {"Invalid referrer address: nope\n"}},
      {{"pause", "bad"}, {}, 1, {"Invalid address: bad\n"}},
      {{"auth-transfer", pool}, {}, 1, {"New authority address required.\n"}},
      {{"auth-transfer", pool, "bad"}, {}, 1, {"Invalid new authority: bad\n"}},
      // close by a key pair that is not the pool's authority
      {{"close", pool},
       {},
       1,
       {"Authority mismatch. Pool authority: " + b58(fixture_key(0x55)) + "\n"},
       {"Closing migration pool"}},
      {{"claim", b58(fixture_key(0x62))}, {}, 3, {"Pool not found: " + b58(fixture_key(0x62))}},
  };
  // Taken by value because the loop adds to the words and the environment, and the table is const.
  for (CliCase c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    c.args.insert(c.args.begin(), {"--rpc-url", node_.url(), "migrate"});
    // Every row gets a usable key pair, so no refusal here can be due to a missing signer.
    c.env["VELMOR_KEYPAIR"] = me_.path;
    expect_cli_case(c, run_vmr_in_process);
  }
  // Simulations count as well, so not even a trial run may have reached the node.
  EXPECT_EQ(transactions(), 0u);

  // An amount that does not parse is refused before any account is read.
  node_.reset();
  // The reset just above is needed for the request count, since earlier rows had to read accounts
  // before they could refuse.
  VmrRun r = vmr({"deposit", pool, "-1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(requests(), 0u);
}

TEST_F(MigrateCli, CloseWarnsBeforeTheEndTimeAndStillSends) {
  MigrationFields f = my_pool();
  f.end_time = 4'000'000'000;
  // More paid out than deposited: a plain unsigned subtraction would wrap to a huge number, and
  // the preview must show 0 remaining instead.
  f.total_migrated_new = 20'000;  // paid out beyond the deposits
  f.total_deposited_new = 10'000;
  auto bytes = migration_pool_account(f).u64(288, 400);  // old tokens already taken out
  preload(pool_, default_program_id(), bytes.bytes());
  VmrRun r = vmr({"close", b58(pool_)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The expected text stops at "Current time: " because the value after it depends on the clock.
  EXPECT_NE(r.err.find("Warning: Pool end_time (4000000000) is in the future. Close will fail "
                       "on-chain.\nCurrent time: "),
            std::string::npos)
      << r.err;
  // The 600 is the pool's collected total of 1000 old tokens less the 400 written at offset 288.
  EXPECT_NE(r.err.find("Closing migration pool...\n  Remaining new tokens to reclaim: 0\n  "
                       "Collected old tokens to reclaim: 600\n\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("\nRent lamports returned to authority.\n")) << r.err;
  // The end time is only warned about on the client side; the decision is left to the program, so
  // the instruction still goes out.
  EXPECT_EQ(landed().size(), 1u);
}

TEST_F(MigrateCli, FailedSendsAreReportedAndFail) {
  preload_pool(pool_, my_pool());
  // The count of 10 keeps the error in force for both commands below, however many requests each
  // of them makes.
  node_.admin("program-error", R"({"code":6003,"count":10})");
  VmrRun swap = vmr({"swap", b58(pool_), "10"});
  EXPECT_EQ(swap.exit_code, 3);
  EXPECT_NE(swap.err.find("Transaction failed: "), std::string::npos) << swap.err;
  EXPECT_EQ(swap.err.find("successful"), std::string::npos);
  VmrRun pause = vmr({"pause", b58(pool_)});
  EXPECT_EQ(pause.exit_code, 3);
  // The authority-only commands word a failure differently from the token commands, "Failed: "
  // against "Transaction failed: ", but both end with status 3.
  EXPECT_NE(pause.err.find("\nFailed: "), std::string::npos) << pause.err;
  EXPECT_EQ(landed().size(), 0u);
}

// A send whose confirmation cannot be told is never reported as a success.
TEST_F(MigrateCli, AnUnconfirmedSendIsNotASuccess) {
  preload_pool(pool_, my_pool());
  // The fault applies to a single sendTransaction and dictates the signature the client gets back,
  // so the client goes on to ask for the status of a signature chosen by the test.
  node_.admin(
      "faults",
      R"({"method":"sendTransaction","count":1,"process":true,"result":")"
      R"(2AXDGYSE4f2sz7tvMMzyHvUfcoJmxudvdhBcmiUSo6ijwfYmfZYsKRxboQMPh3R4kUhXRVdtSXFXMheka4Rc4P2"})");
  VmrRun r = vmr({"deposit", b58(pool_), "5"});
  // Status 1, unlike the 3 of a refused transaction: the outcome is unknown, and the message says
  // sent but not confirmed, so that a user does not take it for a failure and deposit twice.
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Transaction sent but not confirmed: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Deposit successful!"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("error: ConfirmationTimeout\n"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------------------------
// create

class MigrateCreateCli : public MigrateCli {
 protected:
  // Both mints are seeds of the pool address, the old one first; the reverse direction of
  // migration would be another pool.
  const Pubkey old_mint_ = fixture_key(0x31), new_mint_ = fixture_key(0x32);
  std::string pool_address() const {
    return pda({{"migpool", nullptr}, {"", &old_mint_}, {"", &new_mint_}});
  }
  void preload_mints() {
    // The two decimals differ, 6 and 9, so that an instruction with the values swapped would not
    // match.
    preload(old_mint_, kTokenProgramId, spl_mint_account(6).bytes());
    preload(new_mint_, kTokenProgramId, spl_mint_account(9).bytes());
  }
  std::vector<LoggedAccount> create_accounts() const {
    // `pda()` returns text, so the address is turned back into a key in order to derive the two
    // vaults, which are the token accounts owned by the pool itself.
    const Pubkey pool = *pubkey_from_base58(pool_address());
    return {{pool_address(), "w"},       {b58(old_mint_), "-"},        {b58(new_mint_), "-"},
            {b58(me_.key), "sw"},        {b58(kSystemProgramId), "-"}, {ata(pool, old_mint_), "w"},
            {ata(pool, new_mint_), "w"}, {b58(kTokenProgramId), "-"}};
  }
  // The create data from the type byte to the rent constant.
  std::string head(uint8_t type, uint8_t flags, uint8_t old_decimals, uint8_t new_decimals,
                   int64_t start, int64_t end, std::array<uint64_t, 5> params = {}) const {
    // The address is searched again here because `pda()` gives only the text, and the instruction
    // also carries the bump.
    auto found = find_program_address(
        std::array{PdaSeed::text("migpool"), PdaSeed::key(old_mint_), PdaSeed::key(new_mint_)},
        default_program_id());
    // Tag, type, flags, two decimals, bump and three zero bytes make 16 bytes. Two times, five
    // parameters and the rent follow, 80 bytes in all, after which callers append 32 bytes of name
    // and 64 of description.
    std::string h = std::string(kMigrateCreateTag) + le_hex(type, 1) + le_hex(flags, 1) +
                    le_hex(old_decimals, 1) + le_hex(new_decimals, 1) + le_hex(found->bump, 1) +
                    "000000" + le_hex(static_cast<uint64_t>(start)) +
                    le_hex(static_cast<uint64_t>(end));
    for (uint64_t p : params) h += le_hex(p);
    return h + le_hex(4'454'400);
  }
};

// Resizing does both jobs: "Old to New" in a width of 32 becomes its 10 bytes and 22 zero bytes,
// and longer text would be cut at the width.
std::string text_hex(std::string_view text, size_t width) {
  std::string padded(text);
  padded.resize(width, '\0');
  return hex_encode(std::span(reinterpret_cast<const uint8_t*>(padded.data()), padded.size()));
}

TEST_F(MigrateCreateCli, CreatesWithAndWithoutReferral) {
  preload_mints();
  const std::string old_text = b58(old_mint_), new_text = b58(new_mint_);
  const std::string pool = pool_address();
  // Fills the description field to its last byte, so that in the second instruction it is plain
  // which bytes the referral settings replaced and which survived.
  const std::string description(64, 'd');

  // Gives every numeric option a value, so the first instruction can be compared in full without
  // resting on a default.
  VmrRun plain =
      vmr({"create", old_text,     new_text,   "--type",   "3",        "--start", "1700000000",
           "--end",  "1800000000", "--param0", "1",        "--param1", "2",       "--param2",
           "86400",  "--param3",   "3600",     "--param4", "0",        "--flags", "1",
           "--name", "Old to New", "--desc",   description});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  // A mint outside the table of known ones is shown by the first eight characters of its address.
  EXPECT_NE(plain.err.find("Creating migration pool...\n  Pool PDA:  " + pool + "\n  Direction: " +
                           old_text.substr(0, 8) + " -> " + new_text.substr(0, 8) +
                           "\n  Type:      3\n  Time:      1700000000 to 1800000000\n\n"),
            std::string::npos)
      << plain.err;
  EXPECT_EQ(plain.err.find("Referral:"), std::string::npos);
  EXPECT_NE(plain.err.find("Migration pool created! Signature: "), std::string::npos);
  EXPECT_TRUE(plain.err.ends_with("\nPool address: " + pool +
                                  "\n\nNext: deposit new tokens with:\n  vmr migrate deposit " +
                                  pool + " <amount>\n"))
      << plain.err;

  // Any referral option adds the REF flag; its settings overlay description bytes 56..61.
  VmrRun referred =
      vmr({"create", old_text, new_text, "--start", "1700000000", "--end", "1800000000",
           "--ref-levels", "3", "--ref-decay", "60,30,10", "--desc", description});
  ASSERT_EQ(referred.exit_code, 0) << referred.err;
  EXPECT_NE(referred.err.find("  Referral:  500 bps, 3 levels\n\n"), std::string::npos)
      << referred.err;

  const auto ixs = landed();
  ASSERT_EQ(ixs.size(), 2u);
  expect_instruction(ixs[0], create_accounts(),
                     head(3, 0x01, 6, 9, 1'700'000'000, 1'800'000'000, {1, 2, 86400, 3600, 0}) +
                         text_hex("Old to New", 32) + text_hex(description, 64));
  // The flag byte is 0x40 though no `--flags` was given. The description is 56 bytes of text, 500
  // as two bytes, the level count 3, the decay values 60, 30 and 10 as 3c1e0a, and the last two
  // letters d, which adds up to 64.
  expect_instruction(ixs[1], create_accounts(),
                     head(0, 0x40, 6, 9, 1'700'000'000, 1'800'000'000) + text_hex("", 32) +
                         text_hex(description.substr(0, 56), 56) + le_hex(500, 2) + "03" +
                         "3c1e0a" + text_hex("dd", 2));
}

TEST_F(MigrateCreateCli, DecimalsFromTheTableTheOverrideOrTheMint) {
  const Pubkey usdc = *pubkey_from_base58(kUsdc);
  // Built by hand because `pool_address()` uses `old_mint_`, while the old side here is USDC.
  const std::string pool = pda({{"migpool", nullptr}, {"", &usdc}, {"", &new_mint_}});
  // USDC needs no read; the new mint is absent and needs its override.
  VmrRun r = vmr({"create", std::string(kUsdc), b58(new_mint_), "--start", "10", "--end", "20",
                  "--new-decimals", "4", "--flags", "64", "--type", "0"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("  Direction: USDC -> " + b58(new_mint_).substr(0, 8) + "\n"),
            std::string::npos);
  // --flags 64 alone carries the default referral settings.
  EXPECT_NE(r.err.find("  Referral:  500 bps, 1 levels\n"), std::string::npos) << r.err;
  const auto ixs = landed();
  ASSERT_EQ(ixs.size(), 1u);
  EXPECT_EQ(ixs[0].accounts[0].pubkey, pool);
  // The first 16 hex digits are the 8-byte tag, so the type byte starts at digit 16.
  EXPECT_EQ(ixs[0].data.substr(16, 8), "00400604") << "type, flags, decimals 6 and 4";
  // Byte 168 is 80 bytes of head, 32 of name and 56 into the description; doubled because the data
  // is hex. By default there is one level, whose share is 0x64, that is 100, and the other two are
  // zero.
  EXPECT_EQ(ixs[0].data.substr(2 * 168, 12), le_hex(500, 2) + "01" + "640000");
}

TEST_F(MigrateCreateCli, Refusals) {
  const std::string old_text = b58(old_mint_), new_text = b58(new_mint_);
  // Owned by the token program like a mint, but holding a balance, so checking the owner alone
  // would not be enough to reject it.
  const Pubkey token_account = fixture_key(0x33);
  preload(token_account, kTokenProgramId, spl_token_account(old_mint_, me_.key, 5).bytes());
  // The mints are deliberately not preloaded. Equal start and end times are refused, so the end
  // must be strictly later. A mint the node does not have gives status 3, an account of the wrong
  // kind status 1.
  const std::vector<CliCase> cases = {
      {{"create", old_text, new_text}, {}, 1, {"Error: --end <unix_timestamp> is required\n"}},
      {{"create", old_text, new_text, "--end", "soon"},
       {},
       1,
       {"Error: Invalid value for --end: 'soon'\n"}},
      {{"create", old_text, new_text, "--start", "500", "--end", "500"},
       {},
       1,
       {"Error: end_time (500) must be after start_time (500)\n"}},
      {{"create", "bad", new_text, "--start", "1", "--end", "2"},
       {},
       1,
       {"Invalid old_mint address: bad\n"}},
      {{"create", old_text, "bad", "--start", "1", "--end", "2"},
       {},
       1,
       {"Invalid new_mint address: bad\n"}},
      // Neither the table nor the node knows the old mint.
      {{"create", old_text, new_text, "--start", "1", "--end", "2"},
       {},
       3,
       {"Error: cannot read decimals for mint " + old_text +
        " — pass --old-decimals/--new-decimals\n"}},
      // An account that is not a mint gives no decimals.
      {{"create", b58(token_account), new_text, "--start", "1", "--end", "2"},
       {},
       1,
       {"Error: cannot read decimals for mint " + b58(token_account)},
       {"Creating migration pool"}},
  };
  for (CliCase c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    c.args.insert(c.args.begin(), {"--rpc-url", node_.url(), "migrate"});
    c.args.insert(c.args.end(), {"--keypair", me_.path});
    expect_cli_case(c, run_vmr_in_process);
  }
  // A mint whose decimals cannot be found stops before the key pair is read.
  VmrRun r = vmr({"create", old_text, new_text, "--start", "1", "--end", "2", "--new-decimals", "6",
                  "--keypair", "/nonexistent"},
                 false);
  // The key path does not exist either, so a status of 3 and the absence of the word "keypair"
  // show which of the two problems was met first.
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err.find("keypair"), std::string::npos) << r.err;
  EXPECT_EQ(transactions(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Referral links

constexpr std::string_view kRefInitTag = "696e697472656600";
constexpr std::string_view kRefClaimTag = "636c6d7265660000";

// A RefLink account, field by field.
AccountBuilder ref_link_account(const Pubkey& pool, const Pubkey& referrer, const Pubkey& parent,
                                uint64_t earned, uint64_t claimed, uint32_t referrals,
                                uint8_t level) {
  // Three 32-byte keys at 8, 40 and 72 lead up to the two totals at 104 and 112, the referral
  // count at 120 and the level at 124. These offsets are the layout that `ref-show` reads and must
  // change together with it.
  AccountBuilder b(128);
  b.magic("REFLINK!").key(8, pool).key(40, referrer).key(72, parent);
  b.u64(104, earned).u64(112, claimed).u32(120, referrals).u8(124, level);
  return b;
}

TEST_F(MigrateCli, RefInitCreatesTheSignersLinkOptionallyUnderAParent) {
  const std::string pool = b58(pool_), me = b58(me_.key), system = b58(kSystemProgramId);
  const Pubkey parent = fixture_key(0x24);
  const std::string link = pda({{"reflink", nullptr}, {"", &pool_}, {"", &me_.key}});
  const std::string parent_link = pda({{"reflink", nullptr}, {"", &pool_}, {"", &parent}});
  // The same data is expected for both commands: the tag and a rent amount. A parent shows only in
  // the account list.
  const std::string data = std::string(kRefInitTag) + le_hex(1'461'600);

  VmrRun r = vmr({"ref-init", pool});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The link address is announced before the send, so it has to be derived on the client.
  EXPECT_TRUE(r.err.starts_with("Creating RefLink PDA: " + link + "\n")) << r.err;
  EXPECT_NE(r.err.find("\nRefLink created! Signature: "), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nShare this pool address with your referral link.\n")) << r.err;
  // Naming oneself as the referrer is the same link; a parent adds its link, read-only, last.
  r = vmr({"ref-init", pool, "--referrer", me, "--parent", b58(parent)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto sent = landed();
  // ASSERT is needed since both elements are indexed below.
  ASSERT_EQ(sent.size(), 2u);
  expect_instruction(sent[0], {{link, "w"}, {pool, "-"}, {me, "sw"}, {system, "-"}}, data);
  expect_instruction(
      sent[1], {{link, "w"}, {pool, "-"}, {me, "sw"}, {system, "-"}, {parent_link, "-"}}, data);
}

TEST_F(MigrateCli, RefInitRefusesWhatCouldNeverBeSigned) {
  const std::string pool = b58(pool_);
  // The last row has a bad pool address and no options at all. The first has a valid address that
  // simply is not the signer's, so parsing alone would let it through.
  const std::vector<CliCase> cases = {
      // The link's referrer signs its creation; only the key pair's own link can be made.
      {{"ref-init", pool, "--referrer", b58(fixture_key(0x25))},
       {},
       1,
       {"Error: --referrer must be the signing key pair's address\n"}},
      {{"ref-init", pool, "--referrer", "nope"}, {}, 1, {"Invalid referrer address: nope\n"}},
      {{"ref-init", pool, "--parent", "nope"}, {}, 1, {"Invalid parent address: nope\n"}},
      {{"ref-init", "nope"}, {}, 1, {"Invalid pool address: nope\n"}},
  };
  for (CliCase c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    c.args.insert(c.args.begin(), {"--rpc-url", node_.url(), "migrate"});
    c.args.insert(c.args.end(), {"--keypair", me_.path});
    expect_cli_case(c, run_vmr_in_process);
  }
  // Home and configuration directories point to new empty ones, so that a key pair configured on
  // the developer's machine cannot be picked up and make this run succeed.
  VmrRun bare = run_vmr({"--rpc-url", node_.url(), "migrate", "ref-init", pool},
                        {{"HOME", make_temp_dir()}, {"XDG_CONFIG_HOME", make_temp_dir()}});
  EXPECT_EQ(bare.exit_code, 1);
  EXPECT_NE(bare.err.find("No keypair specified.\n"), std::string::npos) << bare.err;
  EXPECT_EQ(transactions(), 0u);
}

TEST_F(MigrateCli, RefClaimSendsTheSignersLinkAndNewTokenAccount) {
  MigrationFields f = my_pool();
  preload_pool(pool_, f);
  const std::string pool = b58(pool_), me = b58(me_.key);
  const std::string link = pda({{"reflink", nullptr}, {"", &pool_}, {"", &me_.key}});
  VmrRun r = vmr({"ref-claim", pool});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("Claiming referral rewards...\n")) << r.err;
  EXPECT_NE(r.err.find("\nReferral rewards claimed! Signature: "), std::string::npos) << r.err;
  auto sent = landed();
  ASSERT_EQ(sent.size(), 1u);
  // The pool is only read, while the signer's link and the new token vault are writable. The
  // reward goes to the wallet's own token account for the new mint.
  expect_instruction(sent[0],
                     {{pool, "-"},
                      {link, "w"},
                      {b58(f.new_vault), "w"},
                      {ata(me_.key, f.new_mint), "w"},
                      {me, "sw"},
                      {b58(kTokenProgramId), "-"}},
                     std::string(kRefClaimTag));

  // The pool has to be read before sending, because its vault and mint are part of the
  // instruction; hence an unknown pool ends the command with "Pool not found".
  VmrRun missing = vmr({"ref-claim", b58(fixture_key(0x26))});
  EXPECT_EQ(missing.exit_code, 3);  // AccountNotFound
  EXPECT_NE(missing.err.find("Pool not found: " + b58(fixture_key(0x26)) + "\n"),
            std::string::npos);
}

TEST_F(MigrateCli, RefShowReportsALink) {
  const std::string pool = b58(pool_);
  const Pubkey referrer = fixture_key(0x27), parent = fixture_key(0x28);
  // Derived as a key and not through `pda()`, because `preload` needs the Pubkey to place the
  // account there.
  const Pubkey link = [&] {
    auto found = find_program_address(
        std::vector{PdaSeed::text("reflink"), PdaSeed::key(pool_), PdaSeed::key(referrer)},
        default_program_id());
    return found->address;
  }();
  // No link: said, with how to make one, and the run fails as a read of nothing does.
  VmrRun none = vmr({"ref-show", pool, "--referrer", b58(referrer)}, false);
  EXPECT_EQ(none.exit_code, 3) << none.err;
  EXPECT_EQ(none.err, "RefLink not found: " + b58(link) +
                          "\nCreate one with: vmr migrate ref-init " + pool +
                          "\nerror: AccountNotFound\n");

  preload(link, default_program_id(),
          ref_link_account(pool_, referrer, parent, 9'000, 2'500, 12, 1).bytes());
  VmrRun r = vmr({"ref-show", pool, "--referrer", b58(referrer)}, false);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Stored values and report differ in two places: level 1 is shown as L2, since levels count from
  // zero, and the claimable amount is computed as 9000 less 2500, which is 6500.
  EXPECT_EQ(r.err, "=== REFERRAL LINK ===\nPDA:         " + b58(link) +
                       "\nReferrer:    " + b58(referrer) + "\nReferred By: " + b58(parent) +
                       "\nLevel:       L2\n\nReferrals:   12\nTotal Earned:9000\n"
                       "Claimed:     2500\nClaimable:   6500\n");

  // No parent, level 0, more claimed than earned.
  preload(link, default_program_id(),
          ref_link_account(pool_, referrer, Pubkey{}, 100, 300, 0, 0).bytes());
  r = vmr({"ref-show", pool, "--referrer", b58(referrer)}, false);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Referred By:"), std::string::npos);
  EXPECT_NE(r.err.find("Level:       L1\n"), std::string::npos);
  // 100 earned less 300 claimed must be shown as 0 and not wrap around as an unsigned difference
  // would.
  EXPECT_TRUE(r.err.ends_with("Claimable:   0\n")) << r.err;

  // A link cut to 100 bytes loses its totals, which start at 104, so it has to be reported as bad
  // data and not shown with made-up values.
  preload(link, default_program_id(),
          ref_link_account(pool_, referrer, parent, 1, 0, 0, 0).resize(100).bytes());
  r = vmr({"ref-show", pool, "--referrer", b58(referrer)}, false);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Error parsing RefLink: error.InvalidData\n"), std::string::npos);

  // Without --referrer the key pair's own link is shown; with neither, a refusal.
  const std::string own = pda({{"reflink", nullptr}, {"", &pool_}, {"", &me_.key}});
  // The link loaded above belongs to another referrer, so the signer's own is still missing; the
  // address in the message proves which one was looked up.
  r = vmr({"ref-show", pool});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(r.err.starts_with("RefLink not found: " + own + "\n")) << r.err;
  // Fresh home and configuration directories again, so that no key pair from the machine running
  // the test stands in for the missing option.
  r = run_vmr({"--rpc-url", node_.url(), "migrate", "ref-show", pool},
              {{"HOME", make_temp_dir()}, {"XDG_CONFIG_HOME", make_temp_dir()}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("No keypair or --referrer specified.\n"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------------------------
// External migrations

constexpr std::string_view kMigConfigTag = "000067666367696d";
constexpr std::string_view kSeedLpTag = "006465657367696d";

// The values of one config account, with defaults that describe a running presale without caps.
// Tests change single fields and load the account again under the same address.
struct MigConfigFields {
  Pubkey authority = fixture_key(0x50);
  uint64_t daily_mig = 0, daily_sol = 0, mig_today = 0, sol_today = 0;
  uint32_t day = 0;
  uint64_t supply = 0, distributed = 0;
  // Creator, DAO and LP shares in percent, in that order; they match the defaults of `ext-create`
  // and add up to 100.
  std::array<uint8_t, 3> split{30, 20, 50};
  // 0 is shown as ACTIVE, 1 as COMPLETED and 2 as LP_SEEDED; `seed-lp` accepts only 1.
  uint8_t status = 0;
  uint16_t rate = 0;
  // Stored in seconds, while the instruction of `ext-create` carries the `--cooldown` number in
  // hours.
  uint32_t cooldown = 0;
  Pubkey dao = fixture_key(0x51), lp = fixture_key(0x52);
  uint64_t to_creator = 0, to_dao = 0, to_lp = 0, total_sol = 0, tokens = 0, users = 0, tps = 0;
  uint8_t mint_auth = 0;
};

AccountBuilder mig_config_account(const MigConfigFields& f, size_t size = 512) {
  // The size can be lowered to produce a damaged account. The offsets are written out because they
  // do not follow from the fields: the keys start at 196, which is no multiple of 8, and the 32
  // bytes from 260 to 291 are left out between the LP key and the totals.
  AccountBuilder b(size);
  b.key(40, f.authority).u64(72, f.daily_mig).u64(80, f.daily_sol).u64(88, f.mig_today);
  b.u64(96, f.sol_today).u32(104, f.day).u64(128, f.supply).u64(136, f.distributed);
  b.u8(144, f.split[0]).u8(145, f.split[1]).u8(146, f.split[2]).u8(147, f.status);
  b.u16(148, f.rate).u32(152, f.cooldown).key(196, f.dao).key(228, f.lp);
  b.u64(292, f.to_creator).u64(300, f.to_dao).u64(308, f.to_lp).u64(316, f.total_sol);
  b.u64(324, f.tokens).u64(332, f.users).u64(340, f.tps).u8(349, f.mint_auth);
  return b;
}

TEST_F(MigrateCli, ExtCreateSplitChecks) {
  const std::string mint = b58(fixture_key(0x53));
  // Each row names the sum the command must report. With one number only the first share changes,
  // so "100" gives 100+20+50=170 and is refused.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"30,20,40", "(got 30+20+40=90)"},
      {"40,20", "(got 40+20+50=110)"},  // a part not given keeps its default
      {"100", "(got 100+20+50=170)"},
      {"0,0,0", "(got 0+0+0=0)"},
  };
  for (const auto& [split, got] : refused) {
    SCOPED_TRACE(split);
    VmrRun r = vmr({"ext-create", mint, "--split", split});
    EXPECT_EQ(r.exit_code, 1);
    // The whole of stderr is compared, so the refusal must come before the heading about creating
    // the config.
    EXPECT_EQ(r.err,
              "Error: --split percentages must sum to 100 " + got + "\nerror: InvalidArgument\n");
  }
  // A part that is not a number, or a fourth part, is refused by name, never read as a default.
  for (const std::string split : {"40,x,50", "30,20,50,0", ""}) {
    SCOPED_TRACE(split);
    VmrRun r = vmr({"ext-create", mint, "--split", split});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: Invalid value for --split: '" + split + "'\nerror: InvalidArgument\n");
  }
  VmrRun bad = vmr({"ext-create", "nope"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(bad.err.starts_with("Invalid new_mint address: nope\n"));
  bad = vmr({"ext-create", mint, "--dao", "nope"});
  EXPECT_TRUE(bad.err.starts_with("Invalid DAO address: nope\n")) << bad.err;
  bad = vmr({"ext-create", mint, "--lp", "nope"});
  EXPECT_TRUE(bad.err.starts_with("Invalid LP accumulator address: nope\n")) << bad.err;
  // Covers the whole test, the address refusals included: nothing was sent or simulated.
  EXPECT_EQ(transactions(), 0u);
}

TEST_F(MigrateCli, ExtCreateSendsItsConfiguration) {
  const Pubkey mint_key = fixture_key(0x53), dao = fixture_key(0x54), lp = fixture_key(0x55);
  const std::string mint = b58(mint_key), me = b58(me_.key), system = b58(kSystemProgramId);
  // The new mint is the only key among the seeds, so there is one config per mint, whoever creates
  // it.
  const std::string config = pda({{"migcfg", nullptr}, {"", &mint_key}});

  // Defaults: 30/20/50, cooldown 1, creator as DAO and LP accumulator.
  VmrRun r = vmr({"ext-create", mint});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("Creating MigConfig PDA...\n  Config PDA:  " + config +
                                "\n  New Mint:    " + mint +
                                "\n  Split:       30/20/50 (creator/dao/lp)\n  Daily Mig:   0 "
                                "(unlimited)\n  Supply:      0 (unlimited)\n"))
      << r.err;
  EXPECT_NE(r.err.find("\nMigConfig created! Signature: "), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with(
      "\n\nNext steps:\n  1. Create migration pools with --flags 128 (MIG_FLAG_EXT=0x80)\n"
      "  2. Deposit tokens: vmr migrate deposit <pool> <amount>\n"
      "  3. Check status:   vmr migrate ext-status " +
      mint + "\n"))
      << r.err;

  // Gives every option a value, with `--end` negative: a word starting with a dash must still be
  // taken as the option's value, and it travels in two's complement, -5 as fb followed by seven ff
  // bytes.
  r = vmr({"ext-create",   mint,          "--split",     "40,10,50",   "--dao",
           b58(dao),       "--lp",        b58(lp),       "--supply",   "1000000000000",
           "--daily-mig",  "10000000000", "--daily-sol", "0",          "--tps",
           "100000000000", "--decay",     "500",         "--cooldown", "24",
           "--dust",       "3",           "--end",       "-5",         "--mint-auth"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("  Daily Mig:   10000000000 (capped)\n  Supply:      1000000000000 "
                       "(capped)\n  Vesting:     500 bps exponential (24h cooldown)\n"),
            std::string::npos)
      << r.err;

  auto sent = landed();
  ASSERT_EQ(sent.size(), 2u);
  // The wallet stands in three places, as creator, DAO and LP accumulator. A transaction keeps one
  // set of flags per account, so all three show as signing and writable, although a separate DAO
  // or LP key, as in the second instruction, is read-only.
  expect_instruction(
      sent[0], {{config, "w"}, {mint, "-"}, {me, "sw"}, {me, "sw"}, {me, "sw"}, {system, "-"}},
      std::string(kMigConfigTag) + le_hex(0) + le_hex(0) + le_hex(0) + "1e1432" + "00" +
          le_hex(0, 2) + le_hex(1, 2) + le_hex(0) + le_hex(0) + le_hex(0) + le_hex(4'454'400));
  // Caps and supply come first, then the split 40, 10, 50 as 280a32, the mint authority byte, the
  // decay and the cooldown in two bytes each, and finally end, tokens per SOL, dust and rent.
  expect_instruction(
      sent[1],
      {{config, "w"}, {mint, "-"}, {me, "sw"}, {b58(dao), "-"}, {b58(lp), "-"}, {system, "-"}},
      std::string(kMigConfigTag) + le_hex(10'000'000'000) + le_hex(0) + le_hex(1'000'000'000'000) +
          "280a32" + "01" + le_hex(500, 2) + le_hex(24, 2) + le_hex(static_cast<uint64_t>(-5)) +
          le_hex(100'000'000'000) + le_hex(3) + le_hex(4'454'400));
}

TEST_F(MigrateCli, SeedLpSendsOnlyForACompletedPresale) {
  const Pubkey mint_key = fixture_key(0x56), amm = fixture_key(0x57);
  const Pubkey sol_vault = fixture_key(0x58), new_vault = fixture_key(0x59);
  const Pubkey lp_mint = fixture_key(0x5A);
  const std::string mint = b58(mint_key), me = b58(me_.key);
  const Pubkey config_key = [&] {
    auto found = find_program_address(std::vector{PdaSeed::text("migcfg"), PdaSeed::key(mint_key)},
                                      default_program_id());
    return found->address;
  }();
  const std::string config = b58(config_key);

  // From here the test removes one obstacle at a time, in the order the command meets them: the
  // missing option, the missing config, its status, its size and the missing AMM pool. Each
  // message must name the first obstacle left.
  VmrRun r = vmr({"seed-lp", mint});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("Error: --amm-pool <addr> is required\n"));
  r = vmr({"seed-lp", mint, "--amm-pool", b58(amm)});
  EXPECT_EQ(r.exit_code, 3);  // AccountNotFound
  EXPECT_TRUE(
      r.err.starts_with("MigConfig not found. Create it first with: vmr migrate ext-create\n"))
      << r.err;

  MigConfigFields f;
  const std::vector<std::pair<uint8_t, std::string>> not_ready = {
      {0, "ACTIVE (presale still running)"}, {2, "LP_SEEDED (already seeded)"}, {7, "UNKNOWN"}};
  for (const auto& [status, word] : not_ready) {
    // 7 has no name and must be refused as UNKNOWN, not treated as ready.
    f.status = status;
    preload(config_key, default_program_id(), mig_config_account(f).bytes());
    r = vmr({"seed-lp", mint, "--amm-pool", b58(amm)});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("Error: Config status is " + word + ". Must be COMPLETED (1).\n"))
        << r.err;
  }
  preload(config_key, default_program_id(), mig_config_account(f, 300).bytes());
  r = vmr({"seed-lp", mint, "--amm-pool", b58(amm)});
  EXPECT_TRUE(r.err.starts_with("Invalid MigConfig data (size 300)\n")) << r.err;

  f.status = 1;
  preload(config_key, default_program_id(), mig_config_account(f).bytes());
  r = vmr({"seed-lp", mint, "--amm-pool", b58(amm)});
  EXPECT_TRUE(r.err.starts_with("AMM pool not found: " + b58(amm) + "\n")) << r.err;
  // None of the failed attempts so far may have sent or simulated anything; the successful run
  // follows only now.
  EXPECT_EQ(transactions(), 0u);

  // The new mint is mint 0: vault 1 holds the other (wrapped SOL) side and is synced.
  AccountBuilder pool(1024);
  // The two mints are at 40 and 72, and their vaults at 104 and 136 in the same order, so the
  // command has to find out which side is SOL by comparing mints.
  pool.magic("POOLSWAP").key(40, mint_key).key(72, kWrappedSolMint);
  pool.key(104, new_vault).key(136, sol_vault).key(168, lp_mint);
  preload(amm, default_program_id(), pool.bytes());
  // In a token account, offset 109 marks it as native and 113 holds the rent reserve, 2039280
  // lamports for an account of that size. Together they make this a wrapped SOL vault whose
  // balance follows its lamports.
  preload(sol_vault, kTokenProgramId,
          spl_token_account(kWrappedSolMint, amm, 0).u32(109, 1).u64(113, 2'039'280).bytes());
  r = vmr({"seed-lp", mint, "--amm-pool", b58(amm)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("Seeding LP for presale...\n  Config PDA:   " + config +
                                "\n  AMM Pool:     " + b58(amm) + "\n"))
      << r.err;
  EXPECT_NE(r.err.find("\nLP seeded! Signature: "), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n  99.9% LP locked permanently, 0.1% cranker reward\n"));
  // Passing false keeps instructions of other programs in the list; the second one here belongs to
  // the token program and would otherwise be dropped.
  auto sent = landed_instructions(node_.log(), false);
  ASSERT_EQ(sent.size(), 2u);
  // The SOL vault comes before the new token vault although it is vault 1 in the pool, so the
  // order goes by role and not by position. One LP token account belongs to the config address,
  // which holds the locked share, and the other to the wallet that runs the command.
  expect_instruction(sent[0],
                     {{config, "w"},
                      {b58(amm), "w"},
                      {b58(f.lp), "w"},
                      {b58(sol_vault), "w"},
                      {b58(new_vault), "w"},
                      {b58(lp_mint), "w"},
                      {ata(config_key, lp_mint), "w"},
                      {me, "sw"},
                      {ata(me_.key, lp_mint), "w"},
                      {mint, "w"},
                      {b58(kTokenProgramId), "-"},
                      {b58(kSystemProgramId), "-"}},
                     std::string(kSeedLpTag));
  // Hex 11 is 17, the token program's SyncNative instruction. It makes the vault's token balance
  // catch up with lamports moved into it, so it has to come after the seeding instruction.
  EXPECT_EQ(sent[1].program, b58(kTokenProgramId));
  EXPECT_EQ(sent[1].accounts, (std::vector<LoggedAccount>{{b58(sol_vault), "w"}}));
  EXPECT_EQ(sent[1].data, "11");
}

TEST_F(MigrateCli, ExtStatusReportsTheConfiguration) {
  const Pubkey mint_key = fixture_key(0x5B);
  const std::string mint = b58(mint_key);
  const Pubkey config_key = [&] {
    auto found = find_program_address(std::vector{PdaSeed::text("migcfg"), PdaSeed::key(mint_key)},
                                      default_program_id());
    return found->address;
  }();
  VmrRun r = vmr({"ext-status", mint}, false);
  EXPECT_EQ(r.exit_code, 3);  // AccountNotFound
  EXPECT_TRUE(r.err.starts_with("MigConfig not found for this mint.\n")) << r.err;

  // The values differ from one another as far as possible, so that a line printed from the wrong
  // offset shows up in the full comparison below.
  MigConfigFields f;
  f.daily_mig = 500;
  f.mig_today = 20;
  f.sol_today = 3;
  f.day = 9;
  f.supply = 1000;
  f.distributed = 250;
  f.split = {60, 10, 30};
  f.status = 1;
  f.rate = 505;
  f.cooldown = 7200;
  f.to_creator = 6;
  f.to_dao = 1;
  f.to_lp = 3;
  f.total_sol = 10;
  f.tokens = 250;
  f.users = 4;
  f.tps = 77;
  f.mint_auth = 1;
  preload(config_key, default_program_id(), mig_config_account(f).bytes());
  r = vmr({"ext-status", mint}, false);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The whole report is compared, derived values included: 250 of 1000 gives 25%, 505 bps gives
  // 5.05% and 7200 seconds gives 2h. A cap of 0 is shown as unlimited, while today's SOL total is
  // still printed.
  EXPECT_EQ(r.err,
            "\n=== MigConfig Status ===\n\n"
            "Config PDA:       " +
                b58(config_key) +
                "\n"
                "New Mint:         " +
                mint +
                "\n"
                "Authority:        " +
                b58(f.authority) +
                "\n"
                "Status:           COMPLETED\n"
                "Day:              9\n"
                "Mint Authority:   config PDA (mints on demand)\n\n"
                "--- Supply ---\n"
                "Total Supply:     1000 (capped)\n"
                "Distributed:      250\n"
                "Progress:         25%\n"
                "\n--- Daily Caps ---\n"
                "Mig Cap:          500 (capped)\n"
                "Mig Today:        20\n"
                "SOL Cap:          0 (unlimited)\n"
                "SOL Today:        3\n"
                "\n--- SOL Split (60/10/30) ---\n"
                "Total SOL:        10 lamports\n"
                "To Creator:       6\n"
                "To DAO:           1\n"
                "To LP:            3\n"
                "DAO Treasury:     " +
                b58(f.dao) +
                "\n"
                "LP Accumulator:   " +
                b58(f.lp) +
                "\n"
                "\n--- Stats ---\n"
                "Mig Tokens:       250\n"
                "Users:            4\n"
                "Tokens/SOL:       77\n"
                "\n--- Vesting ---\n"
                "Type:             Exponential (505 bps = 5.05%)\n"
                "Cooldown:         7200 seconds (2h)\n\n");

  // No supply: unlimited and no progress; a rate of 0 leaves the vesting section out; a huge
  // distributed amount against a supply still gives its true percentage.
  f.supply = 0;
  f.rate = 0;
  f.mint_auth = 0;
  preload(config_key, default_program_id(), mig_config_account(f).bytes());
  r = vmr({"ext-status", mint}, false);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The blank line directly after "Distributed:" shows that the progress line is left out
  // altogether and not printed with a placeholder; with a supply of 0 there is nothing to divide
  // by.
  EXPECT_NE(r.err.find("Total Supply:     0 (unlimited)\nDistributed:      250\n\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("Mint Authority:   external\n"), std::string::npos);
  EXPECT_EQ(r.err.find("Progress:"), std::string::npos);
  EXPECT_EQ(r.err.find("Vesting"), std::string::npos);
  EXPECT_TRUE(r.err.ends_with("Tokens/SOL:       77\n\n"));

  // 500000000000000000 times 100 is 5 times 10 to the power 19, more than the roughly 1.8 times 10
  // to the power 19 a u64 can hold. Multiplying first in 64 bits would wrap and miss the 50%.
  f.supply = 1'000'000'000'000'000'000;
  f.distributed = 500'000'000'000'000'000;
  f.rate = 500;
  preload(config_key, default_program_id(), mig_config_account(f).bytes());
  r = vmr({"ext-status", mint}, false);
  EXPECT_NE(r.err.find("Progress:         50%\n"), std::string::npos) << r.err;
  // The percentage keeps two decimals even when they are zero, so 500 bps reads 5.00%.
  EXPECT_NE(r.err.find("(500 bps = 5.00%)"), std::string::npos);
}

}  // namespace
}  // namespace vmr::testing
