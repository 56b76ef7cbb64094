// The virtual-pool instructions against their layout tables: tag, data fields, and every account
// in order with its signer and writable flags.
#include "protocol/vpool/instructions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/transaction.hpp"
#include "core/well_known.hpp"
#include "pool/instructions_test_fixture.hpp"

namespace vmr::testing {
namespace {

constexpr Pubkey kGlobal = test_key(0x31);
constexpr Pubkey kMint = test_key(0x32);
constexpr Pubkey kTreasury = test_key(0x33);
constexpr Pubkey kClaim = test_key(0x34);
constexpr Pubkey kRealMint = test_key(0x35);
constexpr Pubkey kUserToken = test_key(0x36);

// `text` as hex, cut or zero-padded to `width` bytes.
std::string padded_hex(std::string_view text, size_t width) {
  // substr cuts long text and resize fills short text with zero bytes. At width 8, "LONGSYMBOL"
  // becomes "LONGSYMB", and "TEST" becomes 5445535400000000.
  std::string bytes(text.substr(0, width));
  bytes.resize(width, '\0');
  return upper_hex(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The create data after name and symbol: the all-zero URI, then the numbers.
std::string create_tail(std::string_view numbers_hex) {
  // 256 zero digits are 128 bytes. With the 48 bytes of tag, name and symbol before it, the URI
  // starts at 48 and the numbers at 176.
  return std::string(256, '0') + std::string(numbers_hex);
}

// The list for builders that touch only the global account: create, expand, both trades, flush,
// and graduate with an outcome.
const std::vector<ExpectedAccount> kGlobalUserSystem = {
    {kGlobal, "w"}, {kUser, "sw"}, {kSystemProgramId, "-"}};

TEST(VpoolInstructions, TagsAreTheirWordsReadFromTheTopByte) {
  struct Case {
    const char* word;
    uint64_t tag;
  };
  // Words may be shorter than eight letters. The table ties each constant to readable text, while
  // the layout test below checks the bytes that are sent.
  const Case cases[] = {
      {"vpcreate", kVpoolCreateTag},
      {"vpexpnd", kVpoolExpandTag},
      {"vpbuy", kVpoolBuyTag},
      {"vpsell", kVpoolSellTag},
      {"vpgrad", kVpoolGraduateTag},
      {"vpclaim", kVpoolClaimTag},
      {"vpflush", kVpoolFlushTag},
      {"claimcrt", kVpoolClaimCreatorTag},
      {"vpdelegt", kVpoolDelegateCreatorTag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    uint64_t from_word = 0;
    const std::string word(c.word);
    // Always eight rounds, so the first letter lands in the top byte even for a short word.
    // "vpbuy" gives 0x7670627579000000; stored little-endian that is 00 00 00 79 75 62 70 76,
    // which is why the tags in the layouts read backwards with their zeros in front.
    for (size_t i = 0; i < 8; ++i) {
      from_word = (from_word << 8) | (i < word.size() ? static_cast<uint8_t>(word[i]) : 0);
    }
    EXPECT_EQ(from_word, c.tag);
  }
}

TEST(VpoolInstructions, MatchTheirLayouts) {
  // The numbers are base price 1000, slope 100, total supply 10^18 (0x0DE0B6B3A7640000), creator
  // share 5 and pool kind 0. The data is 202 bytes: 176 up to the end of the URI, three u64 values
  // and two single bytes.
  const std::string create_default = "6574616572637076" + padded_hex("Test Token", 32) +
                                     padded_hex("TEST", 8) +
                                     create_tail(
                                         "E803000000000000"
                                         "6400000000000000"
                                         "000064A7B3B6E00D"
                                         "05"
                                         "00");
  // The name's first 32 bytes, "A name that runs past thirty-two", fill the field exactly, so no
  // zero byte ends it. A reader must stop at the field's width.
  const std::string create_long = "6574616572637076" +
                                  padded_hex("A name that runs past thirty-two bytes", 32) +
                                  padded_hex("LONGSYMB", 8) +
                                  create_tail(
                                      "0000000000000000"
                                      "0000000000000000"
                                      "0000000000000000"
                                      "09"
                                      "00");
  // 500,000,000 is 0x1DCD6500 and reads 0065CD1D; the slope is 1000 and the supply 1,000,000,000.
  // The last byte, 01, is the pool kind that marks a prediction market.
  const std::string create_market = "6574616572637076" + padded_hex("Will it rain?", 32) +
                                    padded_hex("PRED", 8) +
                                    create_tail(
                                        "0065CD1D00000000"
                                        "E803000000000000"
                                        "00CA9A3B00000000"
                                        "00"
                                        "01");
  // The slot is a u32 in each case that carries one, as flush shows with 256 becoming 00010000.
  // Graduate with an outcome has the plain graduate's tag but only three accounts: a zero byte
  // stands where the bump would be and the outcome follows, so its data is 14 bytes against 13.
  const IxCase cases[] = {
      {"create: the defaults of a launch",
       [](Instruction& ix) {
         // Only name and symbol are set, so this case also pins the default numbers of the create
         // parameters. Changing a default breaks it.
         build_vpool_create_ix(ix, kProgram, kGlobal, kUser,
                               {.name = "Test Token", .symbol = "TEST"});
       },
       kGlobalUserSystem, create_default.c_str()},
      {"create: long name and symbol cut, zero numbers and a creator share above 5 sent as given",
       [](Instruction& ix) {
         // An explicit zero is sent as zero and not replaced by a default, and a share of 9 is not
         // lowered. The builder cuts text but does not check numbers.
         build_vpool_create_ix(ix, kProgram, kGlobal, kUser,
                               {.name = "A name that runs past thirty-two bytes",
                                .symbol = "LONGSYMBOL",
                                .base_price = 0,
                                .slope = 0,
                                .total_supply = 0,
                                .creator_pct = 9});
       },
       kGlobalUserSystem, create_long.c_str()},
      {"create: a prediction market",
       [](Instruction& ix) {
         build_vpool_create_ix(ix, kProgram, kGlobal, kUser,
                               {.name = "Will it rain?",
                                .symbol = "PRED",
                                .base_price = 500'000'000,
                                .slope = 1000,
                                .total_supply = 1'000'000'000,
                                .creator_pct = 0,
                                .pool_kind = kVpoolKindPredictionMarket});
       },
       kGlobalUserSystem, create_market.c_str()},
      {"expand: the tag alone",
       [](Instruction& ix) { build_vpool_expand_ix(ix, kProgram, kGlobal, kUser); },
       kGlobalUserSystem, "00646E7078657076"},
      {"buy, short form: slot then lamports",
       [](Instruction& ix) {
         // Without a guard the data ends after 20 bytes: tag, slot and amount. 100,000,000 is
         // 0x05F5E100, hence 00E1F505.
         build_vpool_trade_ix(ix, kProgram, VpoolSide::Buy, kGlobal, kUser, 3, 100'000'000,
                              std::nullopt);
       },
       kGlobalUserSystem,
       "0000007975627076"
       "03000000"
       "00E1F50500000000"},
      {"sell, guarded form: pool id and minimum output appended",
       [](Instruction& ix) {
         // The guard adds 12 bytes, the pool id at 20 and the minimum output at 24, for 32 in all.
         // The slot and amount are at their type's maximum and must pass through unchanged.
         build_vpool_trade_ix(ix, kProgram, VpoolSide::Sell, kGlobal, kUser, 0xFFFFFFFF, UINT64_MAX,
                              VpoolTradeGuard{7, 5});
       },
       kGlobalUserSystem,
       "00006C6C65737076"
       "FFFFFFFF"
       "FFFFFFFFFFFFFFFF"
       "07000000"
       "0500000000000000"},
      {"buy, guarded form",
       [](Instruction& ix) {
         // Every byte of the guard is different, so a wrong byte order or width shows: 0x01020304
         // must read 04030201.
         build_vpool_trade_ix(ix, kProgram, VpoolSide::Buy, kGlobal, kUser, 1, 2,
                              VpoolTradeGuard{0x01020304, 0x0A0B0C0D0E0F1011});
       },
       kGlobalUserSystem,
       "0000007975627076"
       "01000000"
       "0200000000000000"
       "04030201"
       "11100F0E0D0C0B0A"},
      {"graduate: the mint twice, four System entries, the treasury last",
       [](Instruction& ix) {
         // Five inputs give ten accounts. The mint comes first as writable and then as read-only,
         // and both entries must stay, because an instruction's accounts are found by position.
         // The bump 253 is the final data byte, FD.
         build_vpool_graduate_ix(ix, kProgram, {kGlobal, kUser, kMint, 253, kTreasury}, 2);
       },
       {{kGlobal, "w"},
        {kUser, "sw"},
        {kMint, "w"},
        {kMint, "-"},
        {kTokenProgramId, "-"},
        {kSystemProgramId, "-"},
        {kSystemProgramId, "-"},
        {kSystemProgramId, "-"},
        {kSystemProgramId, "-"},
        {kTreasury, "w"}},
       "0000646172677076"
       "02000000"
       "FD"},
      {"graduate with an outcome: a market slot settled YES",
       [](Instruction& ix) { build_vpool_graduate_outcome_ix(ix, kProgram, kGlobal, kUser, 4, 1); },
       kGlobalUserSystem,
       "0000646172677076"
       "04000000"
       "00"
       "01"},
      {"claim vested",
       [](Instruction& ix) {
         // Seven addresses become nine accounts: the token and System programs stand seventh and
         // eighth, between the mint and the treasury.
         build_vpool_claim_ix(ix, kProgram,
                              {kGlobal, kClaim, kRealMint, kUserToken, kUser, kMint, kTreasury}, 9);
       },
       {{kGlobal, "w"},
        {kClaim, "w"},
        {kRealMint, "w"},
        {kUserToken, "w"},
        {kUser, "sw"},
        {kMint, "-"},
        {kTokenProgramId, "-"},
        {kSystemProgramId, "-"},
        {kTreasury, "w"}},
       "006D69616C637076"
       "09000000"},
      {"flush", [](Instruction& ix) { build_vpool_flush_ix(ix, kProgram, kGlobal, kUser, 256); },
       kGlobalUserSystem,
       "006873756C667076"
       "00010000"},
      {"claim creator",
       [](Instruction& ix) {
         // The one tag here without the vp prefix. The claim account is writable, and only the
         // user signs.
         build_vpool_claim_creator_ix(ix, kProgram, kGlobal, kClaim, kUser, 5);
       },
       {{kGlobal, "w"}, {kClaim, "w"}, {kUser, "sw"}, {kSystemProgramId, "-"}},
       "7472636D69616C63"
       "05000000"},
      {"delegate creator",
       [](Instruction& ix) {
         // The new authority travels as a read-only account and not in the data, which is just tag
         // and slot. It does not have to sign.
         build_vpool_delegate_creator_ix(ix, kProgram, kGlobal, kUser, kNewAuthority, 6);
       },
       {{kGlobal, "w"}, {kUser, "sw"}, {kNewAuthority, "-"}},
       "7467656C65647076"
       "06000000"},
  };
  run_ix_cases(cases);
}

TEST(VpoolInstructions, CreateDataIsTheCreateInstructionsData) {
  // Slope, supply and creator share are left at their defaults, so both paths must also agree on
  // those.
  const VpoolCreateParams p{.name = "Q", .symbol = "OPTN", .base_price = 42, .pool_kind = 2};
  Instruction ix;
  build_vpool_create_ix(ix, kProgram, kGlobal, kUser, p);
  const auto data = vpool_create_data(p);
  // The lengths must be equal before the next line runs: std::equal with three iterators reads as
  // many bytes from the second range as the first one has.
  ASSERT_EQ(ix.bytes().size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), ix.bytes().begin()));
}

// In a message the graduate's repeated keys are one key each, writable where any entry is.
TEST(VpoolInstructions, GraduateCompilesRepeatedKeysOnceWithMergedFlags) {
  Instruction ix;
  // Ten account entries and the program come down to seven distinct keys.
  build_vpool_graduate_ix(ix, kProgram, {kGlobal, kUser, kMint, 200, kTreasury}, 1);
  auto tx = compile_and_sign(std::span(&ix, 1), kUser, {}, Blockhash{});
  ASSERT_TRUE(tx.has_value()) << error_name(tx.error());
  // The fee payer is first although it is the instruction's second account, then come the writable
  // keys, then the read-only ones. The mint is among the writable because one of its two entries
  // is.
  const std::vector<Pubkey> keys = {kUser,    kGlobal,         kMint,           kTreasury,
                                    kProgram, kTokenProgramId, kSystemProgramId};
  EXPECT_EQ(tx->account_keys, keys);
  // One signature, no read-only signers, and three read-only keys without a signature: the
  // program, the token program and the System program.
  EXPECT_EQ(tx->header, (MessageHeader{1, 0, 3}));
  ASSERT_EQ(tx->instructions.size(), 1u);
  EXPECT_EQ(tx->instructions[0].program_index, 4);
  // The indexes keep the instruction's own order and its repeats. The mint is 2 twice and the
  // System program is 6 four times, so the program still sees ten accounts.
  EXPECT_EQ(tx->instructions[0].account_indexes,
            (std::vector<uint8_t>{1, 0, 2, 2, 5, 6, 6, 6, 6, 3}));
}

}  // namespace
}  // namespace vmr::testing
