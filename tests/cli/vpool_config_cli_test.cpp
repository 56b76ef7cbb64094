// `vmr vpool` administration, ve-staking and commit-reveal farming against the local node: the
// argument refusals before anything is read, the previews, and the transactions as the node
// recorded them (accounts, flags and data), with the accounts that the transactions create really
// created by the node's runtime.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/creation_fixture.hpp"
#include "support/cli_case.hpp"
#include "support/node_log.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {

namespace {

// These three values must stay in the same order as lanes 1 to 3 of independent_commitment below.
// The commit test passes this text through VELMOR_VP_HASH_SEEDS and compares the printed
// commitment with that function, so changing one side alone breaks the comparison.
constexpr std::string_view kSeedsText = "0x0123456789abcdef,0xfedcba9876543210,0x0f1e2d3c4b5a6978";

// The commitment hash written out again from its definition, so that the commands' commitment is
// checked against something other than their own code.
std::string independent_commitment(const std::vector<uint8_t>& secret32) {
  // Lane 0 starts from a fixed constant that is not configurable. Only lanes 1, 2 and 3 correspond
  // to the three seeds in kSeedsText.
  uint64_t h[4] = {0xcbf29ce484222325, 0x0123456789abcdef, 0xfedcba9876543210, 0x0f1e2d3c4b5a6978};
  for (uint8_t b : secret32) {
    // All four lanes absorb the same byte, by xor and then a multiplication that wraps modulo
    // 2^64. They differ only through their starting values and the mixing that follows.
    for (uint64_t& lane : h) lane = (lane ^ b) * 0x100000001b3;
    // The four mixed values are computed from the old lanes before any is stored. Writing back in
    // place would let c see the new h[0] instead of the old one, and the hash would change.
    const uint64_t a = h[0] ^ (h[3] >> 32), c = h[1] ^ (h[0] >> 32), d = h[2] ^ (h[1] >> 32),
                   e = h[3] ^ (h[2] >> 32);
    h[0] = a, h[1] = c, h[2] = d, h[3] = e;
  }
  std::string out;
  // Lanes are appended in index order, lane 0 first, which gives the 32 commitment bytes as they
  // appear in the instruction data.
  for (uint64_t lane : h) out += le_hex(lane);
  return out;
}

// Whether two account lists are the same, naming the first difference.
::testing::AssertionResult same_accounts(const std::vector<LoggedAccount>& got,
                                         const std::vector<LoggedAccount>& want) {
  // The loop runs to the longer length, so a missing or extra account is reported too. With two
  // accounts got and three wanted, it stops at i = 2 and prints "(none)" for the got side.
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    if (i >= got.size() || i >= want.size() || !(got[i] == want[i])) {
      // At a length mismatch only one list has an entry at i, so the bounds check keeps the
      // message from reading past the end of the other.
      auto text = [&](const std::vector<LoggedAccount>& v) {
        return i < v.size() ? v[i].pubkey + " " + v[i].flags : std::string("(none)");
      };
      return ::testing::AssertionFailure()
             << "account " << i << ": " << text(got) << ", expected " << text(want);
    }
  }
  return ::testing::AssertionSuccess();
}

// Returns only the address. Tests that also need the bump, because the command prints or sends it,
// call find_program_address themselves.
Pubkey vpool_pda(std::initializer_list<PdaSeed> seeds) {
  return find_program_address(std::vector<PdaSeed>(seeds), program_id())->address;
}
// The pool id enters the derivation as four little-endian bytes, so id 9 becomes 09 00 00 00. The
// text seed in front separates the addresses of one pool, such as its vault and its mint
// authority.
Pubkey pool_id_pda(std::string_view seed, uint32_t pool_id) {
  // Static storage keeps the bytes alive after the seed object is made. The next call on the same
  // thread overwrites them, but by then this address has already been derived and returned by
  // value.
  static thread_local std::array<uint8_t, 4> id;
  for (size_t i = 0; i < 4; ++i) id[i] = static_cast<uint8_t>(pool_id >> (8 * i));
  return vpool_pda({PdaSeed::text(seed), PdaSeed::bytes(id)});
}
// The token program is part of the derivation, so this gives the account under kTokenProgramId
// only. The owner may itself be a derived address, as with the pool's vaults.
Pubkey vpool_ata(const Pubkey& owner, const Pubkey& mint) {
  return *derive_ata(owner, mint, kTokenProgramId);
}

// Common base of the tests: it preloads accounts into the local node, runs a subcommand in
// process, and reads back what the node logged. The log keeps growing until node_.reset(), which
// also drops the preloaded accounts and the payer's balance. A test that resets must therefore
// fund the payer and preload again before its next real send.
class VpoolConfigCli : public CreationCli {
 protected:
  // Each key has its own tag byte, so a command that swaps two accounts or reads a key from the
  // wrong offset shows up as a mismatch in the account lists.
  const Pubkey real_mint = fixture_key(0xB1);
  const Pubkey farm_state = fixture_key(0xB2);
  const Pubkey state_mint = fixture_key(0xB3);
  const Pubkey lp = fixture_key(0xB4);
  const Pubkey idl_bags = fixture_key(0xB5), idl_pump = fixture_key(0xB6),
               idl_pool = fixture_key(0xB7), idl_lp = fixture_key(0xB8);
  const Pubkey global = vpool_pda({PdaSeed::text("global_vpool")});
  const Pubkey pconfig = vpool_pda({PdaSeed::text("pconfig")});
  // Deliberately different from the slot index 1 used in the tests: a command that derived
  // addresses from the slot index instead of the pool id stored in the slot would produce other
  // accounts and fail.
  static constexpr uint32_t kPoolId = 9;

