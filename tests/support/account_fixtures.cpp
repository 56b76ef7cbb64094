/*
 * Builds byte images of on-chain accounts for tests, placing caller-supplied values at fixed
 * offsets so that decoders can be run on known input. Each account function sizes a builder,
 * writes an eight-byte tag where the layout has one, then chains field writes and returns the
 * builder by value, so a test can go on patching it. Writes go straight into one shared buffer, so
 * where two ranges overlap the later call wins. Offsets here are literal and must change together
 * with the layout the decoders expect.
 */
#include "support/account_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vmr::testing {

// Copies only the characters given, with no terminator or padding, so bytes after a short string
// keep their earlier contents. Anything that would pass the end of the buffer is dropped rather
// than growing it.
AccountBuilder& AccountBuilder::text(size_t off, std::string_view t) {
  for (size_t i = 0; i < t.size() && off + i < bytes_.size(); ++i)
    bytes_[off + i] = static_cast<uint8_t>(t[i]);
  return *this;
}

// A key that straddles the end is cut, not rejected: at offset 72 in a 100-byte buffer only its
// first 28 bytes are stored. This allows truncated accounts to be built with the same calls as
// full ones.
AccountBuilder& AccountBuilder::key(size_t off, const Pubkey& k) {
  for (size_t i = 0; i < 32 && off + i < bytes_.size(); ++i) bytes_[off + i] = k.bytes[i];
  return *this;
}

AccountBuilder& AccountBuilder::fill(size_t off, size_t n, uint8_t v) {
  for (size_t i = 0; i < n && off + i < bytes_.size(); ++i) bytes_[off + i] = v;
  return *this;
}

// Stores the low byte first, so v = 0x0102 with n = 2 gives 02 then 01. Keep n at 8 or below,
// since shifting a 64-bit value by 64 or more is undefined. Writing byte by byte also means off
// needs no alignment.
AccountBuilder& AccountBuilder::le(size_t off, uint64_t v, size_t n) {
  for (size_t i = 0; i < n && off + i < bytes_.size(); ++i)
    bytes_[off + i] = static_cast<uint8_t>(v >> (8 * i));
  return *this;
}

// Repeats the tag through the whole key, so equal tags give equal keys and different tags never
// collide. Some fixtures below use fixed tags (1, 2, 0x20 to 0x27, 0x40 to 0x47, 0x77), which
// matters to a test that needs a distinct key.
Pubkey fixture_key(uint8_t tag) {
  Pubkey k;
  k.bytes.fill(tag);
  return k;
}

AccountBuilder pool_account(const PoolFields& f) {
  AccountBuilder b(1024);
  b.magic("POOLSWAP")
      .key(8, f.authority)
      .key(40, f.mint0)
      .key(72, f.mint1)
      .key(104, f.vault0)
      .key(136, f.vault1)
      .key(168, f.lp_mint)
      .u64(200, f.amp)
      .u64(216, f.target_amp)
      .i64(224, f.ramp_start)
      .i64(232, f.ramp_end)
      .u64(240, f.fee_bps)
      .u64(248, f.admin_fee)
      .u64(256, f.balance0)
      .u64(264, f.balance1)
      .u64(272, f.lp_supply)
      .u64(280, f.admin_fee0)
      .u64(288, f.admin_fee1)
      .u64(296, f.volume0)
      .u64(304, f.volume1)
      .u8(312, f.paused)
      .u8(313, f.bump)
      .u8(314, f.vault0_bump)
      .u8(315, f.vault1_bump)
      .u8(316, f.lp_bump)
      .key(320, f.pending_authority)
      .u64(376, f.trade_count)
      .u64(384, f.trade_sum)
      .u32(392, f.trade_max)
      .u32(396, f.trade_min)
      .u32(400, f.hour_slot)
      .u32(404, f.day_slot)
      .u8(408, f.hourly_index)
      .u8(409, f.daily_index);
  return b;
}

