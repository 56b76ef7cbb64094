// The market instructions against their byte layouts: tag, data fields, and every account with
// its signer and writable flags.
#include "protocol/market/instructions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/well_known.hpp"
#include "support/instruction_expect.hpp"

namespace vmr::testing {
namespace {

// Four different arguments keep the program, global, signer and oracle keys apart, so an account
// put in the wrong position fails the comparison.
const Pubkey kMarketProgram = test_key(0x90);
const Pubkey kMarketGlobal = test_key(0x11);
const Pubkey kMarketSigner = test_key(0x12);
const Pubkey kMarketOracle = test_key(0x13);

// Upper-case hex of a text's first `size` bytes, zero-filled.
std::string text_field(std::string_view text, size_t size) {
  // The vector starts zeroed and the loop stops at the shorter of the two lengths, so long text is
  // cut and short text padded: text_field("PRED", 8) gives 5052454400000000.
  std::vector<uint8_t> bytes(size, 0);
  for (size_t i = 0; i < size && i < text.size(); ++i) bytes[i] = static_cast<uint8_t>(text[i]);
  return upper_hex(bytes);
}

// Upper-case little-endian hex of an integer of `size` bytes.
std::string le(uint64_t value, size_t size) {
  std::vector<uint8_t> bytes(size);
  // Byte i takes the eight bits from 8 * i up, so le(1000, 8), 1000 being 0x3E8, starts E803.
  // `size` must not pass 8, since a shift by 64 bits or more is undefined.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return upper_hex(bytes);
}

const std::string kMarketCreateTagHex = "6574616572637076";  // 0x7670637265617465 little-endian
// 256 hex digits are the 128 zero bytes of the URI field. With it the create layout adds up to 202
// bytes: tag 8, name 32, symbol 8, URI 128, three integers of 8, then one byte each for the
// allocation and the kind.
const std::string kZeroUri(256, '0');

// `build` is stored rather than run, so the loop can hand each case an Instruction of its own.
struct MarketCase {
  std::string name;
  std::function<void(Instruction&)> build;
  std::vector<ExpectedAccount> accounts;
  std::string data_hex;
};

TEST(MarketInstructions, MatchTheirLayouts) {
  const std::string question = "Will the streak last through the whole of next week?";
  // The first case captures `question` by reference, which holds because the loop runs before the
  // test body ends. Its 32-byte cut falls right after "through the".
  const MarketCase cases[] = {
      {"create: the question cut to 32 bytes, PRED, price, slope 1000, shares, 0%, kind 1",
       [&](Instruction& ix) {
         build_vpool_create_ix(ix, kMarketProgram, kMarketGlobal, kMarketSigner,
                               prediction_market_params(question, 500'000'000, 1'000'000'000));
       },
       {{kMarketGlobal, "w"}, {kMarketSigner, "sw"}, {kSystemProgramId, "-"}},
       kMarketCreateTagHex +
           upper_hex(std::vector<uint8_t>(question.begin(), question.begin() + 32)) +
           "5052454400000000" + kZeroUri + "0065CD1D00000000" + "E803000000000000" +
           "00CA9A3B00000000" + "00" + "01"},
      {"create: a short question is zero-filled",
       [](Instruction& ix) {
         // The price has eight different bytes, so a wrong byte order or a narrowed field shows in
         // the expected 0807060504030201.
         build_vpool_create_ix(ix, kMarketProgram, kMarketGlobal, kMarketSigner,
                               prediction_market_params("Rain?", 0x0102030405060708, 7));
       },
       {{kMarketGlobal, "w"}, {kMarketSigner, "sw"}, {kSystemProgramId, "-"}},
       kMarketCreateTagHex + text_field("Rain?", 32) + text_field("PRED", 8) + kZeroUri +
           "0807060504030201" + le(1000, 8) + le(7, 8) + "0001"},
      {"resolve: the graduate tag, slot, a zero byte, the outcome",
       [](Instruction& ix) {
         build_vpool_graduate_outcome_ix(ix, kMarketProgram, kMarketGlobal, kMarketSigner, 3, 1);
       },
       {{kMarketGlobal, "w"}, {kMarketSigner, "sw"}, {kSystemProgramId, "-"}},
       "0000646172677076" + std::string("03000000") + "00" + "01"},
      {"resolve: NO wins, a large slot",
       [](Instruction& ix) {
         // This slot needs all 32 bits, so a narrower field or a swapped byte would not yield
         // D4C3B2A1.
         build_vpool_graduate_outcome_ix(ix, kMarketProgram, kMarketGlobal, kMarketSigner,
                                         0xA1B2C3D4, 0);
       },
       {{kMarketGlobal, "w"}, {kMarketSigner, "sw"}, {kSystemProgramId, "-"}},
       "0000646172677076" + std::string("D4C3B2A1") + "00" + "00"},
      {"resolve-option: its tag and the slot; the oracle account read-only",
       [](Instruction& ix) {
         // 258 is 0x102 and gives 02010000, two non-zero bytes that reveal the order. The third
         // account is the oracle here, where the other cases have System.
         build_market_resolve_option_ix(ix, kMarketProgram, kMarketGlobal, kMarketSigner,
                                        kMarketOracle, 258);
       },
       {{kMarketGlobal, "w"}, {kMarketSigner, "sw"}, {kMarketOracle, "-"}},
       "626F7265736F6C76" + std::string("02010000")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Instruction ix;
    c.build(ix);
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the trace above
    // names the one that failed.
    EXPECT_TRUE(instruction_matches(ix, kMarketProgram, c.accounts, c.data_hex));
  }
}

TEST(MarketInstructions, OptionDataCarriesTheTermsAndTheExpiryAfterTheCreateLayout) {
  const OptionTerms terms{.condition = OptionCondition::Gte,
                          .oracle_offset = 300,
                          .oracle_length = 4,
                          .oracle_program = 7};
  // The offset 300 is 0x012C and is stored high byte first, as 01 2C, while every integer around
  // it is little-endian. The bytes are compared here without an Instruction, because 215 of them
  // do not fit one.
  const auto data = market_option_data("SOL > $200?", 20'000'000'000, 5, terms, 1'711'929'600);
  ASSERT_EQ(data.size(), kBinaryOptionDataSize);
  EXPECT_EQ(upper_hex(data), kMarketCreateTagHex + text_field("SOL > $200?", 32) +
                                 text_field("OPTN", 8) + kZeroUri + le(20'000'000'000, 8) +
                                 le(1000, 8) + le(5, 8) + "00" + "02" +
                                 // condition, offset high and low byte, length, program index
                                 "03" + "012C" + "04" + "07" + le(1'711'929'600, 8));
}

// The option's data does not fit an instruction: the builder refuses it whole rather than
// sending an expiry cut to its lowest byte.
TEST(MarketInstructions, OptionInstructionRefusesDataPastTheCapacity) {
  // Only the length matters here, so the terms stay at their defaults. With a capacity of 208
  // bytes the last index is 207, where the eight-byte expiry begins.
  const auto data = market_option_data("q", 1, 1, OptionTerms{}, 1'711'929'600);
  Instruction ix;
  auto built = build_market_option_ix(ix, kMarketProgram, kMarketGlobal, kMarketSigner, data);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), Error::InstructionDataTooLong);
  EXPECT_EQ(ix.data_len, 0u);

  // Data that fits is built with the create accounts.
  const std::vector<uint8_t> fits(kMaxInstructionData, 0xAB);
  // Exactly kMaxInstructionData bytes must still be accepted, so the limit is inclusive. The same
  // `ix` is reused to show that a refused build does not spoil the next one.
  ASSERT_TRUE(build_market_option_ix(ix, kMarketProgram, kMarketGlobal, kMarketSigner, fits));
  EXPECT_TRUE(instruction_matches(
      ix, kMarketProgram, {{kMarketGlobal, "w"}, {kMarketSigner, "sw"}, {kSystemProgramId, "-"}},
      upper_hex(fits)));
}

}  // namespace
}  // namespace vmr::testing
