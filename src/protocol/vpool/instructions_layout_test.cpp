// The administrative, ve-staking and farming instructions against their layout tables: tag, data
// fields, and every account in order with its signer and writable flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/well_known.hpp"
#include "pool/instructions_test_fixture.hpp"
#include "protocol/vpool/config_instructions.hpp"
#include "protocol/vpool/farming_instructions.hpp"

namespace vmr::testing {
namespace {

// The fills differ from key to key, so an account list with two entries swapped cannot match. The
// config update case shows the pattern: test_key(0x41) appears in the data as thirty-two bytes of
// 41.
constexpr Pubkey kLayoutGlobal = test_key(0x31);
constexpr Pubkey kConfig = test_key(0x32);
constexpr Pubkey kLayoutPosition = test_key(0x33);
constexpr Pubkey kLayoutRealMint = test_key(0x34);
constexpr Pubkey kLayoutUserToken = test_key(0x35);
constexpr Pubkey kState = test_key(0x36);
constexpr Pubkey kVeVault = test_key(0x37);
constexpr Pubkey kVpMint = test_key(0x38);
constexpr Pubkey kAmmPool = test_key(0x39);
constexpr Pubkey kLayoutTreasury = test_key(0x3A);
constexpr Pubkey kFarmVault = test_key(0x3B);
constexpr Pubkey kPoolTokenVault = test_key(0x3C);
constexpr Pubkey kPoolWsolVault = test_key(0x3D);
constexpr Pubkey kLp = test_key(0x3E);
constexpr Pubkey kUserLpAccount = test_key(0x3F);
constexpr Pubkey kIdlBags = test_key(0x41);
constexpr Pubkey kIdlPump = test_key(0x42);
constexpr Pubkey kIdlPool = test_key(0x43);
constexpr Pubkey kIdlLp = test_key(0x44);
constexpr Pubkey kUserIdlLp = test_key(0x45);
constexpr Pubkey kUserIdlBags = test_key(0x46);
constexpr Pubkey kDepositVault = test_key(0x47);

// Shared by both ve-stake cases. It holds seven addresses in the builder's field order; the token
// program is not among them, because the builder supplies it.
constexpr VeStakeAccounts kVeStake{
    kLayoutPosition, kLayoutGlobal, kLayoutRealMint, kLayoutUserToken, kPayer, kState, kVeVault};

// A key's 32 bytes as the data hex shows them.
std::string key_hex(uint8_t fill) {
  // One byte gives two hex digits, so the 32 rounds below give 64: fill 0x0D becomes "0D" repeated
  // 32 times.
  std::string one = upper_hex(std::span(&fill, 1));
  std::string out;
  for (int i = 0; i < 32; ++i) out += one;
  return out;
}

// Gives the bytes 1 to 32. As no two are equal, a reversed, shifted or shortened copy shows up in
// the data, which a key made of one repeated byte would hide.
Bytes32 counting_bytes() {
  Bytes32 b;
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i + 1);
  return b;
}
// The same 32 bytes as counting_bytes, in hex; the last, 32, is 20. Change the two together.
const std::string kCountingHex = "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20";

TEST(VpoolConfigInstructions, MatchTheirLayouts) {
  // Eight accounts from the seven in kVeStake: the token program goes in between the farm state
  // and the vault. In the flags, s is a signer, w is writable and a dash is neither.
  const std::vector<ExpectedAccount> vestake_accounts = {
      {kLayoutPosition, "w"}, {kLayoutGlobal, "-"}, {kLayoutRealMint, "-"}, {kLayoutUserToken, "w"},
      {kPayer, "sw"},         {kState, "w"},        {kTokenProgramId, "-"}, {kVeVault, "w"}};
  // 2,100,000 is 0x200B20, which as a little-endian u64 is 20 0B 20 and five zero bytes. The four
  // keys after it are all the payer's, thirty-two bytes of 0D each. The string is a named local
  // because the case takes its c_str() pointer, which must stay valid until run_ix_cases returns.
  const std::string pcfg_init_hex =
      "6766637074696E69"
      "200B200000000000" +
      key_hex(0x0D) + key_hex(0x0D) + key_hex(0x0D) + key_hex(0x0D);
  // An eight-byte tag and four 32-byte keys make 136 bytes. Each key has its own fill, so the hex
  // also fixes their order.
  const std::string pcfg_update_hex =
      "0067666370647075" + key_hex(0x41) + key_hex(0x42) + key_hex(0x43) + key_hex(0x44);
  // Each case gives a title, a call that fills the instruction, the accounts in order and the
  // whole data as hex. Integers are little-endian: the ve-stake amount 1,000,000,000 is 0x3B9ACA00
  // and reads 00CA9A3B, and the duration 604,800 is 0x93A80 and reads 803A09, each padded to eight
  // bytes. The slot takes four bytes.
  const IxCase cases[] = {
      {"init global: bump at 8, the slot rent 72,161,280 at 9",
       [](Instruction& ix) {
         // The rent follows the one-byte bump with no padding, so it starts at the odd offset 9
         // and the data is 17 bytes long. The System program is an argument here, whereas the
         // protocol config builder adds it by itself.
         build_init_vpool_global_ix(ix, kProgram, kLayoutGlobal, kPayer, kSystem, 0xFD);
       },
       {{kLayoutGlobal, "w"}, {kPayer, "sw"}, {kSystem, "-"}},
       "626F6C6774696E69"
       "FD"
       "00184D0400000000"},
      {"init protocol config: 2,100,000, then the payer in all four key fields",
       [](Instruction& ix) { build_init_protocol_config_ix(ix, kProgram, kConfig, kPayer); },
       {{kConfig, "w"}, {kPayer, "sw"}, {kSystemProgramId, "-"}},
       pcfg_init_hex.c_str()},
      {"update protocol config: bags, pump, pool, lp",
       [](Instruction& ix) {
         // The payer signs, and no System program is listed, unlike the init case above.
         build_update_protocol_config_ix(ix, kProgram, kConfig, kPayer,
                                         {kIdlBags, kIdlPump, kIdlPool, kIdlLp});
       },
       {{kConfig, "w"}, {kPayer, "sw"}},
       pcfg_update_hex.c_str()},
      {"withdraw fee: a six-byte tag, then u64 max",
       [](Instruction& ix) {
         // The largest u64 must reach the data unchanged, as eight FF bytes.
         build_vpool_withdraw_fee_ix(ix, kProgram, kLayoutGlobal, kPayer, UINT64_MAX);
       },
       {{kLayoutGlobal, "w"}, {kPayer, "sw"}},
       "6565667770760000"
       "FFFFFFFFFFFFFFFF"},
      {"ve-stake: amount, duration, slot",
       [](Instruction& ix) { build_vestake_ix(ix, kProgram, kVeStake, 1'000'000'000, 604'800, 7); },
       vestake_accounts,
       "00656B6174736576"
       "00CA9A3B00000000"
       "803A090000000000"
       "07000000"},
      {"ve-stake: a negative duration is written as its two's complement",
       [](Instruction& ix) { build_vestake_ix(ix, kProgram, kVeStake, 1, -1, 0xFFFFFFFF); },
       vestake_accounts,
       "00656B6174736576"
       "0100000000000000"
       "FFFFFFFFFFFFFFFF"
       "FFFFFFFF"},
      {"ve-unstake: the mint address before the farm state",
       [](Instruction& ix) {
         // Eight addresses become nine accounts, with the token program again just before the
         // vault. The mint address is read-only and the farm state writable, so swapping the two
         // breaks the flags as well as the keys.
         build_veunstake_ix(ix, kProgram,
                            {kLayoutPosition, kLayoutGlobal, kLayoutRealMint, kLayoutUserToken,
                             kPayer, kVpMint, kState, kVeVault},
                            7);
       },
       {{kLayoutPosition, "w"},
        {kLayoutGlobal, "-"},
        {kLayoutRealMint, "-"},
        {kLayoutUserToken, "w"},
        {kPayer, "sw"},
        {kVpMint, "-"},
        {kState, "w"},
        {kTokenProgramId, "-"},
        {kVeVault, "w"}},
       "006B74736E756576"
       "07000000"},
  };
  run_ix_cases(cases);
}

TEST(VpoolFarmingInstructions, MatchTheirLayouts) {
  // Eight tag bytes and the 32-byte commitment, 40 in all. The builder is given the commitment and
  // copies it as it stands; it does no hashing.
  const std::string commit_hex = "000074636D667076" + kCountingHex;
  const IxCase cases[] = {
      {"farm init: fourteen accounts, slot at 8",
       [](Instruction& ix) {
         // The caller gives twelve addresses. The builder adds the System program as the fifth
         // account and the token program as the ninth, which makes fourteen.
         build_vpool_farm_init_ix(
             ix, kProgram,
             {kLayoutGlobal, kState, kPayer, kAmmPool, kLayoutTreasury, kFarmVault, kLayoutRealMint,
              kVeVault, kPoolTokenVault, kPoolWsolVault, kLp, kUserLpAccount},
             3);
       },
       {{kLayoutGlobal, "w"},
        {kState, "w"},
        {kPayer, "sw"},
        {kAmmPool, "w"},
        {kSystemProgramId, "-"},
        {kLayoutTreasury, "w"},
        {kFarmVault, "w"},
        {kLayoutRealMint, "-"},
        {kTokenProgramId, "-"},
        {kVeVault, "w"},
        {kPoolTokenVault, "w"},
        {kPoolWsolVault, "w"},
        {kLp, "w"},
        {kUserLpAccount, "w"}},
       "000074696E667076"
       "03000000"},
      {"farm commit: the commitment at 8; the user signs without being writable",
       [](Instruction& ix) {
         // Eight addresses, then the token program as the ninth and last account. Only the state
         // and the last two addresses given are writable.
         build_vpool_farm_commit_ix(ix, kProgram,
                                    {kState, kPayer, kLayoutUserToken, kConfig, kIdlPool,
                                     kUserIdlLp, kUserIdlBags, kDepositVault},
                                    counting_bytes());
       },
       {{kState, "w"},
        {kPayer, "s"},
        {kLayoutUserToken, "-"},
        {kConfig, "-"},
        {kIdlPool, "-"},
        {kUserIdlLp, "-"},
        {kUserIdlBags, "w"},
        {kDepositVault, "w"},
        {kTokenProgramId, "-"}},
       commit_hex.c_str()},
  };
  run_ix_cases(cases);
}

TEST(VpoolFarmingInstructions, RevealPassesItsExtrasWritableInOrder) {
  // Four addresses come from the caller; the builder adds the slot-hashes sysvar as the fourth
  // account and the token program as the sixth. Extras therefore start at the seventh place.
  const VpoolFarmRevealAccounts fixed{kState, kPayer, kLayoutRealMint, kVpMint};
  const std::vector<ExpectedAccount> head = {{kState, "w"},          {kPayer, "s"},
                                             {kLayoutRealMint, "w"}, {kSlotHashesSysvarId, "-"},
                                             {kVpMint, "-"},         {kTokenProgramId, "-"}};
  {
    SCOPED_TRACE("slot-hash path: the farm vault alone, 32 zero bytes");
    Instruction ix = used_record();
    const Pubkey extras[] = {kFarmVault};
    // ASSERT ends the test on a refusal, so the comparison below never looks at a record that was
    // not built.
    ASSERT_TRUE(build_vpool_farm_reveal_ix(ix, kProgram, fixed, extras, Bytes32{}).has_value());
    auto accounts = head;
    accounts.push_back({kFarmVault, "w"});
    EXPECT_TRUE(
        instruction_matches(ix, kProgram, accounts, "0000766572667076" + std::string(64, '0')));
  }
  {
    SCOPED_TRACE("the most extras allowed, with the secret");
    Instruction ix = used_record();
    std::vector<Pubkey> extras;
    auto accounts = head;
    // The extras and their expected entries grow in the same loop. Fills start at 0x50, above
    // those of the named keys in this file, so every extra is distinct and a change of order is
    // seen.
    for (uint8_t i = 0; i < kFarmRevealMaxExtras; ++i) {
      extras.push_back(test_key(0x50 + i));
      accounts.push_back({extras.back(), "w"});
    }
    ASSERT_TRUE(
        build_vpool_farm_reveal_ix(ix, kProgram, fixed, extras, counting_bytes()).has_value());
    EXPECT_TRUE(instruction_matches(ix, kProgram, accounts, "0000766572667076" + kCountingHex));
  }
  {
    SCOPED_TRACE("one extra too many is refused");
    Instruction ix = used_record();
    // One key repeated, and the same key that the first block passes alone, so the count is what
    // gets refused.
    const std::vector<Pubkey> extras(kFarmRevealMaxExtras + 1, kFarmVault);
    auto r = build_vpool_farm_reveal_ix(ix, kProgram, fixed, extras, Bytes32{});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), Error::InvalidArgument);
    // A refused call must leave no accounts in the record, even though it was handed one from
    // used_record().
    EXPECT_EQ(ix.account_count, 0u);
  }
}

}  // namespace
}  // namespace vmr::testing