// Patches one candle into an existing pool image, so call it after pool_account. The slot is not
// checked against the length of the chosen series; the caller must keep it in range or the write
// lands in whatever follows.
void put_candle(AccountBuilder& b, bool daily, size_t slot, const CandleFields& c) {
  const size_t at = (daily ? kPoolDailyAt : kPoolHourlyAt) + slot * kCandleBytes;
  b.u32(at, c.open)
      .u16(at + 4, c.high_delta)
      .u16(at + 6, c.low_delta)
      .i16(at + 8, c.close_delta)
      .u16(at + 10, c.volume);
}

AccountBuilder npool_account(const NPoolFields& f) {
  AccountBuilder b(2048);
  b.magic("NPOOLSWA")
      .key(8, f.authority)
      .u8(40, f.n_tokens)
      .u8(41, f.paused)
      .u8(42, f.bump)
      .u64(48, f.amp)
      .u64(56, f.fee_bps)
      .u64(64, f.admin_fee)
      .u64(72, f.lp_supply)
      .key(592, f.lp_mint);
  // All eight entries are filled whatever n_tokens says, so the count alone tells a reader where
  // to stop. Values differ per index to expose a wrong stride: i = 2 puts tag 0x22 at 144, tag
  // 0x42 at 400 and 3000 at 640. The second key array ends at 592, exactly where lp_mint begins.
  for (size_t i = 0; i < 8; ++i) {
    b.key(80 + 32 * i, fixture_key(static_cast<uint8_t>(0x20 + i)));
    b.key(336 + 32 * i, fixture_key(static_cast<uint8_t>(0x40 + i)));
    b.u64(624 + 8 * i, 1000 * (i + 1));
  }
  return b;
}

AccountBuilder farm_account(const FarmFields& f) {
  AccountBuilder b(120);
  b.magic("FARMSWAP")
      .key(8, f.pool)
      .key(40, f.reward_mint)
      .u64(72, f.reward_rate)
      .i64(80, f.start_time)
      .i64(88, f.end_time)
      .u64(96, f.total_staked)
      .u64(104, f.acc_reward_per_share)
      .i64(112, f.last_update);
  return b;
}

AccountBuilder user_farm_account(const UserFarmFields& f) {
  AccountBuilder b(96);
  b.magic("UFARMSWA")
      .key(8, f.farm)
      .key(40, f.owner)
      .u64(72, f.staked)
      .u64(80, f.reward_debt)
      .i64(88, f.locked_until);
  return b;
}

// The buffer grows with the slots passed in, but total_slots comes from the header fields
// unchanged. A test can therefore make the declared count disagree with the records present.
AccountBuilder vpool_global_account(const VpoolHeaderFields& h,
                                    const std::vector<VpoolSlotFields>& slots) {
  AccountBuilder b(64 + slots.size() * kVpoolSlotBytes);
  b.magic("GPVOOLS!")
      .u32(8, h.total_slots)
      .u32(12, h.next_pool_id)
      .u64(16, h.fee_balance)
      .u64(24, h.total_volume)
      .u32(32, h.active_pools)
      .u32(36, h.graduated_pools);
  for (size_t i = 0; i < slots.size(); ++i) {
    const VpoolSlotFields& s = slots[i];
    // Records follow the 64-byte header back to back, so every offset below is relative to this
    // record's start. The name is cut to 32 bytes and the symbol to 8, which keeps each inside its
    // own field.
    const size_t at = 64 + i * kVpoolSlotBytes;
    b.u8(at, s.status)
        .u32(at + 4, s.pool_id)
        .key(at + 8, s.creator)
        .text(at + 40, s.name.substr(0, 32))
        .text(at + 72, s.symbol.substr(0, 8))
        .u64(at + 208, s.base_price)
        .u64(at + 216, s.slope)
        .u64(at + 224, s.total_supply)
        .u64(at + 232, s.tokens_sold)
        .u64(at + 240, s.sol_raised)
        .i64(at + 264, s.created_at)
        .i64(at + 272, s.graduated_at)
        .key(at + 280, s.real_pool)
        .key(at + 312, s.real_mint)
        .u64(at + 404, s.total_buys)
        .u64(at + 412, s.total_sells);
  }
  return b;
}