  // A global account of two slots; slot 1 holds pool 9 with the given status.
  void preload_global(uint8_t status, Pubkey real_pool = {}) {
    // The free entry takes index 0 so that the pool sits at index 1. A command that ignored its
    // slot argument and read the first entry would not find pool 9.
    VpoolSlotFields free_slot{.status = 0, .pool_id = 0};
    VpoolSlotFields slot{.status = status, .pool_id = kPoolId};
    slot.real_mint = real_mint;
    slot.real_pool = real_pool;
    // Calling this again replaces the account, which lets one test take slot 1 through several
    // states. Status 2 is accepted as graduated, status 1 is refused by finit, and a given
    // real_pool makes the slot count as already linked.
    preload(global, program_id(), vpool_global_account({}, {free_slot, slot}).bytes());
  }
  void preload_config() {
    AccountBuilder b(168);
    // Four 32-byte keys lie back to back after the first 8 bytes: 8, 40, 72 and 104, ending at
    // 136. The order is the one in which upd-pcfg takes its arguments.
    b.key(8, idl_bags).key(40, idl_pump).key(72, idl_pool).key(104, idl_lp);
    preload(pconfig, program_id(), b.bytes());
  }
  void preload_farm_state(const Pubkey& committer, size_t size = 768) {
    // The size is a parameter because the reveal command checks it: 719 bytes are refused and 720
    // are accepted. Both keys end by byte 320, so they fit in either size.
    AccountBuilder b(size);
    // The committer decides the path of a later reveal: with the payer recorded here the
    // commit-reveal path is taken, with an empty one the slot-hash path. The mint is needed for
    // the token accounts of the first path.
    b.key(216, committer).key(288, state_mint);
    preload(farm_state, program_id(), b.bytes());
  }

  VmrRun vpool(std::vector<std::string> words, std::map<std::string, std::string> env = {},
               bool with_keypair = true) {
    // With with_keypair false no default signer is supplied, which is how the signer refusals are
    // reached. Extra variables in env apply to this run.
    return run_family_in_process(
        node_.url(), {"vpool"}, words,
        with_keypair ? std::optional<std::string>(keypair_path_) : std::nullopt, std::move(env));
  }
  // Reads count as well as transactions, so a result of zero shows that a command stopped before
  // contacting the node at all.
  size_t request_count() { return nlohmann::json::parse(node_.log())["requests"].size(); }
  std::vector<LoggedTransaction> of_kind(std::string_view kind) {
    std::vector<LoggedTransaction> out;
    for (auto& tx : parse_node_log(node_.log())) {
      if (tx.kind == kind) out.push_back(std::move(tx));
    }
    return out;
  }
  // The instructions of the one transaction of `kind` (compute-budget ones left out).
  std::vector<LoggedInstruction> sole(std::string_view kind) {
    auto txs = of_kind(kind);
    // A non-void function cannot use ASSERT, so a wrong count is recorded here and an empty list
    // returned. Callers assert the list's size before indexing it, which stops the test there.
    EXPECT_EQ(txs.size(), 1u);
    if (txs.size() != 1) return {};
    // Only a sent transaction can land, so the check is skipped for simulations.
    if (kind == "send") {
      EXPECT_TRUE(txs[0].landed);
    }
    std::vector<LoggedInstruction> out;
    for (auto& ix : txs[0].instructions) {
      // Leaving these out makes index 0 the command's own first instruction, whatever compute
      // limit or price was put in front of it.
      if (ix.program != b58(kComputeBudgetProgramId)) out.push_back(std::move(ix));
    }
    return out;
  }
  std::string payer() const { return b58(payer_); }
};

