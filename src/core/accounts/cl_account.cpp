/*
 * Decodes concentrated-liquidity pool and position records from raw account bytes into plain
 * structs. Each parser lets check_account test size and magic first, then reads fields at fixed
 * offsets from the reader it gets back.
 */
#include "core/accounts/cl_account.hpp"

#include "core/accounts/account_check.hpp"
#include "core/little_endian.hpp"

namespace vmr {

Result<ClPool> parse_cl_pool_account(std::span<const uint8_t> data) {
  // The minimum covers the last field read, 8 bytes at offset 104 ending at 112, so the reads
  // below need no checks of their own.
  auto checked = check_account(data, kClPoolMinSize, kClPoolMagic);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  ClPool p;
  p.discriminator = r.bytes<8>(0);
  p.base_pool = r.pubkey(8);
  p.authority = r.pubkey(40);
  p.tick_lower = r.i16(72);
  p.tick_upper = r.i16(74);
  p.current_tick = r.i16(76);
  // Any nonzero byte counts as initialized.
  p.initialized = r.u8(78) != 0;
  p.byte_79 = r.u8(79);
  p.sqrt_price = r.u64(80);
  p.liquidity = r.u64(88);
  p.fee_growth_0 = r.u64(96);
  p.fee_growth_1 = r.u64(104);
  return p;
}

Result<ClPosition> parse_cl_position_account(std::span<const uint8_t> data) {
  // Here the last read is created_at, 120 + 8 = 128 bytes.
  auto checked = check_account(data, kClPositionMinSize, kClPositionMagic);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  ClPosition p;
  p.discriminator = r.bytes<8>(0);
  p.owner = r.pubkey(8);
  p.cl_pool = r.pubkey(40);
  p.tick_lower = r.i16(72);
  p.tick_upper = r.i16(74);
  p.word_76 = r.u32(76);
  p.liquidity = r.u64(80);
  p.fee_inside_0 = r.u64(88);
  p.fee_inside_1 = r.u64(96);
  p.tokens_owed_0 = r.u64(104);
  p.tokens_owed_1 = r.u64(112);
  p.created_at = r.i64(120);
  return p;
}

// Widening comes before the subtraction: 32767 - (-32768) gives 65535, which an int16_t result
// could not hold.
int32_t cl_position_width(const ClPosition& p) {
  return static_cast<int32_t>(p.tick_upper) - static_cast<int32_t>(p.tick_lower);
}

}  // namespace vmr