// The fields span 146 bytes, and a smaller size gives a truncated account.
AccountBuilder lottery_account(const LotteryFields& f, size_t size) {
  AccountBuilder b(size);
  b.magic("LOTTERY!")
      .key(8, f.pool)
      .key(40, f.authority)
      .key(72, f.vault)
      .u64(104, f.ticket_price)
      .u64(112, f.total_tickets)
      .u64(120, f.prize_pool)
      .i64(128, f.end_time)
      .u64(136, f.winning_ticket)
      .u8(144, f.drawn)
      .u8(145, f.claimed);
  return b;
}

AccountBuilder lottery_ext_account(const LotteryExtFields& f, size_t size) {
  AccountBuilder b(size);
  b.magic("!YRETTOL")
      .key(8, f.pool)
      .key(40, f.authority)
      .key(72, f.vault)
      .key(104, f.lp_mint)
      .u64(136, f.ticket_price)
      .i64(144, f.end_time)
      .key(152, f.winner)
      .u64(184, f.total_tickets)
      .u64(192, f.total_lp_locked)
      .u8(200, f.drawn)
      .u8(201, f.claimed)
      .u8(202, f.bump);
  return b;
}

// order_count is stored as given and is independent of orders.size(), so the two may differ on
// purpose. The size is also fixed by the caller and does not grow with the orders.
AccountBuilder orderbook_account(uint8_t order_count, const std::vector<OrderFields>& orders,
                                 size_t size) {
  AccountBuilder b(size);
  b.magic("ORDERBOK").key(8, fixture_key(1)).key(40, fixture_key(2)).u8(72, order_count);
  for (size_t j = 0; j < orders.size(); ++j) {
    const OrderFields& o = orders[j];
    // Orders sit 64 bytes apart after an 80-byte header, so order 1 starts at 144.
    const size_t at = 80 + 64 * j;
    b.key(at, o.owner)
        .u64(at + 32, o.price)
        .u64(at + 40, o.amount)
        .i64(at + 48, o.expiry)
        .u8(at + 56, o.side)
        .u8(at + 57, o.active);
  }
  return b;
}

AccountBuilder gov_proposal_account(const GovFields& f, size_t size) {
  AccountBuilder b(size);
  b.magic("GOVPROP!")
      .key(8, f.pool)
      .key(40, f.key_at_40)
      .u8(72, f.proposal_type)
      .u8(73, f.status)
      .u64(80, f.value)
      .u64(88, f.votes_for)
      .u64(96, f.votes_against)
      .u64(104, f.quorum_base)
      .text(136, f.description.substr(0, 64));
  return b;
}

AccountBuilder ml_brain_account(const MlFields& f, size_t size) {
  AccountBuilder b(size);
  b.magic("MLBRAIN!")
      .key(8, f.pool)
      .key(40, f.authority)
      .u8(72, f.enabled)
      .u8(73, f.auto_apply)
      .u8(74, f.last_action)
      .u8(75, f.last_state)
      .u8(76, f.is_stable)
      .u16(80, f.observations)
      .u16(82, f.train_count)
      .u32(84, f.epoch)
      .u32(88, f.last_train_slot)
      .u32(92, f.last_action_slot)
      .u16(96, f.alpha)
      .u16(98, f.epsilon)
      .u16(100, f.min_fee)
      .u16(102, f.max_fee)
      .u16(104, f.min_amp)
      .u16(106, f.max_amp)
      .u16(164, f.w_stability)
      .u16(166, f.w_volume)
      .u16(168, f.w_traders)
      .u16(170, f.w_tvl)
      .u16(172, f.w_fees);
  for (size_t i = 0; i < 4; ++i) b.u64(180 + 8 * i, f.ema[i]);
  // Fills a 27 by 9 table of signed 32-bit values, 36 bytes per row. Every cell is unique, so
  // swapped indices show up: s = 2, a = 3 stores 197 at 304. Row 0 runs from 0 down to -8, which
  // also exercises sign handling.
  for (int s = 0; s < 27; ++s)
    for (int a = 0; a < 9; ++a) b.i32(220 + 36 * s + 4 * a, s * 100 - a);
  return b;
}

