// `vmr vpool` against the local node: the usage and its exit statuses, list/show/stats over a
// preloaded global account holding free, live, graduated and flushed slots, and each trading
// subcommand as a dry run and as one real send recorded by the node, with every refusal before
// anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "support/cli_case.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// Each tag is the hex text of the eight bytes that open an instruction's data. The builders below
// append the arguments to it as more hex, so a whole instruction is compared as one string with
// what the node recorded. A wrong tag or a shifted argument therefore fails the same comparison.
constexpr std::string_view kVpoolCreateTag = "6574616572637076";
constexpr std::string_view kExpandTag = "00646e7078657076";
constexpr std::string_view kBuyTag = "0000007975627076";
constexpr std::string_view kSellTag = "00006c6c65737076";
constexpr std::string_view kGraduateTag = "0000646172677076";
constexpr std::string_view kVpoolClaimTag = "006d69616c637076";
constexpr std::string_view kFlushTag = "006873756c667076";
constexpr std::string_view kClaimCreatorTag = "7472636d69616c63";

// Lamports in one SOL: a raised amount of 120 * kOneSol is printed as 120.0000.
constexpr uint64_t kOneSol = 1'000'000'000;

// Gives the fixed-width field a name or symbol fills in the create data. resize() pads short text
// with zero bytes and cuts long text: "MOON" at width 8 becomes four letters and four zero bytes,
// while a 38-byte name at width 32 loses its last six bytes.
std::string vpool_text_hex(std::string_view text, size_t width) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.resize(width, 0);
  return hex_encode(bytes);
}

// The variable must have an entry here: where there is none, vpool() puts in the fixture's keypair
// path.
const std::map<std::string, std::string> kVpoolNoKeypairEnv = {{"VELMOR_KEYPAIR", ""}};

// Holds what the vpool tests share: a preloaded global account with one slot in each state, a
// runner for the command line, and builders for the instructions the node should have recorded.
// Expected addresses and data are put together here, so a change in the command's own derivation
// or encoding shows up as a mismatch.
class VpoolCli : public PoolTradeFixture {
 protected:
  // These stand in the graduated slot as its mint and pool. The show test looks for both in the
  // output, and the claim test derives the user's token account from real_mint.
  const Pubkey real_mint = fixture_key(0xD1), real_pool = fixture_key(0xD2);

  // Addresses derived here from their seeds, independently of the vpool code.
  static std::vector<uint8_t> u32le(uint32_t v) {
    // Low byte first, as the number appears in an address seed: 77 becomes 4d 00 00 00. Another
    // byte order would derive a different address.
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
  }
  Pubkey global() const { return pda({text("global_vpool")}).address; }

  // Slot 0 live, 1 free, 2 graduated, 3 flushed, 4 marked live but never used (pool id 0).
  static std::vector<VpoolSlotFields> standard_slots(const Pubkey& real_mint,
                                                     const Pubkey& real_pool) {
    // The fields not set here keep the defaults of VpoolSlotFields, among them the name, the
    // raised SOL and pool id 1. The price agrees with base + slope × sold / supply: 250,000,000 +
    // 1,000,000,000 × 250,000,000 / 1,000,000,000 = 500,000,000 lamports.
    VpoolSlotFields live;  // Test Token: 30 SOL of a 60 SOL target, priced at 0.5 SOL
    live.base_price = 250'000'000;
    live.slope = 1'000'000'000;
    live.total_supply = 1'000'000'000;
    live.tokens_sold = 250'000'000;
    // Status 0 is what lets `create` go without an expand in the standard account.
    VpoolSlotFields free_slot;
    free_slot.status = 0;
    free_slot.pool_id = 0;
    VpoolSlotFields graduated;
    graduated.status = 2;
    graduated.pool_id = 77;
    graduated.name = "Grad Coin";
    graduated.symbol = "GRAD";
    // With no slope the price stays at the base price, which the listing shows as 0.000001000 SOL.
    graduated.slope = 0;
    // More than the 100 SOL target that `show` prints for this slot, so the tests also see that
    // progress runs past 100% and is not capped: 120 / 100 is 120%.
    graduated.sol_raised = 120 * kOneSol;
    // Ten buys and no sells give the 100 SOL target, the upper end of the 20-100 SOL range named
    // in the create preview. Changing either count can move the target and with it the expected
    // progress.
    graduated.total_buys = 10;
    graduated.total_sells = 0;
    graduated.graduated_at = 1'710'000'000;
    graduated.real_mint = real_mint;
    graduated.real_pool = real_pool;
    // The listing shows no row for this slot, even with --all, and counts it neither as active nor
    // as graduated.
    VpoolSlotFields flushed;
    flushed.status = 3;
    flushed.pool_id = 5;
    // The status keeps its live default and only the pool id is zero. That is enough for `show 4`
    // to call the slot empty and for the active count to stay at 1.
    VpoolSlotFields unused_live;
    unused_live.pool_id = 0;
    return {live, free_slot, graduated, flushed, unused_live};
  }
  static VpoolHeaderFields standard_header() {
    VpoolHeaderFields h;
    // Must agree with the number of slots standard_slots() returns: the commands take their range
    // from this count, so the highest index they accept is 4.
    h.total_slots = 5;
    // One above the highest pool id in the standard slots, 77.
    h.next_pool_id = 78;
    return h;
  }
  // Stores the account under the program's own id, since an account with another owner is refused.
  // The bytes are built at the call, so a slot changed afterwards needs another preload.
  void preload_global(const VpoolHeaderFields& h, const std::vector<VpoolSlotFields>& slots) {
    preload(global(), default_program_id(), vpool_global_account(h, slots).bytes());
  }
  void preload_standard_global() {
    preload_global(standard_header(), standard_slots(real_mint, real_pool));
  }