TEST_F(VpoolConfigCli, ArgumentRefusalsComeBeforeAnyRead) {
  // A well-formed key for the places where the value is irrelevant, so that each case fails on the
  // one argument it is about.
  const std::string k = b58(fixture_key(0x11));
  struct Case {
    std::vector<std::string> words;
    std::string err;  // whole standard error
  };
  // The whole of standard error is compared, so an additional line fails a case just as a missing
  // one does. Values at the edge matter here: a secret of 33 bytes is refused with its length,
  // since 32 is the limit.
  const std::vector<Case> cases = {
      {{"upd-pcfg", k, k, k},
       "Usage: vmr vpool upd-pcfg <idl_bags> <idl_pump> <idl_pool> <idl_lp> [--keypair k]\n"
       "error: InvalidArgument\n"},
      {{"upd-pcfg", k, k, "bad", k}, "error: InvalidArgument\n"},
      // withdraw-fee has no dry run and takes one amount.
      {{"withdraw-fee", "--dry-run"},
       "Error: 'vmr vpool withdraw-fee' has no --dry-run; nothing was sent\n"
       "error: InvalidArgument\n"},
      {{"withdraw-fee", "x"}, "Error: Invalid amount 'x'\nerror: InvalidArgument\n"},
      {{"withdraw-fee", "-5"}, "Error: Invalid amount '-5'\nerror: InvalidArgument\n"},
      {{"withdraw-fee", "5", "x"},
       "Error: unexpected word 'x' for 'vmr vpool withdraw-fee'\nerror: InvalidArgument\n"},
      {{"upd-pcfg", k, k, k, k, k},
       "Error: unexpected word '" + k + "' for 'vmr vpool upd-pcfg'\nerror: InvalidArgument\n"},
      {{"init-global", "-k", k},
       "Error: '-k' is a global flag: put it before the command word, e.g. vmr -k " + k +
           " vpool init-global\nerror: InvalidArgument\n"},
      {{"vestake", "1", "2", "3", "--farm-state", k},
       "Error: unknown option '--farm-state' for 'vmr vpool vestake'\nerror: InvalidArgument\n"},
      {{"farm-commit", "1", "2", "--farm-state", k, "--secret", "s"},
       "Error: unexpected word '2' for 'vmr vpool farm-commit'\nerror: InvalidArgument\n"},
      {{"vestake", "1", "2"},
       "Usage: vmr vpool vestake <slot> <amount> <duration_secs> --farmstate <pk> [--keypair "
       "k]\nerror: MissingArgument\n"},
      {{"vestake", "1", "2", "x", "--farmstate", k}, "error: InvalidArgument\n"},
      {{"vestake", "1", "2", "60"},
       "Error: --farmstate <pubkey> required (from `vpool finit` output)\n"
       "error: MissingArgument\n"},
      {{"veunstake"},
       "Usage: vmr vpool veunstake <slot> --position <pk> --farmstate <pk> [--keypair k]\n"
       "error: MissingArgument\n"},
      {{"veunstake", "1", "--farmstate", k},
       "Error: --position <pubkey> required (from `vpool vestake` output)\n"
       "error: MissingArgument\n"},
      {{"veunstake", "1", "--position", k},
       "Error: --farmstate <pubkey> required\nerror: MissingArgument\n"},
      {{"veunstake", "1", "--position", "bad", "--farmstate", k}, "error: InvalidArgument\n"},
      {{"finit"},
       "Error: Slot index required\n"
       "Usage: vmr vpool finit <slot> [--pool <amm-pool>] [--keypair k] [--dry-run]\n"
       "error: MissingArgument\n"},
      {{"finit", "-1"}, "Error: Invalid slot index '-1'\nerror: InvalidArgument\n"},
      {{"finit", "1", "--pool", "bad"},
       "Error: Invalid pool address 'bad'\nerror: InvalidArgument\n"},
      {{"farm-commit", "1", "--secret", "s"},
       "Usage: vmr vpool farm-commit <slot> --farm-state <addr> --secret <string>\n"
       "  Commitment = vp_hash32(secret). KEEP THE SECRET — farm-reveal needs it.\n"
       "error: InvalidArgument\n"},
      {{"fcmt", "--farm-state", k, "--secret", "s"},  // the slot is no option's value
       "Usage: vmr vpool farm-commit <slot> --farm-state <addr> --secret <string>\n"
       "  Commitment = vp_hash32(secret). KEEP THE SECRET — farm-reveal needs it.\n"
       "error: InvalidArgument\n"},
      {{"farm-commit", "x", "--farm-state", k, "--secret", "s"},
       "Invalid slot index: x\nerror: InvalidArgument\n"},
      {{"farm-commit", "1", "--farm-state", "bad", "--secret", "s"},
       "Invalid farm-state address: bad\nerror: InvalidArgument\n"},
      {{"farm-commit", "1", "--farm-state", k, "--secret", std::string(33, 's')},
       "Error: secret must be <= 32 bytes (got 33)\nerror: InvalidArgument\n"},
      {{"farm-reveal", "1", "--winner", k},
       "Usage: vmr vpool farm-reveal <slot> --farm-state <addr> [--secret <s>] --winner <wallet> "
       "[--winner <wallet>]\nerror: InvalidArgument\n"},
      {{"frev", "1", "--farm-state", k, "--winner", "bad"},
       "Invalid winner address: bad\nerror: InvalidArgument\n"},
      {{"frev", "1", "--farm-state", k, "--secret", std::string(40, 's')},
       "Error: secret must be <= 32 bytes (got 40)\nerror: InvalidArgument\n"},
  };
  // No account is preloaded, so a command that looked up its slot before checking its words would
  // report a missing global account instead of the expected text.
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.words));
    VmrRun r = vpool(c.words);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // Checked once after the loop because the log is never reset in between: one request from any
  // case would make this fail.
  EXPECT_EQ(request_count(), 0u);
}

