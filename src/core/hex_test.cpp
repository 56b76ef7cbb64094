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

}  // namespace
}  // namespace vmr