  // Runs `vmr vpool` with the node's URL as a global option before the command word. `env` is
  // taken by value because the keypair entry is adjusted before the run.
  VmrRun vpool(const std::vector<std::string>& words, std::map<std::string, std::string> env = {}) {
    std::vector<std::string> args = {"--rpc-url", node_.url(), "vpool"};
    args.insert(args.end(), words.begin(), words.end());
    // This default has to come before the next line. A caller asks for a run without a keypair by
    // giving an empty entry, which is then erased; in the reverse order the erased entry would be
    // filled again and the run would find a keypair.
    if (!env.contains("VELMOR_KEYPAIR")) env["VELMOR_KEYPAIR"] = keypair_path;
    if (env["VELMOR_KEYPAIR"].empty()) env.erase("VELMOR_KEYPAIR");
    return run_vmr_in_process(args, env);
  }

  // The order of `accounts` is part of the expectation, since the recorded instruction lists its
  // accounts in order. `data` is already hex text.
  RecordedIx vpool_ix(const std::vector<Pubkey>& accounts, std::string data) const {
    RecordedIx ix{program, {}, std::move(data)};
    for (const Pubkey& k : accounts) ix.accounts.push_back(b58(k));
    return ix;
  }
  // The account list shared by create, expand, buy, sell and flush: the global account, the
  // signing user and the system program.
  RecordedIx global_user_ix(std::string data) const {
    return vpool_ix({global(), user, kSystemProgramId}, std::move(data));
  }
  // Lays out the create data in order: tag, 32-byte name, 8-byte symbol, 128 zero bytes (256 hex
  // digits), base price, slope, supply, one byte of creator percentage and a closing zero byte.
  // The fields have no separators, so a changed width would shift everything behind it.
  RecordedIx create_ix(std::string_view name, std::string_view symbol, uint64_t base,
                       uint64_t slope, uint64_t supply, uint8_t pct) const {
    return global_user_ix(std::string(kVpoolCreateTag) + vpool_text_hex(name, 32) +
                          vpool_text_hex(symbol, 8) + std::string(256, '0') + le_hex(base) +
                          le_hex(slope) + le_hex(supply) + le_hex(pct, 1) + "00");
  }
  // The values the command uses when no option is given: base price 1000, slope 100, a supply of
  // 10^18 and 5 percent for the creator. The first three also appear in the preview text, so a
  // changed default has to be changed in both places.
  RecordedIx default_create_ix() const {
    return create_ix("Moon", "MOON", 1000, 100, 1'000'000'000'000'000'000ull, 5);
  }
  // Expand takes no arguments, so its data is the tag alone.
  RecordedIx expand_ix() const { return global_user_ix(std::string(kExpandTag)); }
};

// ---- usage ----

