/*
 * Checks the hex encoder and both decoders on mixed case, empty input, wrong lengths and foreign
 * characters.
 */
#include "core/hex.hpp"

#include <gtest/gtest.h>

namespace vmr {
namespace {

TEST(Hex, EncodeAndDecode) {
  const std::vector<uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex_encode(bytes), "000fa0ff");
  EXPECT_EQ(hex_decode("000FA0ff").value(), bytes);
  EXPECT_EQ(hex_encode({}), "");
  EXPECT_TRUE(hex_decode("").value().empty());
  EXPECT_EQ(hex_decode("abc").error(), Error::InvalidCharacter);
  EXPECT_EQ(hex_decode("zz").error(), Error::InvalidCharacter);
}

TEST(Hex, DecodeExactWantsTheWholeLength) {
  std::array<uint8_t, 2> out{};
  EXPECT_TRUE(hex_decode_exact("aB0f", out));
  EXPECT_EQ(out, (std::array<uint8_t, 2>{0xab, 0x0f}));
  // The first three fail on length alone. The last two have the right four characters, but 'g' is
  // no digit and neither is the 'x' of a prefix.
  for (const char* bad : {"ab", "ab0f0", "ab0f00", "ab0g", "0xab"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(hex_decode_exact(bad, out));
  }
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(hex_digit_value('g'), -1);
}

}  // namespace
}  // namespace vmr
