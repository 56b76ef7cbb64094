/*
 * Checks the migration instruction builders against expected wire data written out as hex, and
 * against account lists in order with their marks. Each test builds an Instruction from fixed test
 * keys and passes it to instruction_matches with the program id, the accounts and the data. The
 * create tests share helpers for the accounts, the input fields and the bytes before the texts, so
 * each of them spells out just its flags and texts. Several tests fill the same Instruction again,
 * which also checks that a builder replaces what an earlier call left there.
 */
#include "protocol/migrate/instructions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/well_known.hpp"
#include "support/instruction_expect.hpp"

namespace vmr {
namespace {

using testing::instruction_matches;
using testing::test_key;
using testing::upper_hex;

// Each role gets a key made from a byte of its own, so that two accounts passed or listed in the
// wrong order show up as a mismatch. In the marks, "w" is writable, "s" signer, "sw" both and "-"
// neither.
const Pubkey kMigrateProgram = test_key(0xEE);
const Pubkey kMigratePool = test_key(0x10), kOldVault = test_key(0x11), kNewVault = test_key(0x12);
// kMigrateUser stands in for whoever signs: depositor, swapper, pool authority, creator,
// cooperating referrer and so on, depending on the test.
const Pubkey kUserOld = test_key(0x13), kUserNew = test_key(0x14), kMigrateUser = test_key(0x15);
const Pubkey kLink = test_key(0x16), kRecord = test_key(0x17),
             kMigrateNewAuthority = test_key(0x18);
const Pubkey kOldMint = test_key(0x19), kNewMint = test_key(0x1A);

// `text` as hex, zero-filled to `width` bytes.
std::string text_hex(std::string_view text, size_t width) {
  // A string_view can't grow, so the text is copied into a string before it is padded. A text
  // longer than `width` would be cut by the resize, so callers pass the full field width.
  std::string padded(text);
  padded.resize(width, '\0');
  return upper_hex(std::span(reinterpret_cast<const uint8_t*>(padded.data()), padded.size()));
}

// Tag bytes as they travel: the u64 little-endian.
constexpr std::string_view kCreateTagHex = "746165726367696D";
// The tags are spelled out instead of being derived from the header's constants, so a changed
// constant fails here. For the deposit, 0x6d69676465706f00 travels with its lowest byte first: 00,
// 6F, 70 and so on up to 6D.
constexpr std::string_view kDepositTagHex = "006F70656467696D";
constexpr std::string_view kSwapTagHex = "007061777367696D";
constexpr std::string_view kClaimTagHex = "00006D6C6367696D";
constexpr std::string_view kPauseTagHex = "657375617067696D";
constexpr std::string_view kCloseTagHex = "65736F6C6367696D";
constexpr std::string_view kAuthorityTagHex = "006874756167696D";

// The amount 1000 is 0x3E8, which as a little-endian u64 gives E8 03 and six zero bytes.
TEST(MigrationInstructions, Deposit) {
  Instruction ix;
  build_migration_deposit_ix(ix, kMigrateProgram, kMigratePool, kNewVault, kUserNew, kMigrateUser,
                             1000);
  EXPECT_TRUE(instruction_matches(ix, kMigrateProgram,
                                  {{kMigratePool, "w"},
                                   {kNewVault, "w"},
                                   {kUserNew, "w"},
                                   {kMigrateUser, "s"},
                                   {kTokenProgramId, "-"}},
                                  std::string(kDepositTagHex) + "E803000000000000"));
}

// 5,000,000 is 0x4C4B40 and 4,990,000 is 0x4C2430. The two differ, so exchanging the amount and
// the minimum would change the data.
TEST(MigrationInstructions, SwapWithoutAndWithReferrer) {
  const std::vector<testing::ExpectedAccount> trade = {
      {kMigratePool, "w"}, {kOldVault, "w"},    {kNewVault, "w"},      {kUserOld, "w"},
      {kUserNew, "w"},     {kMigrateUser, "s"}, {kTokenProgramId, "-"}};
  // amount 5,000,000, minimum 4,990,000
  const std::string data = std::string(kSwapTagHex) + "404B4C0000000000" + "30244C0000000000";

  // Leaves the referrer out, relying on the parameter's default of no link.
  Instruction plain;
  build_migration_swap_ix(plain, kMigrateProgram, kMigratePool, kOldVault, kNewVault, kUserOld,
                          kUserNew, kMigrateUser, 5'000'000, 4'990'000);
  EXPECT_TRUE(instruction_matches(plain, kMigrateProgram, trade, data));

  Instruction referred;
  build_migration_swap_ix(referred, kMigrateProgram, kMigratePool, kOldVault, kNewVault, kUserOld,
                          kUserNew, kMigrateUser, 5'000'000, 4'990'000, kLink);
  // The expected list is the plain one plus the link at its end, and the data string is shared: a
  // referrer must change nothing else.
  auto with_link = trade;
  with_link.push_back({kLink, "w"});
  EXPECT_TRUE(instruction_matches(referred, kMigrateProgram, with_link, data));
}

// The pool is expected read-only, unlike in the deposit and the swap, while the claim record is
// writable.
TEST(MigrationInstructions, Claim) {
  Instruction ix;
  build_migration_claim_ix(ix, kMigrateProgram, kMigratePool, kRecord, kNewVault, kUserNew,
                           kMigrateUser);
  EXPECT_TRUE(instruction_matches(ix, kMigrateProgram,
                                  {{kMigratePool, "-"},
                                   {kRecord, "w"},
                                   {kNewVault, "w"},
                                   {kUserNew, "w"},
                                   {kMigrateUser, "s"},
                                   {kTokenProgramId, "-"}},
                                  kClaimTagHex));
}

// The data is 9 bytes, the tag and one state byte, and both directions use the same two accounts.
TEST(MigrationInstructions, PauseAndUnpause) {
  Instruction ix;
  build_migration_pause_ix(ix, kMigrateProgram, kMigratePool, kMigrateUser, true);
  EXPECT_TRUE(instruction_matches(ix, kMigrateProgram, {{kMigratePool, "w"}, {kMigrateUser, "s"}},
                                  std::string(kPauseTagHex) + "01"));
  // Filling the same Instruction again must turn the last byte from 01 to 00.
  build_migration_pause_ix(ix, kMigrateProgram, kMigratePool, kMigrateUser, false);
  EXPECT_TRUE(instruction_matches(ix, kMigrateProgram, {{kMigratePool, "w"}, {kMigrateUser, "s"}},
                                  std::string(kPauseTagHex) + "00"));
}

// kNewVault comes before kOldVault and kUserNew before kUserOld, in the call as well as in the
// expected list. The swap test has them the other way round.
TEST(MigrationInstructions, Close) {
  Instruction ix;
  build_migration_close_ix(ix, kMigrateProgram, kMigratePool, kNewVault, kOldVault, kUserNew,
                           kUserOld, kMigrateUser);
  EXPECT_TRUE(instruction_matches(ix, kMigrateProgram,
                                  {{kMigratePool, "w"},
                                   {kNewVault, "w"},
                                   {kOldVault, "w"},
                                   {kUserNew, "w"},
                                   {kUserOld, "w"},
                                   {kMigrateUser, "s"},
                                   {kTokenProgramId, "-"},
                                   {kSystemProgramId, "-"}},
                                  kCloseTagHex));
}

// Walks through the three actions with one Instruction, and the signer changes with the step.
TEST(MigrationInstructions, AuthorityActions) {
  Instruction ix;
  build_migration_authority_ix(ix, kMigrateProgram, kMigratePool, kMigrateUser,
                               MigrationAuthorityAction::Initiate, kMigrateNewAuthority);
  EXPECT_TRUE(instruction_matches(
      ix, kMigrateProgram, {{kMigratePool, "w"}, {kMigrateUser, "s"}, {kMigrateNewAuthority, "-"}},
      std::string(kAuthorityTagHex) + "00"));
  // The new authority now signs for itself and is not passed again as `new_authority`. The
  // Instruction held three accounts after Initiate, so the shorter list of two also checks that
  // the old third entry no longer counts.
  build_migration_authority_ix(ix, kMigrateProgram, kMigratePool, kMigrateNewAuthority,
                               MigrationAuthorityAction::Complete);
  EXPECT_TRUE(instruction_matches(ix, kMigrateProgram,
                                  {{kMigratePool, "w"}, {kMigrateNewAuthority, "s"}},
                                  std::string(kAuthorityTagHex) + "01"));
  // Cancelling is signed by the same key that initiated, and again has two accounts.
  build_migration_authority_ix(ix, kMigrateProgram, kMigratePool, kMigrateUser,
                               MigrationAuthorityAction::Cancel);
  EXPECT_TRUE(instruction_matches(ix, kMigrateProgram, {{kMigratePool, "w"}, {kMigrateUser, "s"}},
                                  std::string(kAuthorityTagHex) + "02"));
}

// The expected order is the instruction's, not that of MigrationCreateAccounts: the System program
// stands between the creator and the vaults, and the token program closes the list.
const std::vector<testing::ExpectedAccount> kCreateAccounts = {
    {kMigratePool, "w"},     {kOldMint, "-"},  {kNewMint, "-"},  {kMigrateUser, "sw"},
    {kSystemProgramId, "-"}, {kOldVault, "w"}, {kNewVault, "w"}, {kTokenProgramId, "-"}};

// Aggregate initialization goes by member order. All six members are Pubkeys, so reordering the
// struct would still compile and would put the keys in the wrong roles.
MigrationCreateAccounts create_accounts() {
  return {kMigratePool, kOldMint, kNewMint, kMigrateUser, kOldVault, kNewVault};
}

// Tag, type 3, flags, decimals 6 and 9, bump 0xFE, 3 zero bytes, start 1,700,000,000, end
// 1,800,000,000, params 1..5, rent 4,454,400.
std::string create_head_hex(std::string_view flags_hex) {
  // This covers the first 80 of the 176 bytes; the remaining 96 are the texts, which each test
  // appends. The start time 1,700,000,000 is 0x6553F100 and so reads 00F15365, and the rent
  // 4,454,400 is 0x43F800 and reads 00F843. Just the flags vary, given as two hex digits that must
  // agree with the number passed to create_data.
  return std::string(kCreateTagHex) + "03" + std::string(flags_hex) + "0609FE" + "000000" +
         "00F1536500000000" + "00D2496B00000000" + "0100000000000000" + "0200000000000000" +
         "0300000000000000" + "0400000000000000" + "0500000000000000" + "00F8430000000000";
}

// The referral fields are filled whatever the flags say, so a test without the REF bit proves that
// they are left out. The name and description stay empty for the test to set.
MigrationCreateData create_data(uint8_t flags) {
  MigrationCreateData d;
  d.migration_type = 3;
  d.flags = flags;
  d.old_decimals = 6;
  d.new_decimals = 9;
  d.bump = 0xFE;
  d.start_time = 1'700'000'000;
  d.end_time = 1'800'000'000;
  d.params = {1, 2, 3, 4, 5};
  d.referral_fee_bps = 500;
  d.referral_levels = 2;
  d.referral_decay = {60, 30, 10};
  return d;
}

// 64 description bytes "ABCD...": 0..61 are letters and digits, 62 and 63 are "yz".
constexpr std::string_view kLongDescription =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx0123456789--yz";

// Bit 6 is clear in 0x01, so the fee, levels and decays from create_data must not appear, and all
// 64 description bytes arrive as given.
TEST(MigrationInstructions, CreateWithoutReferralKeepsTheWholeDescription) {
  auto d = create_data(0x01);  // VEST only: the referral settings are not written
  d.name = "Old to New";
  d.description = kLongDescription;
  Instruction ix;
  build_migration_create_ix(ix, kMigrateProgram, create_accounts(), d);
  EXPECT_EQ(ix.data_len, 176u);
  EXPECT_TRUE(instruction_matches(
      ix, kMigrateProgram, kCreateAccounts,
      create_head_hex("01") + text_hex("Old to New", 32) + text_hex(kLongDescription, 64)));
}

// 0x41 is 0x01 plus 0x40, the REF bit. The overlay replaces the six characters "6789--" at
// description bytes 56 to 61, while the "yz" after them must survive. The fee 500 is 0x1F4 and is
// sent as F401.
TEST(MigrationInstructions, CreateWithReferralOverlaysDescriptionBytes56To61) {
  auto d = create_data(0x41);  // VEST and REF
  d.name = "Old to New";
  d.description = kLongDescription;
  Instruction ix;
  build_migration_create_ix(ix, kMigrateProgram, create_accounts(), d);
  // Description bytes 0..55, then fee 500 (u16), levels 2, decays 60/30/10, then bytes 62..63.
  const std::string description =
      text_hex(kLongDescription.substr(0, 56), 56) + "F401" + "02" + "3C1E0A" + text_hex("yz", 2);
  EXPECT_TRUE(
      instruction_matches(ix, kMigrateProgram, kCreateAccounts,
                          create_head_hex("41") + text_hex("Old to New", 32) + description));
}

TEST(MigrationInstructions, CreateCutsLongTextsAndPadsShortOnes) {
  auto d = create_data(0x00);
  // The description field is a view and owns no text, so this string needs a name to stay alive
  // until the last build that reads it. The name below views a literal, which lasts for the whole
  // program.
  const std::string description(70, 'd');               // 64 kept
  d.name = "0123456789012345678901234567890123456789";  // 40 bytes: 32 kept
  d.description = description;
  Instruction ix;
  build_migration_create_ix(ix, kMigrateProgram, create_accounts(), d);
  // Nothing from the ninth digit of the name's fourth group onward may remain: the expected 32
  // bytes end in "01", followed directly by the description.
  EXPECT_TRUE(instruction_matches(ix, kMigrateProgram, kCreateAccounts,
                                  create_head_hex("00") +
                                      text_hex("01234567890123456789012345678901", 32) +
                                      text_hex(std::string(64, 'd'), 64)));

  // Empty texts give 96 zero bytes, or 192 hex digits. The Instruction still holds the long texts
  // from the build before, so this also checks that the padding is really written.
  d.name = "";
  d.description = "";
  build_migration_create_ix(ix, kMigrateProgram, create_accounts(), d);
  EXPECT_TRUE(instruction_matches(ix, kMigrateProgram, kCreateAccounts,
                                  create_head_hex("00") + std::string(192, '0')));
}

// The inputs are chosen to differ from one another, so that swapped fields of equal width show.
// The caps and the supply come first, then the packed small fields, then the end time, price, dust
// threshold and the fixed rent.
TEST(MigrationInstructions, MigConfigCreate) {
  const Pubkey config = test_key(0x20), dao = test_key(0x21), lp = test_key(0x22);
  MigConfigCreateData d;
  d.daily_migration_cap = 10'000'000'000;  // 0x2540BE400
  d.daily_sol_cap = 7;
  d.total_supply = 1'000'000'000'000;  // 0xE8D4A51000
  // These are the bytes 28, 0A and 32, in the order creator, DAO, LP.
  d.split = {40, 10, 50};
  d.mint_authority = true;
  d.vesting_rate_bps = 500;
  d.cooldown_hours = 24;
  // A negative time checks the signed encoding: -2 in two's complement is FE followed by seven FF
  // bytes.
  d.end_time = -2;
  d.tokens_per_sol = 100'000'000'000;  // 0x174876E800
  d.dust_threshold = 3;
  Instruction ix;
  build_migconfig_create_ix(ix, kMigrateProgram, config, kNewMint, kMigrateUser, dao, lp, d);
  EXPECT_TRUE(instruction_matches(ix, kMigrateProgram,
                                  {{config, "w"},
                                   {kNewMint, "-"},
                                   {kMigrateUser, "sw"},
                                   {dao, "-"},
                                   {lp, "-"},
                                   {kSystemProgramId, "-"}},
                                  std::string("000067666367696D") + "00E40B5402000000" +
                                      "0700000000000000" + "0010A5D4E8000000" + "280A32" + "01" +
                                      "F401" + "1800" + "FEFFFFFFFFFFFFFF" + "00E8764817000000" +
                                      "0300000000000000" + "00F8430000000000"));

  // Defaults: split 30/20/50, cooldown 1, no mint authority, everything else 0.
  build_migconfig_create_ix(ix, kMigrateProgram, config, kNewMint, kMigrateUser, kMigrateUser,
                            kMigrateUser, {});
  // The braces in the call pick up the struct's default member values. Each run of 48 zeros is
  // three u64 fields: the caps and supply before the split, then the end time, price and dust
  // threshold. The split 30/20/50 reads 1E1432 and the cooldown of 1 reads 0100. The user is also
  // passed as DAO and LP accumulator, and the builder must list it three times, each with the
  // marks of its position, without merging the entries.
  EXPECT_TRUE(instruction_matches(ix, kMigrateProgram,
                                  {{config, "w"},
                                   {kNewMint, "-"},
                                   {kMigrateUser, "sw"},
                                   {kMigrateUser, "-"},
                                   {kMigrateUser, "-"},
                                   {kSystemProgramId, "-"}},
                                  std::string("000067666367696D") + std::string(48, '0') +
                                      "1E1432" + "00" + "0000" + "0100" + std::string(48, '0') +
                                      "00F8430000000000"));
}

// Fields are assigned by name, so the test does not depend on the struct's member order. Ten
// accounts are writable, the cranker alone signs, and the two programs come last. The data is the
// bare tag.
TEST(MigrationInstructions, MigConfigSeedLp) {
  MigConfigSeedLpAccounts a;
  a.config = test_key(0x30);
  a.amm_pool = test_key(0x31);
  a.lp_accumulator = test_key(0x32);
  a.other_vault = test_key(0x33);
  a.new_vault = test_key(0x34);
  a.lp_mint = test_key(0x35);
  a.locked_lp = test_key(0x36);
  a.cranker = test_key(0x37);
  a.cranker_lp = test_key(0x38);
  a.new_mint = test_key(0x39);
  Instruction ix;
  build_migconfig_seed_lp_ix(ix, kMigrateProgram, a);
  EXPECT_TRUE(instruction_matches(ix, kMigrateProgram,
                                  {{a.config, "w"},
                                   {a.amm_pool, "w"},
                                   {a.lp_accumulator, "w"},
                                   {a.other_vault, "w"},
                                   {a.new_vault, "w"},
                                   {a.lp_mint, "w"},
                                   {a.locked_lp, "w"},
                                   {a.cranker, "sw"},
                                   {a.cranker_lp, "w"},
                                   {a.new_mint, "w"},
                                   {kTokenProgramId, "-"},
                                   {kSystemProgramId, "-"}},
                                  "006465657367696D"));
}

// This tag is stored the other way round from the "mig" ones, so its bytes read forwards and
// text_hex can produce them. The lamports 1,461,600 are 0x164D60, sent as 604D16 and zeros.
TEST(MigrationInstructions, RefLinkInitWithoutAndWithParent) {
  const Pubkey parent = test_key(0x40);
  // "initref" and a zero byte, then 1461600 lamports.
  const std::string data = text_hex("initref", 8) + "604D160000000000";
  Instruction ix;
  build_reflink_init_ix(ix, kMigrateProgram, kLink, kMigratePool, kMigrateUser);
  EXPECT_TRUE(instruction_matches(
      ix, kMigrateProgram,
      {{kLink, "w"}, {kMigratePool, "-"}, {kMigrateUser, "sw"}, {kSystemProgramId, "-"}}, data));
  // The same Instruction grows from four accounts to five. The parent goes last and read-only, and
  // the data stays as it was.
  build_reflink_init_ix(ix, kMigrateProgram, kLink, kMigratePool, kMigrateUser, parent);
  EXPECT_TRUE(instruction_matches(ix, kMigrateProgram,
                                  {{kLink, "w"},
                                   {kMigratePool, "-"},
                                   {kMigrateUser, "sw"},
                                   {kSystemProgramId, "-"},
                                   {parent, "-"}},
                                  data));
}

// "clmref" has six letters, so two zero bytes fill the 8-byte tag. The link is writable here and
// the signer is not, while link creation marks its referrer as a writable signer.
TEST(MigrationInstructions, RefLinkClaim) {
  Instruction ix;
  build_reflink_claim_ix(ix, kMigrateProgram, kMigratePool, kLink, kNewVault, kUserNew,
                         kMigrateUser);
  EXPECT_TRUE(instruction_matches(ix, kMigrateProgram,
                                  {{kMigratePool, "-"},
                                   {kLink, "w"},
                                   {kNewVault, "w"},
                                   {kUserNew, "w"},
                                   {kMigrateUser, "s"},
                                   {kTokenProgramId, "-"}},
                                  text_hex("clmref", 8)));
}

}  // namespace
}  // namespace vmr