AccountBuilder cl_pool_account(const ClPoolFields& f, size_t size) {
  AccountBuilder b(size);
  b.magic("CLPOOL!!")
      .key(8, f.base_pool)
      .key(40, f.authority)
      .i16(72, f.tick_lower)
      .i16(74, f.tick_upper)
      .i16(76, f.current_tick)
      .u8(78, f.initialized)
      .u64(80, f.sqrt_price)
      .u64(88, f.liquidity)
      .u64(96, f.fee_growth_0)
      .u64(104, f.fee_growth_1);
  return b;
}

AccountBuilder cl_position_account(const ClPositionFields& f, size_t size) {
  AccountBuilder b(size);
  b.magic("CLPOSIT!")
      .key(8, f.owner)
      .key(40, f.cl_pool)
      .i16(72, f.tick_lower)
      .i16(74, f.tick_upper)
      .u64(80, f.liquidity)
      .u64(88, f.fee_inside_0)
      .u64(96, f.fee_inside_1)
      .u64(104, f.tokens_owed_0)
      .u64(112, f.tokens_owed_1)
      .i64(120, f.created_at);
  return b;
}

AccountBuilder migration_pool_account(const MigrationFields& f) {
  AccountBuilder b(512);
  b.magic("MIGPOOL!")
      .key(8, f.authority)
      .key(40, f.old_mint)
      .key(72, f.new_mint)
      .key(104, f.old_vault)
      .key(136, f.new_vault)
      .u8(168, f.migration_type)
      .u8(169, f.flags)
      .u8(170, f.paused)
      .u8(171, f.bump)
      .u8(172, f.old_decimals)
      .u8(173, f.new_decimals)
      .i64(176, f.start_time)
      .i64(184, f.end_time)
      .u64(232, f.total_migrated_old)
      .u64(240, f.total_migrated_new)
      .u64(248, f.fees_collected)
      .u64(256, f.user_count)
      .u64(264, f.tx_count)
      .i64(272, f.last_migrate_time)
      .u64(280, f.total_deposited_new)
      .text(408, f.name.substr(0, 32))
      .text(440, f.description.substr(0, 64))
      .u16(504, f.referral_bps)
      .u8(506, f.referral_levels)
      .u8(507, f.l2_decay)
      .u8(508, f.l3_decay);
  // The five values fill 192 to 231, the gap left between end_time and total_migrated_old in the
  // chain above.
  for (size_t i = 0; i < 5; ++i) b.u64(192 + 8 * i, f.params[i]);
  return b;
}

// Follows the 82-byte SPL Token mint layout, which has no leading tag. The 1 at offset 0 marks the
// mint authority as present, and the freeze authority fields from offset 46 on are not written.
AccountBuilder spl_mint_account(uint8_t decimals, bool initialized, uint64_t supply) {
  AccountBuilder b(82);
  b.u32(0, 1)
      .key(4, fixture_key(0x77))
      .u64(36, supply)
      .u8(44, decimals)
      .u8(45, initialized ? 1 : 0);
  return b;
}

AccountBuilder spl_token_account(const Pubkey& mint, const Pubkey& owner, uint64_t amount) {
  AccountBuilder b(165);
  // In the 165-byte SPL Token account layout, offset 108 is the state byte and 1 means
  // initialized.
  b.key(0, mint).key(32, owner).u64(64, amount).u8(108, 1);
  return b;
}

// Runs the real parser on the image so that tests can start from a decoded pool.
PoolAccount decoded_pool(const AccountBuilder& b) {
  auto pool = parse_pool_account(b.bytes());
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // successful result. EXPECT is used because ASSERT cannot appear in a function that returns a
  // value; after a failure the test goes on with a default PoolAccount.
  EXPECT_TRUE(pool.has_value()) << "the fixture does not decode: " << error_name(pool.error());
  return pool.value_or(PoolAccount{});
}

}  // namespace vmr::testing