TEST_F(VpoolCli, UsageAndUnknownWords) {
  // The output of the bare command serves as the reference for the rest of the test: `help` must
  // print the same text, and an unknown word must print it between its own message and the error
  // line.
  VmrRun bare = vpool({});
  EXPECT_EQ(bare.exit_code, 0);
  EXPECT_TRUE(bare.err.starts_with("USAGE:\n    vmr vpool <subcommand> [options]\n")) << bare.err;
  EXPECT_EQ(vpool({"help"}).err, bare.err);
  EXPECT_EQ(vpool({"--help"}).exit_code, 0);
  VmrRun unknown = vpool({"moon"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err,
            "Unknown vpool subcommand: moon\n" + bare.err + "error: InvalidArgument\n");
}

// ---- list, show, stats ----

TEST_F(VpoolCli, ListShowsLiveSlotsAndCountsGraduatedOnes) {
  preload_standard_global();
  const std::string head =
      "Fetching virtual pools from mainnet...\n\nGlobal PDA: " + b58(global()) +
      "\n\n"
      "Slot | Name                   | Symbol   | Price (SOL)  | Progress  | "
      "SOL Raised\n"
      "-----+------------------------+----------+--------------+-----------+--"
      "---------\n";
  // The row prints 30 SOL against a 60 SOL target as 50.0%.
  const std::string live_row =
      "   0 | Test Token             | TEST     |  0.500000000 |    50.0% |   30.0000\n";
  const std::string grad_row =
      "   2 | Grad Coin              | GRAD     |  0.000001000 |   120.0% |  120.0000 [GRAD]\n";
  // The same footer is expected with and without --all: the graduated slot is counted even when
  // its row is hidden. Slot 4 is not counted as active because its pool id is zero, and the total
  // is the header's count.
  const std::string footer = "\nActive: 1, Graduated: 1, Total: 5\n";

  VmrRun r = vpool({"list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, head + live_row + footer);
  r = vpool({"list", "--all"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, head + live_row + grad_row + footer);
}

TEST_F(VpoolCli, ListStopsWhereTheDataEnds) {
  // The count claims five slots; the data holds slot 0 whole and slot 1 only in part.
  // Slot 1 passes the listing's 256-byte test but cannot decode.
  VpoolSlotFields second;
  // A name of its own makes it possible to check that no row was printed for the partial slot.
  second.name = "Cut Short";
  auto with_second = vpool_global_account(standard_header(), {VpoolSlotFields{}, second}).bytes();
  // Keeps the 64-byte header, the 10240 bytes of slot 0 and 300 bytes of slot 1. The 300 must stay
  // above the listing's 256-byte test and below what decoding needs, or the test would no longer
  // reach the decoding failure.
  with_second.resize(64 + 10240 + 300);
  preload(global(), default_program_id(), with_second);
  VmrRun r = vpool({"list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("   0 | Test Token"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Cut Short"), std::string::npos) << r.err;
  // The cut does not change the total, which still comes from the header, while the active count
  // covers only the slot that could be read.
  EXPECT_NE(r.err.find("\nActive: 1, Graduated: 0, Total: 5\n"), std::string::npos) << r.err;
}

TEST_F(VpoolCli, ListWithoutOrWithAnEmptyAccount) {
  // Must run before any preload, while the account is still absent. A missing account ends with
  // status 3, an account with no slots with 0, and one that does not parse with 1.
  VmrRun r = vpool({"list"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("Global virtual pool PDA not initialized.\nNo virtual pools exist yet.\n"),
            std::string::npos)
      << r.err;
  VpoolHeaderFields empty;
  empty.total_slots = 0;
  preload_global(empty, {});
  r = vpool({"list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n\nNo virtual pools found.\n")) << r.err;
  // The same empty header with only its magic changed, so the failure can come from nothing else.
  preload(global(), default_program_id(),
          vpool_global_account(empty, {}).magic("NOTVPOOL").bytes());
  r = vpool({"list"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Error parsing global header: error.InvalidDiscriminator\n"),
            std::string::npos)
      << r.err;
}

TEST_F(VpoolCli, ShowALiveSlot) {
  preload_standard_global();
  VmrRun r = vpool({"show", "0"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The market figures follow from the slot's fields: 1,000,000,000 - 250,000,000 = 750,000,000
  // tokens remain, 250,000,000 of 1,000,000,000 is 25% sold, and 0.5 SOL × 1,000,000,000 tokens
  // gives a market cap of 500,000,000 SOL.
  EXPECT_EQ(r.err,
            "=== VIRTUAL POOL DETAILS ===\n"
            "Slot Index:    0\n"
            "Pool ID:       1\n"
            "Name:          Test Token\n"
            "Symbol:        TEST\n"
            "Creator:       " +
                b58(fixture_key(7)) +
                "\n"
                "Created At:    1700000000\n"
                "Status:        ACTIVE\n"
                "\n--- Bonding Curve ---\n"
                "Base Price:    250000000 (0.250000000000 SOL)\n"
                "Slope:         1000000000\n"
                "Current Price: 0.500000000000 SOL\n"
                "Tokens Sold:   250000000 tokens\n"
                "Total Supply:  1000000000 tokens\n"
                "\n--- Graduation ---\n"
                "SOL Raised:    30000000000 (30.0000 SOL)\n"
                "Target:        60000000000 (60.0000 SOL)\n"
                "Progress:      50.00%\n"
                "\n--- Market Info ---\n"
                "Tokens Remaining: 750000000\n"
                "Percent Sold:     25.00%\n"
                "Est. Market Cap:  500000000.0000 SOL\n");
}

TEST_F(VpoolCli, ShowAGraduatedSlotNamesItsMintAndPool) {
  preload_standard_global();
  VmrRun r = vpool({"show", "2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Matched as one block, so the graduation lines must stand directly between the status and the
  // curve section. The live slot's output has none of them.
  EXPECT_NE(r.err.find("Status:        GRADUATED\n"
                       "Graduated At:  1710000000\n"
                       "Real Mint:     " +
                       b58(real_mint) + "\nReal Pool:     " + b58(real_pool) +
                       "\n\n--- Bonding Curve ---\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Target:        100000000000 (100.0000 SOL)\nProgress:      120.00%\n"),
            std::string::npos)
      << r.err;
}

TEST_F(VpoolCli, ShowRefusals) {
  preload_standard_global();
  // 4294967296 is 2^32, one more than a 32-bit index can hold, and must be refused rather than
  // wrap to slot 0. Index 7 parses but lies beyond the five slots, which gives the other message.
  expect_refusals(
      "vpool",
      {
          {{"show"}, {}, 1, {"Error: Slot index required\nUsage: vmr vpool show <slot>\n"}},
          {{"show", "x1"}, {}, 1, {"Error: Invalid slot index 'x1'\n"}},
          {{"show", "4294967296"}, {}, 1, {"Error: Invalid slot index '4294967296'\n"}},
          {{"show", "7"}, {}, 1, {"Error: Slot index 7 out of range (max: 4)\n"}},
      });
  // An empty slot is an answer and not an error, so the status is 0.
  VmrRun empty = vpool({"show", "1"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.err, "Slot 1 is empty (inactive).\n");
  VmrRun unused = vpool({"show", "4"});
  EXPECT_EQ(unused.err, "Slot 4 is empty (inactive).\n");
}

TEST_F(VpoolCli, ShowWithoutTheAccountOrWithShortData) {
  VmrRun r = vpool({"show", "0"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "Global virtual pool PDA not initialized.\nerror: AccountNotFound\n");
  auto data = vpool_global_account(standard_header(), standard_slots(real_mint, real_pool)).bytes();
  // Leaves the header, two whole slots and the first 100 bytes of slot 2. The header still claims
  // five slots, so index 2 passes the range check and the failure comes from decoding.
  data.resize(64 + 2 * 10240 + 100);
  preload(global(), default_program_id(), data);
  r = vpool({"show", "2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Error parsing VPool slot: error.InvalidDataSize\n"), std::string::npos)
      << r.err;
}

TEST_F(VpoolCli, ReadsOnlyAnAccountOfTheProgram) {
  // The bytes are a valid global account and only the owner differs, so the refusal must come from
  // the owner check and not from parsing.
  preload(global(), kSystemProgramId,
          vpool_global_account(standard_header(), standard_slots(real_mint, real_pool)).bytes());
  VmrRun r = vpool({"stats"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("is not owned by the program"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Error fetching global PDA: error.InvalidAccountData\n"), std::string::npos)
      << r.err;
}

TEST_F(VpoolCli, Stats) {
  // Without the account `stats` reports its address and ends with 0, where `list` and `show` end
  // with 3.
  VmrRun r = vpool({"stats"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "Global virtual pool PDA not initialized.\nAddress: " + b58(global()) + "\n");
  preload_standard_global();
  r = vpool({"stats"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "=== VIRTUAL POOL GLOBAL STATS ===\n"
            "Global PDA:      " +
                b58(global()) +
                "\n"
                "Total Slots:     5\n"
                "Next Pool ID:    78\n"
                "Active Pools:    1\n"
                "Graduated Pools: 1\n"
                "Fee Balance:     5000000 (0.0050 SOL)\n"
                "Total Volume:    900000000 (0.9000 SOL)\n");
}

// ---- create and expand ----

TEST_F(VpoolCli, CreateInAFreeSlot) {
  preload_standard_global();
  // The standard account has a free slot, so the create instruction is expected alone, with no
  // expand before it.
  expect_dry_run_then_send("vpool", {"create", "Moon", "MOON"}, {default_create_ix()},
                           {"\n=== CREATE VIRTUAL POOL PREVIEW ===\n"
                            "Name:          Moon\n"
                            "Symbol:        MOON\n"
                            "Base Price:    1000 (0.000001000 SOL)\n"
                            "Slope:         100\n"
                            "Total Supply:  1000000000000000000 tokens\n"
                            "Grad Target:   dynamic (20-100 SOL by buy/sell ratio)\n\n"});
  EXPECT_NE(vpool({"create", "Moon", "MOON", "--dry-run"}).err.find("Mode:          DRY RUN\n\n"),
            std::string::npos);
}

TEST_F(VpoolCli, CreateWithOptionsSendsThemAsGiven) {
  // An option is no value of --target: refused before anything is signed.
  VmrRun refused = vpool({"create", "Moon", "MOON", "--target", "--slope", "5"});
  // The refused run shares the node with the successful one below. The single entry expected in
  // the send log therefore also proves that nothing was sent here.
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(
      refused.err,
      "Error: option '--target' for 'vmr vpool create' needs a value\nerror: InvalidArgument\n");
  // No global account: create goes alone. --target takes its value along.
  VmrRun r = vpool({"create", "A name that runs past thirty-two bytes", "LONGSYMBOL",
                    "--creator-pct", "9", "--target", "50", "--base-price", "0", "--supply", "12"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(
      r.err.find(
          "Note: --target is ignored. Graduation target is computed dynamically (20-100 SOL).\n"),
      std::string::npos);
  // With no account to read, the command must not conclude that the slots are full and add an
  // expand.
  EXPECT_EQ(r.err.find("No free slot"), std::string::npos);
  // The name is cut to its first 32 bytes by the helper, and the symbol is given already cut to
  // eight. A base price of 0 is passed on as given, slope keeps its default of 100, and the 50
  // given to --target appears nowhere in the data.
  EXPECT_EQ(recorded("send"),
            (std::vector<std::vector<RecordedIx>>{
                {create_ix("A name that runs past thirty-two bytes", "LONGSYMB", 0, 100, 12, 9)}}));
}

TEST_F(VpoolCli, CreateAddsASlotWhenNoneIsFree) {
  std::vector<VpoolSlotFields> full = standard_slots(real_mint, real_pool);
  // Only the status changes and the pool id stays zero. The expand expected below shows that a
  // slot with a live status is not taken as free, whatever its pool id.
  full[1].status = 1;  // the free slot taken
  full[3].status = 2;  // the flushed one graduated
  full[4].pool_id = 9;
  preload_global(standard_header(), full);
  // Both instructions are expected in one transaction, with expand first, because the slot has to
  // exist before create can use it.
  expect_dry_run_then_send("vpool", {"create", "Moon", "MOON"}, {expand_ix(), default_create_ix()},
                           {"No free slot: adding vpexpand first (+0.07 SOL slot rent).\n\n"});

  // One flushed slot anywhere is reusable.
  node_.reset();
  PoolTradeFixture::SetUp();
  // The slot keeps pool id 9, so it is the flushed status that makes it reusable.
  full[4].status = 3;
  preload_global(standard_header(), full);
  VmrRun r = vpool({"create", "Moon", "MOON"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(recorded("send"), (std::vector<std::vector<RecordedIx>>{{default_create_ix()}}));
}

TEST_F(VpoolCli, CreateRefusals) {
  // The percentage is one byte in the instruction, so 256 is the first value that does not fit.
  // Prices are whole lamports and slopes are unsigned, which rules out 1.5 and -1. An absent
  // keypair and an unreadable one have separate messages.
  expect_refusals(
      "vpool",
      {
          {{"create", "Moon"},
           {},
           1,
           {"Error: Name and symbol required\nUsage: vmr vpool create <name> <symbol> "
            "[options]\n"}},
          {{"create", "Moon", "MOON", "--creator-pct", "256"},
           {},
           1,
           {"Error: Invalid creator pct\n"}},
          {{"create", "Moon", "MOON", "--base-price", "1.5"},
           {},
           1,
           {"Error: Invalid base price\n"}},
          {{"create", "Moon", "MOON", "--slope", "-1"}, {}, 1, {"Error: Invalid slope\n"}},
          {{"create", "Moon", "MOON", "--supply", "x"}, {}, 1, {"Error: Invalid supply\n"}},
          {{"create", "Moon", "MOON"},
           kVpoolNoKeypairEnv,
           1,
           {"Error: No keypair specified. Use --keypair or set in config.\n"}},
          {{"create", "Moon", "MOON", "--keypair", "/nonexistent/id.json"},
           {},
           1,
           {"Error: Failed to load keypair: error.FileNotFound\n"}},
      });
}

TEST_F(VpoolCli, ExpandSendsAndHasNoDryRun) {
  // Expand cannot be simulated: --dry-run is refused before anything is read or sent.
  VmrRun dry = vpool({"expand", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 1);
  EXPECT_EQ(dry.err,
            "Error: 'vmr vpool expand' has no --dry-run; nothing was sent\n"
            "error: InvalidArgument\n");
  // Both logs are checked, because a dry run elsewhere goes through a simulation and here not even
  // that may happen.
  EXPECT_TRUE(recorded("send").empty());
  EXPECT_TRUE(recorded("simulate").empty());

  VmrRun r = vpool({"expand"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("\n=== EXPAND GLOBAL VPOOL PDA (+10KB) ===\nGlobal PDA: " + b58(global()) +
                       "\n\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\n=== TRANSACTION CONFIRMED ===\n"), std::string::npos) << r.err;
  // One entry only: the refused dry run above left nothing in the log.
  EXPECT_EQ(recorded("send"), (std::vector<std::vector<RecordedIx>>{{expand_ix()}}));
  expect_refusals(
      "vpool",
      {
          {{"expand"}, kVpoolNoKeypairEnv, 1, {"Error: No keypair specified.\n"}},
          {{"expand", "-k", "/nonexistent/id.json"}, {}, 1, {"Error: Failed to load keypair\n"}},
      });
}

// ---- buy and sell ----

TEST_F(VpoolCli, BuySendsTheShortForm) {
  // The short form is the tag, the slot in four bytes and the lamports to spend, with no pool id
  // or minimum. No global account is preloaded, so a buy does not depend on reading the slot
  // first.
  expect_dry_run_then_send(
      "vpool", {"buy", "0", "100000000"},
      {global_user_ix(std::string(kBuyTag) + "00000000" + le_hex(100'000'000))},
      {"\n=== BUY VIRTUAL TOKENS PREVIEW ===\nSlot:       0\nSOL Amount: 100000000 (0.1000 "
       "SOL)\n\n",
       "vmr vpool show 0\n", "vmr vpool sell 0\n", "vmr vpool list\n"});
  EXPECT_NE(vpool({"buy", "0", "5", "--dry-run"}).err.find("Mode:       DRY RUN\n\n"),
            std::string::npos);
}

TEST_F(VpoolCli, SmallBuyWarnsAndStillSends) {
  // 5,000,000 lamports is small enough for the warning, which informs but does not stop the trade.
  VmrRun r = vpool({"buy", "3", "5000000", "--priority-fee", "9"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("SOL Amount: 5000000 (0.0050 SOL)\n"
                       "WARNING:    Small buy — may fail if tokens round to 0 units\n"
                       "            (minimum ~100K raw tokens per buy, quantum=100000)\n\n"),
            std::string::npos)
      << r.err;
  // A priority fee puts two instructions before the trade: a compute limit of 200,000 units and
  // the given price of 9. Their order is part of the comparison.
  EXPECT_EQ(recorded("send"),
            (std::vector<std::vector<RecordedIx>>{
                {cu_limit_ix(200'000), cu_price_ix(9),
                 global_user_ix(std::string(kBuyTag) + "03000000" + le_hex(5'000'000))}}));
}

TEST_F(VpoolCli, BuyGuardedOnlyWithPoolIdAndMinimum) {
  // A pool id alone is accepted but adds nothing to the data; the first recorded send is still the
  // short form.
  VmrRun r = vpool({"buy", "1", "20000000", "--pool-id", "7"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = vpool({"buy", "1", "20000000", "--pool-id", "7", "--min-out", "5"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The guarded form is this same data with the pool id and the minimum appended, so the two
  // expected sends differ only in their tails. The reverse case, a minimum without a pool id, is
  // refused in TradeRefusals.
  const std::string short_form = std::string(kBuyTag) + "01000000" + le_hex(20'000'000);
  EXPECT_EQ(recorded("send"), (std::vector<std::vector<RecordedIx>>{
                                  {global_user_ix(short_form)},
                                  {global_user_ix(short_form + "07000000" + le_hex(5))}}));
}

TEST_F(VpoolCli, SellSendsAndSuggestsTheClaim) {
  // The guard carries pool id 77, which is 4d000000 in hex with the low byte first, and the
  // minimum output of 900. The slot number 2 is a separate field in front of the amount.
  expect_dry_run_then_send("vpool",
                           {"sell", "2", "1000000000", "--pool-id", "77", "--min-out", "900"},
                           {global_user_ix(std::string(kSellTag) + "02000000" +
                                           le_hex(1'000'000'000) + "4d000000" + le_hex(900))},
                           {"\n=== SELL VIRTUAL TOKENS PREVIEW ===\nSlot:         2\nToken Amount: "
                            "1000000000 tokens\n\n",
                            "vmr vpool show 2\n", "vmr vpool buy 2\n", "vmr vpool claim 2\n"});
  EXPECT_NE(vpool({"sell", "2", "5", "--dry-run"}).err.find("Mode:         DRY RUN\n\n"),
            std::string::npos);
}

TEST_F(VpoolCli, TradeRefusals) {
  // Amounts are whole raw units, so 0.5 is refused and not converted to lamports. Zero parses but
  // is refused with a message of its own. A pool id that does not read is refused as well, so the
  // guard cannot fall away unnoticed.
  expect_refusals(
      "vpool", {
                   {{"buy", "0"},
                    {},
                    1,
                    {"Error: Slot index and SOL amount required\nUsage: vmr vpool buy <slot> "
                     "<sol_amount>\n"}},
                   {{"sell"},
                    {},
                    1,
                    {"Error: Slot index and token amount required\n"
                     "Usage: vmr vpool sell <slot> <token_amount>\n"}},
                   {{"buy", "-1", "5"}, {}, 1, {"Error: Invalid slot index '-1'\n"}},
                   {{"buy", "0", "0.5"}, {}, 1, {"Error: Invalid SOL amount '0.5'\n"}},
                   {{"sell", "0", "lots"}, {}, 1, {"Error: Invalid token amount 'lots'\n"}},
                   {{"buy", "0", "0"}, {}, 1, {"Error: SOL amount cannot be zero\n"}},
                   {{"sell", "0", "0"}, {}, 1, {"Error: token amount cannot be zero\n"}},
                   // A minimum output is a protection: never dropped silently.
                   {{"buy", "0", "5", "--pool-id", "7", "--min-out", "abc"},
                    {},
                    1,
                    {"Error: Invalid value for --min-out: 'abc'\n"}},
                   {{"buy", "0", "5", "--min-out", "5"},
                    {},
                    1,
                    {"Error: --min-out needs --pool-id <id>, the pool the slot must still hold\n"}},
                   {{"sell", "0", "5", "--pool-id", "x", "--min-out", "5"},
                    {},
                    1,
                    {"Error: Invalid value for --pool-id: 'x'\nerror: InvalidArgument\n"}},
                   {{"buy", "0", "5"},
                    kVpoolNoKeypairEnv,
                    1,
                    {"Error: No keypair specified. Use --keypair or set in config.\n"}},
                   {{"sell", "0", "5"}, kVpoolNoKeypairEnv, 1, {"Error: No keypair specified.\n"}},
               });
}

// ---- graduate ----

TEST_F(VpoolCli, GraduateBelowTargetWarnsAndSends) {
  preload_standard_global();
  // The seed is the pool id, 1 for slot 0, and not the slot number. The bump is kept along with
  // the address because the instruction carries it.
  const ProgramAddress mint = pda({text("vpmint"), u32le(1)});
  const Pubkey treasury = pda({text("treasury"), u32le(1)}).address;
  // The mint address fills both the third and the fourth place, and the system program fills four
  // places before the treasury. The data is the tag, the slot and one byte of bump. At 30 of 60
  // SOL the command warns and still sends.
  expect_dry_run_then_send(
      "vpool", {"graduate", "0"},
      {vpool_ix({global(), user, mint.address, mint.address, kTokenProgramId, kSystemProgramId,
                 kSystemProgramId, kSystemProgramId, kSystemProgramId, treasury},
                std::string(kGraduateTag) + "00000000" + le_hex(mint.bump, 1))},
      {"Warning: Pool has only reached 50.0% of graduation target.\n"
       "         Graduation requires 100% target.\n"
       "\n=== GRADUATE VIRTUAL POOL PREVIEW ===\n"
       "Slot:          0\n"
       "Name:          Test Token\n"
       "Symbol:        TEST\n"
       "SOL Raised:    30.0000 SOL\n"
       "Target:        60.0000 SOL\n"
       "Progress:      50.0%\n\n"});
}

TEST_F(VpoolCli, GraduateRefusals) {
  // These cases run before the preload because the last one needs the account to be absent.
  // Graduate reports that with status 1, where `show` and `claim` use 3.
  expect_refusals(
      "vpool",
      {
          {{"graduate"}, {}, 1, {"Error: Slot index required\nUsage: vmr vpool graduate <slot>\n"}},
          {{"graduate", "zero"}, {}, 1, {"Error: Invalid slot index 'zero'\n"}},
          {{"graduate", "0"}, {}, 1, {"Error: Global virtual pool PDA not initialized.\n"}},
      });
  preload_standard_global();
  expect_refusals(
      "vpool", {
                   {{"graduate", "2"}, {}, 1, {"Error: Pool at slot 2 has already graduated.\n"}},
                   {{"graduate", "5"}, {}, 1, {"Error: Slot index 5 out of range (max: 4)\n"}},
                   {{"graduate", "0"}, kVpoolNoKeypairEnv, 1, {"Error: No keypair specified.\n"}},
               });
  // Replaces the good account with one whose magic is wrong, so it has to follow the cases that
  // read real slots.
  preload(global(), default_program_id(),
          vpool_global_account(standard_header(), {}).magic("GPVOOLS?").bytes());
  expect_refusals("vpool", {{{"graduate", "0"}, {}, 1, {"Error: Invalid global header\n"}}});
}

// ---- claim, flush, claim-creator ----

TEST_F(VpoolCli, ClaimVestedTokensOfAGraduatedSlot) {
  preload_standard_global();
  // The seeds join the pool id with the user's key, so each wallet has a separate claim address
  // for each pool. The id 77 is read from slot 2; using the slot number here would give another
  // address.
  const Pubkey claim = pda({text("vpclaim"), u32le(77), key(user)}).address;
  // The seed that gives the mint address in the graduate test; here that address takes the
  // authority's place in the account list.
  const Pubkey authority = pda({text("vpmint"), u32le(77)}).address;
  const Pubkey treasury = pda({text("treasury"), u32le(77)}).address;
  // The data names only the slot, 2. The pool id reaches the program through the derived
  // addresses, and the tokens go to the user's associated account for the slot's real mint.
  expect_dry_run_then_send(
      "vpool", {"claim", "2"},
      {vpool_ix({global(), claim, real_mint, ata(real_mint), user, authority, kTokenProgramId,
                 kSystemProgramId, treasury},
                std::string(kVpoolClaimTag) + "02000000")},
      {"\n=== CLAIM VESTED TOKENS ===\nSlot: 2   pool_id: 77\nclaim PDA: " + b58(claim) + "\n\n"});
  EXPECT_NE(vpool({"claim", "2", "--dry-run"}).err.find("Mode:       DRY RUN\n\n"),
            std::string::npos);
}

TEST_F(VpoolCli, ClaimRefusals) {
  expect_refusals(
      "vpool",
      {
          {{"claim"}, {}, 1, {"Error: Slot index required\nUsage: vmr vpool claim <slot>\n"}},
          {{"claim", "two"}, {}, 1, {"Error: Invalid slot index 'two'\n"}},
          {{"claim", "2"}, {}, 3, {"Global vpool PDA not initialized.\n"}},
      });
  preload_standard_global();
  // Claim has no range message like the one `show` gives: an index past the last slot is reported
  // as a slot that cannot be parsed.
  expect_refusals("vpool", {{{"claim", "5"}, {}, 1, {"Error parsing slot 5\n"}}});
}

TEST_F(VpoolCli, FlushAStaleSlot) {
  // No global account is preloaded, so the command sends the flush without checking whether the
  // slot is stale.
  expect_dry_run_then_send("vpool", {"flush", "3"},
                           {global_user_ix(std::string(kFlushTag) + "03000000")},
                           {"\n=== FLUSH STALE POOL PREVIEW ===\nSlot:       3\n"
                            "Reward:     0.1% of pool SOL balance\n\n"});
  expect_refusals(
      "vpool",
      {
          {{"flush"}, {}, 1, {"Error: Slot index required\nUsage: vmr vpool flush <slot>\n"}},
          {{"flush", "3.0"}, {}, 1, {"Error: Invalid slot index '3.0'\n"}},
      });
}

TEST_F(VpoolCli, ClaimCreatorVesting) {
  // Unlike the claim of vested tokens, this address is derived from the global account's address
  // and the slot number, not from a pool id. No account has to be read to find it.
  const Pubkey claim = pda({text("vpclaim"), key(global()), u32le(4), key(user)}).address;
  const RecordedIx ix = vpool_ix({global(), claim, user, kSystemProgramId},
                                 std::string(kClaimCreatorTag) + "04000000");
  // The slot is the first word that is no option or option value.
  expect_dry_run_then_send("vpool", {"claim-creator", "-k", keypair_path, "4"}, {ix},
                           {"\n=== CLAIM CREATOR VESTING ===\nSlot:      4\n\n"});
  // The short word reaches the same command; a dry run is enough to show it.
  VmrRun alias = vpool({"claim-crt", "4", "--dry-run"});
  EXPECT_EQ(alias.exit_code, 0) << alias.err;
  EXPECT_NE(alias.err.find("Mode:      DRY RUN\n\n"), std::string::npos) << alias.err;
  // The message for an unreadable index has no "Error: " prefix here, unlike those of the other
  // subcommands.
  expect_refusals(
      "vpool", {
                   {{"claim-creator"},
                    {},
                    1,
                    {"Error: Slot index required\nUsage: vmr vpool claim-creator <slot_index>\n"}},
                   {{"claim-creator", "x"}, {}, 1, {"Invalid slot index: x\n"}},
               });
}

}  // namespace
}  // namespace vmr::testing