TEST_F(VpoolConfigCli, SignerRefusalsAreWordedPerSubcommand) {
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const std::string k = b58(fixture_key(0x11));
  // The words are complete and valid, so the missing signer is the first thing that can go wrong.
  // Some subcommands explain it and others print the bare error name; both wordings are fixed
  // here.
  const std::vector<Case> cases = {
      {{"init-global"}, "Error: No keypair specified.\nerror: InvalidArgument\n"},
      {{"init-pcfg"}, "Error: No keypair specified.\nerror: InvalidArgument\n"},
      {{"withdraw-fee"},
       "Error: No keypair specified. Use --keypair or set in config.\nerror: InvalidArgument\n"},
      {{"vestake", "1", "2", "3", "--farmstate", k}, "error: InvalidArgument\n"},
      {{"veunstake", "1", "--position", k, "--farmstate", k}, "error: InvalidArgument\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.words));
    VmrRun r = vpool(c.words, {}, false);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // The key-pair file reader names the file it could not open; the subcommands add their line.
  const std::string unopened = "Error opening keypair file '/nonexistent': error.FileNotFound\n";
  VmrRun bad = vpool({"init-pcfg", "--keypair", "/nonexistent"});
  EXPECT_EQ(bad.err, unopened +
                         "Error: Failed to load keypair: error.FileNotFound\nerror: "
                         "InvalidArgument\n");
  // The same unreadable file, but vestake adds no line of its own after the reader's message,
  // unlike init-pcfg above.
  VmrRun quiet = vpool({"vestake", "1", "2", "3", "--farmstate", k, "--keypair", "/nonexistent"});
  EXPECT_EQ(quiet.err, unopened + "error: InvalidArgument\n");
  // Holds for the unreadable files too: the signer is loaded before the first read from the node.
  EXPECT_EQ(request_count(), 0u);
}

TEST_F(VpoolConfigCli, InitGlobalAndProtocolConfigSendTheirLayouts) {
  // Derived apart from the command, since the bump is both printed and carried as a byte of the
  // instruction data.
  uint8_t global_bump =
      find_program_address(std::array{PdaSeed::text("global_vpool")}, program_id())->bump;
  VmrRun dry = vpool({"init-global", "--dry-run"});
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  // Only the beginning is compared, because the simulation's report follows the preview.
  EXPECT_TRUE(dry.err.starts_with(
      "\n=== INITIALIZE GLOBAL VPOOL PDA ===\nGlobal PDA: " + b58(global) +
      "\nBump:       " + std::to_string(global_bump) + "\nMode:       DRY RUN\n\n"))
      << dry.err;
  auto sim = sole("simulate");
  ASSERT_EQ(sim.size(), 1u);
  // An 8-byte tag, the bump as a single byte, then a 64-bit little-endian number: 8 + 1 + 8 = 17
  // bytes in all.
  EXPECT_EQ(sim[0].data, "626f6c6774696e69" + le_hex(global_bump, 1) + le_hex(72'161'280));
  EXPECT_TRUE(of_kind("send").empty());

  // The reset empties the log, so that sole sees only the next transaction, and takes away the
  // payer's lamports, so the airdrop must come before the real send.
  node_.reset();
  node_.admin("airdrop", R"({"address":")" + payer() + R"(","lamports":50000000000})");
  VmrRun pcfg = vpool({"init-pcfg"});
  ASSERT_EQ(pcfg.exit_code, 0) << pcfg.err;
  const uint8_t pcfg_bump =
      find_program_address(std::array{PdaSeed::text("pconfig")}, program_id())->bump;
  EXPECT_TRUE(pcfg.err.starts_with(
      "\n=== INIT PROTOCOL CONFIG (genesis) ===\nProtocolConfig PDA: " + b58(pconfig) +
      "\nBump:               " + std::to_string(pcfg_bump) + "\n\n"))
      << pcfg.err;
  auto sent = sole("send");
  ASSERT_EQ(sent.size(), 1u);
  // In the flags, s stands for signer, w for writable and "-" for neither. The system program is
  // listed because this instruction creates the config account, while upd-pcfg below does without
  // it.
  EXPECT_TRUE(same_accounts(
      sent[0].accounts, (std::vector<LoggedAccount>{
                            {b58(pconfig), "w"}, {payer(), "sw"}, {b58(kSystemProgramId), "-"}})));
  const std::string payer_hex = hex_encode(payer_.bytes);
  // The payer's key fills all four key fields at genesis. With the 8-byte tag and the 64-bit
  // number the data is 8 + 8 + 4 * 32 = 144 bytes long.
  EXPECT_EQ(sent[0].data,
            "6766637074696e69" + le_hex(2'100'000) + payer_hex + payer_hex + payer_hex + payer_hex);
}

TEST_F(VpoolConfigCli, UpdatePcfgTakesFourKeysAmongTheOptions) {
  // The option stands between the first and second key on purpose. If it and its value were
  // counted as plain words, there would be six instead of four and the command would refuse them.
  VmrRun r = vpool({"upd-pcfg", b58(idl_bags), "--keypair", keypair_path_, b58(idl_pump),
                    b58(idl_pool), b58(idl_lp)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with(
      "\n=== UPDATE PROTOCOL CONFIG ===\nProtocolConfig PDA: " + b58(pconfig) + "\n\n"))
      << r.err;
  auto sent = sole("send");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(same_accounts(sent[0].accounts,
                            (std::vector<LoggedAccount>{{b58(pconfig), "w"}, {payer(), "sw"}})));
  // The keys are sent in command-line order. As all four differ, a pair exchanged by the parser
  // would be seen here.
  EXPECT_EQ(sent[0].data, "0067666370647075" + hex_encode(idl_bags.bytes) +
                              hex_encode(idl_pump.bytes) + hex_encode(idl_pool.bytes) +
                              hex_encode(idl_lp.bytes));
}

TEST_F(VpoolConfigCli, WithdrawFeeAlwaysSendsTheAmountOrEverything) {
  struct Case {
    std::vector<std::string> words;
    uint64_t amount;
  };
  // Without an amount the command sends the largest 64-bit value, which means everything. The last
  // case puts an option before the amount, so its path must not be read as the number.
  const std::vector<Case> cases = {
      {{"withdraw-fee"}, UINT64_MAX},
      {{"wfee", "3"}, 3},
      {{"withdraw-fee", "--keypair", keypair_path_, "500"}, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.words));
    // Each case needs an empty log, because sole accepts exactly one sent transaction, and a reset
    // node needs its payer funded again.
    node_.reset();
    node_.admin("airdrop", R"({"address":")" + payer() + R"(","lamports":50000000000})");
    VmrRun r = vpool(c.words);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The default amount is expected as the plain number 18446744073709551615; the checks below
    // make sure that no friendlier wording such as "everything" replaces it.
    const std::string head =
        "=== WITHDRAW FEE ===\nAmount: " + std::to_string(c.amount) + " lamports\n";
    // The preview is the two lines alone; the send report follows.
    EXPECT_TRUE(r.err.starts_with(head)) << r.err;
    EXPECT_FALSE(r.err.substr(head.size()).starts_with("With")) << r.err;
    EXPECT_EQ(r.err.find("everything"), std::string::npos) << r.err;
    EXPECT_TRUE(of_kind("simulate").size() <= 1u);  // the node's pre-flight at most
    auto sent = sole("send");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(same_accounts(sent[0].accounts,
                              (std::vector<LoggedAccount>{{b58(global), "w"}, {payer(), "sw"}})));
    // The amount follows the tag as eight little-endian bytes, so 3 is sent as 0300000000000000.
    EXPECT_EQ(sent[0].data, "6565667770760000" + le_hex(c.amount));
  }
}

TEST_F(VpoolConfigCli, VestakeCreatesThePositionItPrintsAndVeunstakeReturnsIt) {
  preload_global(2);
  VmrRun r = vpool({"vestake", "1", "1000", "604800", "--farmstate", b58(farm_state)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The position is a new key made by the command, which the test cannot know beforehand. It is
  // read from the output and then has to match both instructions and the account on the node.
  const std::string position = value_after(r.err, "ve_position: ");
  // Derived from pool id 9, which the command must take from slot 1 of the global account.
  const Pubkey vault = pool_id_pda("vestake", kPoolId);
  EXPECT_TRUE(
      r.err.starts_with("\n=== VESTAKE (lock into vault) ===\n"
                        "Slot: 1  pool_id: 9  amount: 1000  duration: 604800s\n"
                        "ve_position: " +
                        position + "\nvestake_vault: " + b58(vault) + "\n"))
      << r.err;
  auto sent = sole("send");
  // The account is created first and used by the second instruction of the same transaction, so
  // either both take effect or neither does.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].program, b58(kSystemProgramId));
  // A new account has to sign its own creation, hence the signer flag on the position. Flags
  // belong to the whole message, so the position shows as signer in the second instruction as
  // well.
  EXPECT_TRUE(same_accounts(sent[0].accounts,
                            (std::vector<LoggedAccount>{{payer(), "sw"}, {position, "sw"}})));
  // The system program's create-account layout: a 32-bit instruction index of 0, then lamports and
  // size as 64-bit numbers, then the owning program.
  EXPECT_EQ(sent[0].data,
            "00000000" + le_hex(2'000'000) + le_hex(128) + hex_encode(program_id().bytes));
  EXPECT_TRUE(same_accounts(sent[1].accounts,
                            (std::vector<LoggedAccount>{{position, "sw"},
                                                        {b58(global), "-"},
                                                        {b58(real_mint), "-"},
                                                        {b58(vpool_ata(payer_, real_mint)), "w"},
                                                        {payer(), "sw"},
                                                        {b58(farm_state), "w"},
                                                        {b58(kTokenProgramId), "-"},
                                                        {b58(vault), "w"}})));
  // Amount and duration are 64-bit and the slot index is 32-bit, so the data is 8 + 8 + 8 + 4 = 28
  // bytes. It carries the slot, not the pool id.
  EXPECT_EQ(sent[1].data, "00656b6174736576" + le_hex(1000) + le_hex(604800) + le_hex(1, 4));
  // Reading the account back shows that the runtime carried out the creation, which the logged
  // instruction alone would not prove.
  auto created = account(*pubkey_from_base58(position));
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->data.size(), 128u);
  EXPECT_EQ(created->owner, program_id());

  node_.reset();
  node_.admin("airdrop", R"({"address":")" + payer() + R"(","lamports":50000000000})");
  preload_global(2);
  VmrRun un = vpool(
      {"veunstake", "1", "--farmstate", b58(farm_state), "--position", position, "--dry-run"});
  ASSERT_EQ(un.exit_code, 0) << un.err;
  EXPECT_TRUE(
      un.err.starts_with("\n=== VEUNSTAKE (transfer back from vault) ===\n"
                         "Slot: 1  pool_id: 9\n"))
      << un.err;
  auto sim = sole("simulate");
  ASSERT_EQ(sim.size(), 1u);
  // Now only the payer signs; the position already exists and is merely written to. The vpmint
  // address is listed here but not for vestake, so the two lists are not interchangeable.
  EXPECT_TRUE(same_accounts(sim[0].accounts,
                            (std::vector<LoggedAccount>{{position, "w"},
                                                        {b58(global), "-"},
                                                        {b58(real_mint), "-"},
                                                        {b58(vpool_ata(payer_, real_mint)), "w"},
                                                        {payer(), "sw"},
                                                        {b58(pool_id_pda("vpmint", kPoolId)), "-"},
                                                        {b58(farm_state), "w"},
                                                        {b58(kTokenProgramId), "-"},
                                                        {b58(vault), "w"}})));
  // Just the tag and the slot. The amount is not an argument of veunstake and is not sent either.
  EXPECT_EQ(sim[0].data, "006b74736e756576" + le_hex(1, 4));
  EXPECT_TRUE(of_kind("send").empty());
}

TEST_F(VpoolConfigCli, SlotReadsFailWithTheirMessages) {
  const std::string k = b58(fixture_key(0x11));
  // Nothing is preloaded yet, so the lookup of the global account itself fails. The states that
  // follow build on each other, each getting the command one check further.
  VmrRun none = vpool({"finit", "1"});
  EXPECT_EQ(none.err, "Global vpool PDA not initialized.\nerror: AccountNotFound\n");
  VmrRun quiet_none = vpool({"vestake", "1", "2", "3", "--farmstate", k});
  EXPECT_EQ(quiet_none.err, "Global vpool PDA not initialized.\nerror: AccountNotFound\n");

  preload_global(1);
  VmrRun active = vpool({"finit", "1"});
  EXPECT_EQ(active.err,
            "Error: slot 1 is not GRADUATED (status=1) — vpfinit requires graduation\n"
            "error: InvalidArgument\n");
  // The global account has two slots, so index 5 cannot be parsed. This is reported before the
  // farm state is looked up, which does not exist either.
  VmrRun beyond = vpool({"farm-reveal", "5", "--farm-state", k});
  EXPECT_EQ(beyond.err, "Error parsing slot 5\nerror: InvalidArgument\n");
  // Graduated, but already linked to a pool, which is refused because linking happens once. The
  // command is called by another of its names here.
  preload_global(2, fixture_key(0x66));
  VmrRun linked = vpool({"init-farming", "1"});
  EXPECT_EQ(linked.err, "Error: slot 1 already linked to AMM pool " + b58(fixture_key(0x66)) +
                            " (vpfinit is one-shot)\nerror: InvalidArgument\n");

  preload_global(2);
  // The slot is fine now, so farm-commit reaches its next read, the protocol config. farm-reveal
  // in the same state goes straight to the farm state, which shows that it does not need the
  // config.
  VmrRun no_config = vpool({"farm-commit", "1", "--farm-state", k, "--secret", "s"});
  EXPECT_EQ(no_config.err,
            "ProtocolConfig not initialized (run: vmr vpool init-pcfg).\nerror: AccountNotFound\n");
  VmrRun no_state = vpool({"farm-reveal", "1", "--farm-state", b58(farm_state)});
  EXPECT_EQ(no_state.err, "FarmState account not found.\nerror: AccountNotFound\n");
  // One byte short of the 720 that the slot-hash reveal test accepts.
  preload_farm_state({}, 719);
  VmrRun small = vpool({"farm-reveal", "1", "--farm-state", b58(farm_state)});
  EXPECT_EQ(small.err, "FarmState too small (719 bytes)\nerror: InvalidArgument\n");
  // The fault hits one account read only. The first read of farm-commit is the global account, so
  // the failure must be reported as a fetch error and not as an uninitialized account.
  node_.admin(
      "faults",
      R"({"method":"getAccountInfo","count":1,"rpcError":{"code":-32000,"message":"down"}})");
  VmrRun failed = vpool({"farm-commit", "1", "--farm-state", k, "--secret", "s"});
  // The error's name after the prefix is left open, since the point is which read failed.
  EXPECT_TRUE(failed.err.starts_with("Error fetching global PDA: error.")) << failed.err;
  EXPECT_TRUE(of_kind("send").empty());
  EXPECT_TRUE(of_kind("simulate").empty());
}

TEST_F(VpoolConfigCli, CommitThenRevealCarryMatchingCommitments) {
  preload_global(2);
  preload_config();
  // With the seeds set, the command hashes with the same values as independent_commitment. Without
  // them it would use its placeholder seeds and the comparison at the end would fail.
  const std::map<std::string, std::string> seeds = {
      {"VELMOR_VP_HASH_SEEDS", std::string(kSeedsText)}};
  // The secret comes before the slot, so the parser has to skip it as an option's value; otherwise
  // "hunter2" would be taken for the slot index.
  VmrRun commit =
      vpool({"farm-commit", "--secret", "hunter2", "1", "--farm-state", b58(farm_state)}, seeds);
  ASSERT_EQ(commit.exit_code, 0) << commit.err;
  // The printed commitment is the link between the steps: it must equal the bytes in the commit
  // instruction, and later the hash of the secret that the reveal sends.
  const std::string commitment = value_after(commit.err, "Commitment:    ");
  const Pubkey vpmint = pool_id_pda("vpmint", kPoolId);
  // The deposit vault belongs to the pool's vpmint address, not to the payer, and holds the
  // idl_bags mint named in the config.
  const Pubkey deposit = vpool_ata(vpmint, idl_bags);
  EXPECT_TRUE(
      commit.err.starts_with("\n=== FARM COMMIT (Commit-Reveal) ===\n"
                             "Slot:          1   pool_id: 9\n"
                             "FarmState:     " +
                             b58(farm_state) + "\nDeposit vault: " + b58(deposit) +
                             "\nCommitment:    " + commitment + "\n\n"))
      << commit.err;
  EXPECT_EQ(commit.err.find("placeholder"), std::string::npos);
  EXPECT_NE(commit.err.find("\nCommitted. Reveal in the NEXT window (same secret): vmr vpool "
                            "farm-reveal 1 --farm-state " +
                            b58(farm_state) + " --secret <secret> --winner <wallet>\n"),
            std::string::npos)
      << commit.err;
  auto committed = sole("send");
  ASSERT_EQ(committed.size(), 1u);
  EXPECT_EQ(committed[0].data, "000074636d667076" + commitment);
  EXPECT_TRUE(same_accounts(committed[0].accounts,
                            (std::vector<LoggedAccount>{{b58(farm_state), "w"},
                                                        {payer(), "sw"},
                                                        {b58(vpool_ata(payer_, real_mint)), "-"},
                                                        {b58(pconfig), "-"},
                                                        {b58(idl_pool), "-"},
                                                        {b58(vpool_ata(payer_, idl_lp)), "-"},
                                                        {b58(vpool_ata(payer_, idl_bags)), "w"},
                                                        {b58(deposit), "w"},
                                                        {b58(kTokenProgramId), "-"}})));

  // The program records the committer; the reveal then takes the commit-reveal path.
  preload_farm_state(payer_);
  // One more winner than the command passes on: it reports three and the fourth must not appear in
  // the account list.
  const std::vector<Pubkey> winners = {fixture_key(0xC1), fixture_key(0xC2), fixture_key(0xC3),
                                       fixture_key(0xC4)};
  VmrRun reveal = vpool({"farm-reveal", "1", "--farm-state", b58(farm_state), "--secret", "hunter2",
                         "--winner", b58(winners[0]), "--winner", b58(winners[1]), "--winner",
                         b58(winners[2]), "--winner", b58(winners[3])},
                        seeds);
  ASSERT_EQ(reveal.exit_code, 0) << reveal.err;
  EXPECT_TRUE(
      reveal.err.starts_with("\n=== FARM REVEAL ===\nSlot:       1   pool_id: 9\n"
                             "FarmState:  " +
                             b58(farm_state) +
                             "\nPath:       commit-reveal (committer)\n"
                             "Winners:    3 ATA(s) passed\n\n"))
      << reveal.err;
  // The log was not reset after the commit, so both transactions are in it and sole would fail.
  // Index 1 is the reveal.
  auto txs = of_kind("send");
  ASSERT_EQ(txs.size(), 2u);
  // of_kind does not filter out compute-budget instructions, so the reveal is taken from the end
  // of the list. The reference points into txs, which must outlive it.
  const LoggedInstruction& revealed = txs[1].instructions.back();
  // The secret is sent as 32 bytes padded with zeros: seven from "hunter2" and 25 zeros.
  std::vector<uint8_t> secret(32, 0);
  std::copy_n("hunter2", 7, secret.begin());
  EXPECT_EQ(revealed.data, "0000766572667076" + hex_encode(secret));
  // The hash runs over the padded 32 bytes, not over the seven typed ones. Hashing only the text
  // would give another commitment, and the reveal would not match.
  EXPECT_EQ(independent_commitment(secret), commitment);
  // Order matters, as the accounts are compared by position. The ten fixed ones come first and the
  // winners' token accounts last.
  std::vector<LoggedAccount> expected = {{b58(farm_state), "w"},
                                         {payer(), "sw"},
                                         {b58(real_mint), "w"},
                                         {b58(kSlotHashesSysvarId), "-"},
                                         {b58(vpmint), "-"},
                                         {b58(kTokenProgramId), "-"},
                                         {b58(pool_id_pda("farmvault", kPoolId)), "w"},
                                         {b58(vpool_ata(vpmint, state_mint)), "w"},
                                         {b58(vpool_ata(payer_, state_mint)), "w"},
                                         {b58(vpool_ata(payer_, real_mint)), "w"}};
  // The bound is 3 and not winners.size(), because the fourth winner is dropped.
  for (size_t i = 0; i < 3; ++i) expected.push_back({b58(vpool_ata(winners[i], real_mint)), "w"});
  EXPECT_TRUE(same_accounts(revealed.accounts, expected));
}

TEST_F(VpoolConfigCli, CommitWithPlaceholderSeedsSaysSoAndABadSeedSettingStopsIt) {
  preload_global(2);
  preload_config();
  // No seeds are set, so the placeholder ones are used. That is a notice and not an error: the
  // command still succeeds, but tells the user that a reveal could not match.
  VmrRun r =
      vpool({"farm-commit", "1", "--farm-state", b58(farm_state), "--secret", "s", "--dry-run"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Mode:          DRY RUN\n\nNotice: placeholder vp_hash32 seeds in use; set "
                       "VELMOR_VP_HASH_SEEDS to the deployed program's seeds, or the reveal "
                       "cannot match this commitment\n"),
            std::string::npos)
      << r.err;
  // The closing line that asks for the reveal must be missing, since a dry run commits nothing.
  EXPECT_EQ(r.err.find("Committed."), std::string::npos);
  EXPECT_EQ(sole("simulate").size(), 1u);

  node_.reset();
  // Two values instead of three. After the reset no account exists, so the error must come from
  // the setting itself, before the first read.
  VmrRun bad = vpool({"farm-commit", "1", "--farm-state", b58(farm_state), "--secret", "s"},
                     {{"VELMOR_VP_HASH_SEEDS", "1,2"}});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err,
            "Error: VELMOR_VP_HASH_SEEDS='1,2' is not three 64-bit hex values separated by "
            "commas\nerror: InvalidArgument\n");
  EXPECT_EQ(request_count(), 0u);
}

TEST_F(VpoolConfigCli, RevealWithoutCommitmentDrawsFromSlotHashesAlone) {
  preload_global(2);
  // No committer is recorded, and the size is the smallest one the tests show to be accepted.
  preload_farm_state({}, 720);
  // A secret is given on purpose, to show that it has no effect when nothing was committed.
  VmrRun r = vpool({"frev", "1", "--farm-state", b58(farm_state), "--secret", "unused", "--winner",
                    b58(fixture_key(0xC1)), "--dry-run"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Path:       slothash-only (no commitment)\n"
                       "Winners:    1 ATA(s) passed\nMode:       DRY RUN\n\n"),
            std::string::npos)
      << r.err;
  auto sim = sole("simulate");
  ASSERT_EQ(sim.size(), 1u);
  // The secret's 32 bytes are all sent as zeros, which makes 64 hex digits after the tag; "unused"
  // does not reach the program.
  EXPECT_EQ(sim[0].data, "0000766572667076" + std::string(64, '0'));
  // The first seven accounts match the commit-reveal list. The three token accounts for the vpmint
  // address and the payer are left out, so winners start at index 7 instead of 10.
  ASSERT_EQ(sim[0].accounts.size(), 8u);
  EXPECT_EQ(sim[0].accounts[6], (LoggedAccount{b58(pool_id_pda("farmvault", kPoolId)), "w"}));
  EXPECT_EQ(sim[0].accounts[7], (LoggedAccount{b58(vpool_ata(fixture_key(0xC1), real_mint)), "w"}));
}

// Sets up what finit needs except the AMM pool itself, so each test decides whether the pool
// appears late, never, or at another address.
class VpoolFinitCli : public VpoolConfigCli {
 protected:
  // The pool address that finit derives from the slot's mint when no --pool is given.
  const Pubkey amm_pool = vpool_pda({PdaSeed::text("pool"), PdaSeed::key(real_mint)});
  // Must stay below amm_pool: members are initialized in declaration order and this one is derived
  // from it.
  const Pubkey wsol_vault = vpool_ata(amm_pool, kWrappedSolMint);

  void SetUp() override {
    VpoolConfigCli::SetUp();
    // Graduated and not linked, the only combination in these tests with which finit goes on.
    preload_global(2);
    preload_mint(real_mint, 9);
    preload_mint(lp, 9);
    preload_wsol_vault(amm_pool);
  }
  // A pool's wrapped-SOL account: native, empty, with 2,039,280 lamports kept back for rent.
  void preload_wsol_vault(const Pubkey& pool) {
    AccountBuilder native = spl_token_account(kWrappedSolMint, pool, 0);
    // In a token account, offset 109 holds the marker for a native account and 113 the reserve.
    // The balance stays 0 until the account is synced, which the first test relies on.
    native.u32(109, 1).u64(113, 2'039'280);
    preload(vpool_ata(pool, kWrappedSolMint), kTokenProgramId, native.bytes());
  }
  void preload_amm_pool() {
    PoolFields f;
    // finit takes the LP mint from the pool account, so this value must turn up in the
    // instruction's account list.
    f.lp_mint = lp;
    preload(amm_pool, program_id(), pool_account(f).bytes());
  }
  size_t pool_reads() {
    size_t n = 0;
    for (const auto& body : node_.requests()) {
      // Matches on the request text, so it counts account reads that mention the derived pool. It
      // can be called while a command is still running, which the waiting test does from a second
      // thread.
      if (body.find("getAccountInfo") != std::string::npos &&
          body.find(b58(amm_pool)) != std::string::npos) {
        ++n;
      }
    }
    return n;
  }
  std::vector<LoggedAccount> init_accounts(const std::string& state, const Pubkey& lp_mint) {
    // The fourteen accounts of the init instruction in order. Other tests index into it: the pool
    // is at 3 and the LP mint at 12.
    return {{b58(global), "w"},
            {state, "sw"},
            {payer(), "sw"},
            {b58(amm_pool), "w"},
            {b58(kSystemProgramId), "-"},
            {b58(pool_id_pda("treasury", kPoolId)), "w"},
            {b58(pool_id_pda("farmvault", kPoolId)), "w"},
            // Read-only, unless it also stands in for the LP mint: the message then marks it
            // writable everywhere.
            {b58(real_mint), lp_mint == real_mint ? "w" : "-"},
            {b58(kTokenProgramId), "-"},
            {b58(pool_id_pda("vestake", kPoolId)), "w"},
            {b58(vpool_ata(amm_pool, real_mint)), "w"},
            {b58(wsol_vault), "w"},
            {b58(lp_mint), "w"},
            {b58(vpool_ata(payer_, lp_mint)), "w"}};
  }
};

TEST_F(VpoolFinitCli, WaitsForThePoolThenCreatesWrapsAndLinks) {
  // The pool appears while finit waits for it: after its second read.
  std::atomic<bool> done = false;
  // Runs beside the command and creates the pool only after two reads have missed it, so finit is
  // certain to have waited.
  std::thread appear([&] {
    while (!done && pool_reads() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    preload_amm_pool();
  });
  VmrRun r = run_vmr({"--rpc-url", node_.url(), "vpool", "finit", "1", "--keypair", keypair_path_},
                     {{"VELMOR_WAIT_SCALE", "0.2"}});
  done = true;
  appear.join();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const size_t reads = pool_reads();
  // Two reads that miss and one that finds the pool make three. Staying below 40 shows that the
  // pool's appearance ended the wait, not the limit on reads.
  EXPECT_GE(reads, 3u);
  EXPECT_LT(reads, 40u);
  const std::string state = value_after(r.err, "FarmState:  ");
  ASSERT_TRUE(state.ends_with("  (new 768B keypair account)")) << r.err;
  // The suffix is two spaces plus the 26 characters of "(new 768B keypair account)", 28 in all.
  // What remains is the key.
  const std::string state_key = state.substr(0, state.size() - 28);
  EXPECT_TRUE(r.err.starts_with(
      "\n=== INIT COMPETITIVE FARMING (vpfinit) ===\n"
      "Slot:       1   pool_id: 9\nReal mint:  " +
      b58(real_mint) + "\nAMM pool:   " + b58(amm_pool) + "\nFarmState:  " + state +
      "\n\npool_token_vault: " + b58(vpool_ata(amm_pool, real_mint)) +
      "\npool_wsol_vault: " + b58(wsol_vault) + "\n"))
      << r.err;
  EXPECT_NE(r.err.find("\nFarmState is live. Pass it as the extra account on swaps to fill the "
                       "top-10 leaderboard.\n"),
            std::string::npos);

  auto sent = sole("send");
  // The order is needed: the farm state and the payer's LP account are created before the init
  // instruction that lists them, and the wrapped-SOL vault is synced last.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].program, b58(kSystemProgramId));
  EXPECT_TRUE(same_accounts(sent[0].accounts,
                            (std::vector<LoggedAccount>{{payer(), "sw"}, {state_key, "sw"}})));
  EXPECT_EQ(sent[0].data,
            "00000000" + le_hex(6'400'000) + le_hex(768) + hex_encode(program_id().bytes));
  EXPECT_EQ(sent[1].program, b58(kAssociatedTokenProgramId));
  // The idempotent form of the associated token program's create instruction, which also succeeds
  // when the account already exists.
  EXPECT_EQ(sent[1].data, "01");
  EXPECT_TRUE(same_accounts(sent[2].accounts, init_accounts(state_key, lp)));
  EXPECT_EQ(sent[2].data, "000074696e667076" + le_hex(1, 4));
  EXPECT_EQ(sent[3].program, b58(kTokenProgramId));
  EXPECT_TRUE(
      same_accounts(sent[3].accounts, (std::vector<LoggedAccount>{{b58(wsol_vault), "w"}})));
  // The token program's sync-native instruction, with the vault as its only account. It sets the
  // token balance from the lamports the account holds.
  EXPECT_EQ(sent[3].data, "11");

  // What the runtime really did: the farm state exists, the LP account was made, the wrapped
  // SOL was synced to the account's lamports above its rent reserve.
  auto created = account(*pubkey_from_base58(state_key));
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->data.size(), 768u);
  EXPECT_EQ(created->owner, program_id());
  EXPECT_EQ(created->lamports, 6'400'000u);
  EXPECT_TRUE(account(vpool_ata(payer_, lp)).has_value());
  auto wsol = account(wsol_vault);
  ASSERT_TRUE(wsol.has_value());
  // Synced: the balance is no longer the preloaded 0 but the lamports above the rent reserve.
  EXPECT_GE(ByteReader(wsol->data).u64(64), 100'000'000u - 2'039'280u);
}

TEST_F(VpoolFinitCli, APoolThatNeverAppearsEndsTheWaitAfterFortyReads) {
  // Neither the derived pool nor another one is preloaded, yet the command still succeeds: it
  // stops waiting after the fortieth read and builds the transaction anyway.
  VmrRun r = vpool({"finit", "1", "--dry-run"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(pool_reads(), 40u);
  EXPECT_NE(r.err.find("Mode:       DRY RUN\n\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("FarmState is live"), std::string::npos);
  const std::string state = value_after(r.err, "FarmState:  ");
  auto sim = sole("simulate");
  ASSERT_EQ(sim.size(), 4u);
  // Without a pool there is no LP mint to read, so the real mint takes its place. It then appears
  // twice in the list and is writable in both positions.
  EXPECT_TRUE(
      same_accounts(sim[2].accounts, init_accounts(state.substr(0, state.size() - 28), real_mint)));
}

TEST_F(VpoolFinitCli, AGivenPoolIsUsedInsteadOfTheDerivedOne) {
  const Pubkey other = fixture_key(0xD7);
  PoolFields f;
  f.lp_mint = lp;
  // Only the other address gets a pool. Were --pool ignored, the command would wait in vain for
  // the derived one and print its address instead.
  preload(other, program_id(), pool_account(f).bytes());
  preload_wsol_vault(other);
  VmrRun r = vpool({"finit", "1", "--pool", b58(other), "--dry-run"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("AMM pool:   " + b58(other) + "\n"), std::string::npos);
  auto sim = sole("simulate");
  ASSERT_EQ(sim.size(), 4u);
  EXPECT_EQ(sim[2].accounts[3], (LoggedAccount{b58(other), "w"}));
  // The LP mint shows that the given pool was really read: the fallback seen in the test above
  // would have put the real mint here.
  EXPECT_EQ(sim[2].accounts[12], (LoggedAccount{b58(lp), "w"}));
}

}  // namespace
}  // namespace vmr::testing
