/*
 * Decodes pool accounts at three widths: the whole record, the few fields a listing shows, and the
 * larger set a live view reads. Each parser makes the same size and magic check first and then
 * reads at fixed offsets; the shared offsets are named constants so that the three cannot disagree
 * about a position. Two projections take the same narrower records from an already decoded
 * account. The rest is arithmetic on candles and their rings, the stable or volatile filter, and
 * the building of list entries, where one template serves both the whole pool and the short row.
 */
#include "core/accounts/pool_account.hpp"

#include <algorithm>
#include <limits>

#include "core/accounts/account_check.hpp"
#include "core/little_endian.hpp"
#include "core/saturating.hpp"

namespace vmr {
namespace {

// Offsets of the fields that the whole decoding and the partial ones read.
constexpr size_t kMint0Offset = 40;
constexpr size_t kMint1Offset = 72;
constexpr size_t kVault0Offset = 104;
constexpr size_t kVault1Offset = 136;
constexpr size_t kLpMintOffset = 168;
constexpr size_t kAmpOffset = 200;
constexpr size_t kTargetAmpOffset = 216;
constexpr size_t kRampEndOffset = 232;
constexpr size_t kFeeBpsOffset = 240;
constexpr size_t kAdminFeeOffset = 248;
constexpr size_t kBalance0Offset = 256;
constexpr size_t kBalance1Offset = 264;
constexpr size_t kLpSupplyOffset = 272;
constexpr size_t kAdminFee0Offset = 280;
constexpr size_t kAdminFee1Offset = 288;
constexpr size_t kVolume0Offset = 296;
constexpr size_t kVolume1Offset = 304;
constexpr size_t kPausedOffset = 312;
constexpr size_t kTradeCountOffset = 376;
constexpr size_t kHourlyIndexOffset = 408;
constexpr size_t kDailyIndexOffset = 409;

// Four bytes of open and four 2-byte fields. With it the rings meet end to end: 544 + 24 * 12 =
// 832, and 832 + 7 * 12 = 916, where the reserved bytes begin.
constexpr size_t kCandleSize = 12;
constexpr size_t kHourlyCandlesOffset = 544;
constexpr size_t kDailyCandlesOffset = 832;
constexpr size_t kOracle1Offset = 524;
constexpr size_t kOracle1BytesInBlock = 20;  // 524..543; the rest lies in the first candle

// One candle from its 12 bytes at `p`.
Candle read_candle(const uint8_t* p) {
  Candle c;
  c.open = load_le<uint32_t>(p);
  c.high_delta = load_le<uint16_t>(p + 4);
  c.low_delta = load_le<uint16_t>(p + 6);
  c.close_delta = load_le<int16_t>(p + 8);
  c.volume = load_le<uint16_t>(p + 10);
  return c;
}

// A candle ring read at once: its bytes are checked to lie in the account as a whole, then each
// candle is plain loads (a listing decodes 31 candles of each of tens of thousands of pools).
// Candles past the end of the data read as zero, as every field of a ByteReader does.
template <size_t Count>
void read_candles(const ByteReader& r, size_t offset, std::array<Candle, Count>& ring) {
  constexpr size_t kBytes = Count * kCandleSize;
  // The offset is compared first because the subtraction is unsigned: with an offset past the end
  // it would wrap to a huge value and the ring would pass as present.
  if (offset > r.size() || r.size() - offset < kBytes) {
    ring = {};
    return;
  }
  const uint8_t* p = r.data().data() + offset;
  for (size_t i = 0; i < Count; ++i) ring[i] = read_candle(p + i * kCandleSize);
}

// Takes a 64-bit signed value so that callers can hand over a sum or difference that lies outside
// u32 on either side, and clamps it to the nearer end.
uint32_t saturate_u32(int64_t v) {
  if (v < 0) return 0;
  if (v > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

}  // namespace

// The open is widened before the addition; in 32 bits 4,294,967,290 + 65,535 would wrap to a small
// price instead of stopping at the maximum.
uint32_t candle_high(const Candle& c) {
  return saturate_u32(static_cast<int64_t>(c.open) + c.high_delta);
}
// The delta is stored as a positive distance below the open. An open of 10 with a delta of 65,535
// gives -65,525, which becomes 0.
uint32_t candle_low(const Candle& c) {
  return saturate_u32(static_cast<int64_t>(c.open) - c.low_delta);
}
// This delta is signed, so both ends of the clamp can apply: 1,000,000 with -100 gives 999,900.
uint32_t candle_close(const Candle& c) {
  return saturate_u32(static_cast<int64_t>(c.open) + c.close_delta);
}
// Both must be 0: an open of 5 with volume 0 is still a candle, and so is volume 3 with an open of
// 0.
bool candle_is_empty(const Candle& c) { return c.open == 0 && c.volume == 0; }

// The slot after the newest holds the oldest candle. With newest 5 of 24, k = 0 gives 6 and k = 23
// gives 29 mod 24 = 5, the newest itself. The modulo also brings an index byte beyond the ring
// back into range; count must not be 0.
size_t candle_ring_slot(uint8_t newest_index, size_t k, size_t count) {
  return (static_cast<size_t>(newest_index) + 1 + k) % count;
}

// Reads stay behind the check, whose error is passed on unchanged. Fields that a partial decoding
// also reads go through the named offsets; when one of those moves, change the constant and not a
// single call.
Result<PoolAccount> parse_pool_account(std::span<const uint8_t> data) {
  auto checked = check_account(data, kPoolAccountSize, kPoolMagic);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  PoolAccount p;
  p.discriminator = r.bytes<8>(0);
  p.authority = r.pubkey(8);
  p.mint0 = r.pubkey(kMint0Offset);
  p.mint1 = r.pubkey(kMint1Offset);
  p.vault0 = r.pubkey(kVault0Offset);
  p.vault1 = r.pubkey(kVault1Offset);
  p.lp_mint = r.pubkey(kLpMintOffset);
  p.amp = r.u64(kAmpOffset);
  p.word_208 = r.u64(208);
  p.target_amp = r.u64(kTargetAmpOffset);
  p.ramp_start = r.i64(224);
  p.ramp_end = r.i64(kRampEndOffset);
  p.fee_bps = r.u64(kFeeBpsOffset);
  p.admin_fee = r.u64(kAdminFeeOffset);
  p.balance0 = r.u64(kBalance0Offset);
  p.balance1 = r.u64(kBalance1Offset);
  p.lp_supply = r.u64(kLpSupplyOffset);
  p.admin_fee0 = r.u64(kAdminFee0Offset);
  p.admin_fee1 = r.u64(kAdminFee1Offset);
  p.volume0 = r.u64(kVolume0Offset);
  p.volume1 = r.u64(kVolume1Offset);
  // Any non-zero byte means paused; the raw value is not kept.
  p.paused = r.u8(kPausedOffset) != 0;
  p.bump = r.u8(313);
  p.vault0_bump = r.u8(314);
  p.vault1_bump = r.u8(315);
  p.lp_bump = r.u8(316);
  p.pad_317 = r.bytes<3>(317);
  p.pending_authority = r.pubkey(320);
  p.pending_authority_time = r.i64(352);
  p.pending_amp = r.u64(360);
  p.amp_commit_time = r.i64(368);
  p.trade_count = r.u64(kTradeCountOffset);
  p.trade_sum = r.u64(384);
  p.trade_max = r.u32(392);
  p.trade_min = r.u32(396);
  p.hour_slot = r.u32(400);
  p.day_slot = r.u32(404);
  p.hourly_index = r.u8(kHourlyIndexOffset);
  p.daily_index = r.u8(kDailyIndexOffset);
  p.pad_410 = r.bytes<6>(410);

  p.cb_enabled = r.u8(416);
  p.cb_triggered = r.u8(417);
  p.cb_price_dev_bps = r.u16(418);
  p.cb_volume_mult = r.u16(420);
  p.pad_422 = r.bytes<2>(422);
  p.cb_cooldown_slots = r.u32(424);
  p.cb_auto_resume_slots = r.u32(428);
  p.cb_triggered_slot = r.u32(432);
  p.cb_last_price = r.u32(436);
  p.cb_avg_volume = r.u32(440);
  p.pad_444 = r.bytes<4>(444);
  p.rl_enabled = r.u8(448);
  p.pad_449 = r.bytes<7>(449);
  p.rl_max_volume = r.u64(456);
  p.rl_max_swaps = r.u32(464);
  p.rl_epoch = r.u32(468);
  p.rl_epoch_volume = r.u64(472);
  p.oracle_enabled = r.u8(480);
  p.pad_481 = r.bytes<3>(481);
  p.oracle_max_staleness = r.u32(484);
  p.oracle_max_dev_bps = r.u32(488);
  p.oracle0 = r.pubkey(492);
  // A full 32-byte read from 524 would run to 555 and take in hourly candle 0, which starts at
  // 544.
  auto oracle1_head = r.bytes<kOracle1BytesInBlock>(kOracle1Offset);
  std::copy(oracle1_head.begin(), oracle1_head.end(), p.oracle1.bytes.begin());

  read_candles(r, kHourlyCandlesOffset, p.hourly_candles);
  read_candles(r, kDailyCandlesOffset, p.daily_candles);
  // 916 + 108 = 1,024, so the last field ends exactly at the required size.
  p.reserved = r.bytes<108>(916);
  return p;
}

PoolListFields pool_list_fields(const PoolAccount& pool) {
  // The values are matched by position, here and in the parser below. Four neighbours are all
  // uint64_t, so a swapped pair would still compile; keep the order of the struct.
  return PoolListFields{pool.mint0,   pool.mint1,    pool.amp,
                        pool.fee_bps, pool.balance0, pool.balance1};
}

Result<PoolListFields> parse_pool_list_fields(std::span<const uint8_t> data) {
  auto checked = check_account(data, kPoolAccountSize, kPoolMagic);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  return PoolListFields{r.pubkey(kMint0Offset), r.pubkey(kMint1Offset), r.u64(kAmpOffset),
                        r.u64(kFeeBpsOffset),   r.u64(kBalance0Offset), r.u64(kBalance1Offset)};
}

// Has to list the same fields as parse_pool_view_fields. A field added to one and not the other
// would stay at its default there, and the two results would differ.
PoolViewFields pool_view_fields(const PoolAccount& pool) {
  PoolViewFields v;
  v.mint0 = pool.mint0;
  v.mint1 = pool.mint1;
  v.vault0 = pool.vault0;
  v.vault1 = pool.vault1;
  v.lp_mint = pool.lp_mint;
  v.amp = pool.amp;
  v.target_amp = pool.target_amp;
  v.ramp_end = pool.ramp_end;
  v.fee_bps = pool.fee_bps;
  v.admin_fee = pool.admin_fee;
  v.balance0 = pool.balance0;
  v.balance1 = pool.balance1;
  v.lp_supply = pool.lp_supply;
  v.admin_fee0 = pool.admin_fee0;
  v.admin_fee1 = pool.admin_fee1;
  v.volume0 = pool.volume0;
  v.volume1 = pool.volume1;
  v.trade_count = pool.trade_count;
  v.paused = pool.paused;
  v.hourly_index = pool.hourly_index;
  v.daily_index = pool.daily_index;
  v.hourly_candles = pool.hourly_candles;
  v.daily_candles = pool.daily_candles;
  return v;
}

Result<PoolViewFields> parse_pool_view_fields(std::span<const uint8_t> data) {
  auto checked = check_account(data, kPoolAccountSize, kPoolMagic);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  PoolViewFields v;
  v.mint0 = r.pubkey(kMint0Offset);
  v.mint1 = r.pubkey(kMint1Offset);
  v.vault0 = r.pubkey(kVault0Offset);
  v.vault1 = r.pubkey(kVault1Offset);
  v.lp_mint = r.pubkey(kLpMintOffset);
  v.amp = r.u64(kAmpOffset);
  v.target_amp = r.u64(kTargetAmpOffset);
  v.ramp_end = r.i64(kRampEndOffset);
  v.fee_bps = r.u64(kFeeBpsOffset);
  v.admin_fee = r.u64(kAdminFeeOffset);
  v.balance0 = r.u64(kBalance0Offset);
  v.balance1 = r.u64(kBalance1Offset);
  v.lp_supply = r.u64(kLpSupplyOffset);
  v.admin_fee0 = r.u64(kAdminFee0Offset);
  v.admin_fee1 = r.u64(kAdminFee1Offset);
  v.volume0 = r.u64(kVolume0Offset);
  v.volume1 = r.u64(kVolume1Offset);
  v.trade_count = r.u64(kTradeCountOffset);
  v.paused = r.u8(kPausedOffset) != 0;
  v.hourly_index = r.u8(kHourlyIndexOffset);
  v.daily_index = r.u8(kDailyIndexOffset);
  // The rings go through the same reader as in the whole decoding, so both give equal candles.
  read_candles(r, kHourlyCandlesOffset, v.hourly_candles);
  read_candles(r, kDailyCandlesOffset, v.daily_candles);
  return v;
}

namespace {

// The one place where the filter's cut lies: amp 1 is volatile and amp 2 is stable. Both overloads
// of pool_matches_filter come here.
bool amp_matches_filter(uint64_t amp, PoolTypeFilter filter) {
  switch (filter) {
    case PoolTypeFilter::Stable:
      return amp > 1;
    case PoolTypeFilter::Volatile:
      return amp <= 1;
    case PoolTypeFilter::All:
      return true;
  }
  // Reached only by a value that is none of the enumerators; such a filter keeps the pool.
  return true;
}

}  // namespace

bool pool_matches_filter(const PoolAccount& pool, PoolTypeFilter filter) {
  return amp_matches_filter(pool.amp, filter);
}

bool pool_matches_filter(const PoolListFields& pool, PoolTypeFilter filter) {
  return amp_matches_filter(pool.amp, filter);
}

namespace {

template <class Pool>
BasicPoolListEntry<Pool> make_entry(const Pubkey& address, const Pool& pool) {
  BasicPoolListEntry<Pool> e;
  e.pool = pool;
  // A plain sum would wrap: the largest u64 plus 1 would list a huge pool with a total of 0.
  e.tvl = saturating_add(pool.balance0, pool.balance1);
  e.address = address;
  // For integers the same cut as amp > 1 in amp_matches_filter; change the two together, or a pool
  // kept as stable would not be flagged so.
  e.is_stable = pool.amp >= 2;
  return e;
}

}  // namespace

PoolListEntry make_pool_list_entry(const Pubkey& address, const PoolAccount& pool) {
  return make_entry(address, pool);
}

PoolListRow make_pool_list_row(const Pubkey& address, const PoolListFields& pool) {
  return make_entry(address, pool);
}

}  // namespace vmr
