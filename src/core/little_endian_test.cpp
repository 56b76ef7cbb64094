// Fixed-offset little-endian writes, read back through ByteReader.
#include "core/little_endian.hpp"

#include <gtest/gtest.h>

#include <array>

namespace vmr {
namespace {

TEST(LittleEndianWrites, AtAnOffsetAndNeverPastTheEnd) {
  std::array<uint8_t, 12> record{};
  put_le_at(record, 0, 0xAEC0FFEE, 4);
  put_le_at(record, 4, 0x0102, 2);
  put_le_at(record, 6, 0x1122334455667788ULL, 8);  // the last two bytes fall past the end
  EXPECT_EQ(record, (std::array<uint8_t, 12>{0xEE, 0xFF, 0xC0, 0xAE, 0x02, 0x01, 0x88, 0x77, 0x66,
                                             0x55, 0x44, 0x33}));
  const ByteReader r(record);
  EXPECT_EQ(r.u32(0), 0xAEC0FFEEu);
  EXPECT_EQ(r.u16(4), 0x0102u);
  // Only the low bytes are written; a write wholly past the end changes nothing.
  put_le_at(record, 4, 0xFFFF'0005, 1);
  put_le_at(record, 12, 0xFF, 1);
  EXPECT_EQ(r.u16(4), 0x0105u);
  EXPECT_EQ(r.u8(11), 0x33u);
}

}  // namespace
}  // namespace vmr
