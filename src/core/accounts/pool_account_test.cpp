/*
 * Checks pool decoding, candle arithmetic and the building of list entries on accounts made by the
 * fixtures. The fixtures start from a valid default pool, and each test overwrites the bytes it is
 * about and then parses the result. Literal offsets in the tests stand apart from the parser's own
 * constants, so a wrong constant shows up as a mismatch. The last test ties the three decodings
 * together: it feeds the same bytes to each and requires equal fields or equal errors.
 */
#include "core/accounts/pool_account.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::CandleFields;
using testing::decodes_as;
using testing::fixture_key;
using testing::pool_account;
using testing::PoolFields;
using testing::put_candle;

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();

TEST(PoolAccount, SizeAndMagicChecks) {
  // Case refers to these vectors by reference, so they are locals that live as long as the table.
  auto good = pool_account().bytes();
  auto longer = pool_account().resize(1100).fill(1024, 76, 0xEE).bytes();
  auto short_good_magic = pool_account().resize(1023).bytes();
  auto last_magic_byte = pool_account().text(7, "Q").bytes();
  // Wrong in both ways at once, which settles the order of the checks: the size error must win.
  auto short_wrong_magic = pool_account().magic("NPOOLSWA").resize(1000).bytes();
  auto npool_magic = pool_account().magic("NPOOLSWA").bytes();
  struct Case {
    const char* name;
    const std::vector<uint8_t>& data;
    std::optional<Error> error;
  };
  const std::vector<uint8_t> empty;
  const Case cases[] = {
      {"exactly 1024", good, {}},
      {"1100 bytes, excess ignored", longer, {}},
      {"1023 bytes", short_good_magic, Error::InvalidDataSize},
      {"empty", empty, Error::InvalidDataSize},
      {"last magic byte differs", last_magic_byte, Error::InvalidDiscriminator},
      {"short and wrong magic: size first", short_wrong_magic, Error::InvalidDataSize},
      {"another kind's magic", npool_magic, Error::InvalidDiscriminator},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_pool_account(c.data);
    // A failed ASSERT leaves the test, so the dereference below is reached only after the expected
    // outcome.
    ASSERT_TRUE(decodes_as(r, c.error));
    if (!c.error) {
      EXPECT_EQ(r->balance0, 1'000'000'000u);
    }
  }
}

TEST(PoolAccount, DecodesEveryFieldAtItsOffset) {
  PoolFields f;
  f.pending_authority = fixture_key(0x99);
  f.paused = 7;  // any non-zero byte is paused
  auto b = pool_account(f);
  // Sets the fields that PoolFields is not used for here. Neighbouring fields of one width get
  // different values, so reading one at the other's offset would fail.
  b.u64(208, 0x0102030405060708)
      .i64(352, -5)
      .u64(360, 300)
      .i64(368, 1'700'000'500)
      .u8(416, 1)
      .u8(417, 2)
      .u16(418, 500)
      .u16(420, 10)
      .u32(424, 100)
      .u32(428, 200)
      .u32(432, 300)
      .u32(436, 1'000'001)
      .u32(440, 4'000)
      .u8(448, 1)
      .u64(456, kU64Max)
      .u32(464, 50)
      .u32(468, 9)
      .u64(472, 123)
      .u8(480, 1)
      .u32(484, 60)
      .u32(488, 250)
      .key(492, fixture_key(0x51))
      .fill(916, 108, 0x5A);
  auto r = parse_pool_account(b.bytes());
  ASSERT_TRUE(r.has_value());
  const PoolAccount& p = *r;
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(p.discriminator.data()), 8), "POOLSWAP");
  EXPECT_EQ(p.authority, fixture_key(1));
  EXPECT_EQ(p.mint0, fixture_key(2));
  EXPECT_EQ(p.mint1, fixture_key(3));
  EXPECT_EQ(p.vault0, fixture_key(4));
  EXPECT_EQ(p.vault1, fixture_key(5));
  EXPECT_EQ(p.lp_mint, fixture_key(6));
  EXPECT_EQ(p.amp, 100u);
  // All eight bytes differ, so neither a reversed byte order nor a shifted offset could give this
  // value.
  EXPECT_EQ(p.word_208, 0x0102030405060708u);
  EXPECT_EQ(p.target_amp, 200u);
  EXPECT_EQ(p.ramp_start, 1'700'000'000);
  EXPECT_EQ(p.ramp_end, 1'700'086'400);
  EXPECT_EQ(p.fee_bps, 4u);
  EXPECT_EQ(p.admin_fee, 50u);
  EXPECT_EQ(p.balance0, 1'000'000'000u);
  EXPECT_EQ(p.balance1, 2'000'000'000u);
  EXPECT_EQ(p.lp_supply, 3'000'000'000u);
  EXPECT_EQ(p.admin_fee0, 11u);
  EXPECT_EQ(p.admin_fee1, 12u);
  EXPECT_EQ(p.volume0, 5'000u);
  EXPECT_EQ(p.volume1, 6'000u);
  EXPECT_TRUE(p.paused);
  EXPECT_EQ(p.bump, 254);
  EXPECT_EQ(p.vault0_bump, 253);
  EXPECT_EQ(p.vault1_bump, 252);
  EXPECT_EQ(p.lp_bump, 251);
  EXPECT_EQ(p.pending_authority, fixture_key(0x99));
  // A negative time shows that the field is read as signed.
  EXPECT_EQ(p.pending_authority_time, -5);
  EXPECT_EQ(p.pending_amp, 300u);
  EXPECT_EQ(p.amp_commit_time, 1'700'000'500);
  EXPECT_EQ(p.trade_count, 7u);
  EXPECT_EQ(p.trade_sum, 77u);
  EXPECT_EQ(p.trade_max, 1'100'000u);
  EXPECT_EQ(p.trade_min, 900'000u);
  EXPECT_EQ(p.hour_slot, 480'000u);
  EXPECT_EQ(p.day_slot, 20'000u);
  EXPECT_EQ(p.hourly_index, 5);
  EXPECT_EQ(p.daily_index, 2);
  EXPECT_EQ(p.cb_enabled, 1);
  EXPECT_EQ(p.cb_triggered, 2);
  EXPECT_EQ(p.cb_price_dev_bps, 500);
  EXPECT_EQ(p.cb_volume_mult, 10);
  EXPECT_EQ(p.cb_cooldown_slots, 100u);
  EXPECT_EQ(p.cb_auto_resume_slots, 200u);
  EXPECT_EQ(p.cb_triggered_slot, 300u);
  EXPECT_EQ(p.cb_last_price, 1'000'001u);
  EXPECT_EQ(p.cb_avg_volume, 4'000u);
  EXPECT_EQ(p.rl_enabled, 1);
  // The largest value shows that all eight bytes are read and none is cut off.
  EXPECT_EQ(p.rl_max_volume, kU64Max);
  EXPECT_EQ(p.rl_max_swaps, 50u);
  EXPECT_EQ(p.rl_epoch, 9u);
  EXPECT_EQ(p.rl_epoch_volume, 123u);
  EXPECT_EQ(p.oracle_enabled, 1);
  EXPECT_EQ(p.oracle_max_staleness, 60u);
  EXPECT_EQ(p.oracle_max_dev_bps, 250u);
  EXPECT_EQ(p.oracle0, fixture_key(0x51));
  // The first and last reserved bytes lie at 916 and 1023, which pins both ends of the tail.
  EXPECT_EQ(p.reserved[0], 0x5A);
  EXPECT_EQ(p.reserved[107], 0x5A);
}

TEST(PoolAccount, Oracle1TakesOnlyItsTwentyBytesInsideTheBlock) {
  auto b = pool_account();
  // The key's part inside the block and the candle after it get different bytes, so any candle
  // byte that leaked into the key would be seen as 0xCD or 0xFF where 0x00 is expected.
  b.fill(524, 20, 0xAB);
  put_candle(b, false, 0, {0xCDCDCDCD, 0xCDCD, 0xCDCD, -1, 0xCDCD});  // bytes 544..555
  auto r = parse_pool_account(b.bytes());
  ASSERT_TRUE(r.has_value());
  for (size_t i = 0; i < 32; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r->oracle1.bytes[i], i < 20 ? 0xAB : 0x00);
  }
  // The same bytes still belong to the candle, which must decode in full.
  EXPECT_EQ(r->hourly_candles[0].open, 0xCDCDCDCDu);
}

// Writes the first and last slot of each ring, at 544 and 820 for the hours and 904 as the last of
// the days from 832. If both ends decode, the offset and the candle size are right together.
TEST(PoolAccount, CandleRingsDecodeAtTheirSlots) {
  auto b = pool_account();
  put_candle(b, false, 0, {1'000'000, 10, 20, -30, 40});
  put_candle(b, false, 23, {2'000'000, 1, 2, 3, 4});
  put_candle(b, true, 0, {3'000'000, 5, 6, -7, 8});
  put_candle(b, true, 6, {4'000'000, 9, 10, 11, 12});
  b.fill(916, 1, 0x77);  // first reserved byte, right after the daily ring
  auto r = parse_pool_account(b.bytes());
  ASSERT_TRUE(r.has_value());
  const Candle& h0 = r->hourly_candles[0];
  EXPECT_EQ(h0.open, 1'000'000u);
  EXPECT_EQ(h0.high_delta, 10);
  EXPECT_EQ(h0.low_delta, 20);
  // Negative here and positive in slot 23, since the close is the one signed delta.
  EXPECT_EQ(h0.close_delta, -30);
  EXPECT_EQ(h0.volume, 40);
  EXPECT_EQ(r->hourly_candles[23].open, 2'000'000u);
  EXPECT_EQ(r->hourly_candles[23].volume, 4);
  EXPECT_EQ(r->daily_candles[0].close_delta, -7);
  EXPECT_EQ(r->daily_candles[6].open, 4'000'000u);
  EXPECT_EQ(r->daily_candles[6].volume, 12);
  // Slot 1 was not written, so this shows that slot 0 does not spill into its neighbour.
  EXPECT_TRUE(candle_is_empty(r->hourly_candles[1]));
  // The last daily candle ends at 915, so a ring one byte too long or a shifted tail would miss
  // this value.
  EXPECT_EQ(r->reserved[0], 0x77);
}

TEST(Candle, SaturatingArithmetic) {
  struct Case {
    const char* name;
    // The braces below give open, high delta, low delta, close delta and volume, in that order.
    Candle c;
    uint32_t high, low, close;
    bool empty;
  };
  // The deltas 65,535, -32,768 and 32,767 are the limits of their types, so these rows push each
  // sum as far as it can go. In the row where high saturates the open is 4,294,967,290 and the
  // close delta is 0, so low and close stay at the open while high stops at the maximum.
  const Case cases[] = {
      {"plain", {1'000'000, 500, 300, -100, 7}, 1'000'500, 999'700, 999'900, false},
      {"low stops at 0", {1'000'000, 0, 60'000, 0, 1}, 1'000'000, 940'000, 1'000'000, false},
      {"low below zero", {10, 0, 65'535, 0, 1}, 10, 0, 10, false},
      {"falling close stops at 0", {10, 0, 0, -32'768, 1}, 10, 10, 0, false},
      {"high saturates", {kU32Max - 5, 65'535, 0, 0, 0}, kU32Max, kU32Max - 5, kU32Max - 5, false},
      {"rising close saturates", {kU32Max, 0, 0, 32'767, 0}, kU32Max, kU32Max, kU32Max, false},
      {"never written", {0, 0, 0, 0, 0}, 0, 0, 0, true},
      {"volume without open is present", {0, 0, 0, 0, 3}, 0, 0, 0, false},
      {"open without volume is present", {5, 0, 0, 0, 0}, 5, 5, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(candle_high(c.c), c.high);
    EXPECT_EQ(candle_low(c.c), c.low);
    EXPECT_EQ(candle_close(c.c), c.close);
    EXPECT_EQ(candle_is_empty(c.c), c.empty);
  }
}

TEST(Candle, RingReadsOldestFirstAfterTheNewest) {
  // The slot after the newest is the oldest: 5 + 1 + 0 = 6.
  EXPECT_EQ(candle_ring_slot(5, 0, kHourlyCandleCount), 6u);
  EXPECT_EQ(candle_ring_slot(5, 23, kHourlyCandleCount), 5u);  // newest last
  // The newest sits in the last slot, so the oldest wraps round to slot 0. The daily ring does the
  // same below with 7 mod 7.
  EXPECT_EQ(candle_ring_slot(23, 0, kHourlyCandleCount), 0u);
  EXPECT_EQ(candle_ring_slot(6, 0, kDailyCandleCount), 0u);
  // 2 + 1 + 6 = 9, and 9 mod 7 = 2: the last step of a ring of seven comes back to the newest.
  EXPECT_EQ(candle_ring_slot(2, 6, kDailyCandleCount), 2u);
}

TEST(PoolListEntry, FilterStableFlagAndSaturatingTvl) {
  struct Case {
    uint64_t amp;
    // The filter's answer and the entry's flag come from two separate comparisons, so each has its
    // own column even though they must agree.
    bool stable, volatile_, stable_flag;
  };
  // 1 and 2 are the values on either side of the cut; 0 and the largest u64 are the ends of the
  // range.
  const Case cases[] = {
      {0, false, true, false},
      {1, false, true, false},
      {2, true, false, true},
      {kU64Max, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amp);
    PoolFields f;
    f.amp = c.amp;
    auto pool = parse_pool_account(pool_account(f).bytes());
    ASSERT_TRUE(pool.has_value());
    EXPECT_EQ(pool_matches_filter(*pool, PoolTypeFilter::Stable), c.stable);
    EXPECT_EQ(pool_matches_filter(*pool, PoolTypeFilter::Volatile), c.volatile_);
    EXPECT_TRUE(pool_matches_filter(*pool, PoolTypeFilter::All));
    EXPECT_EQ(make_pool_list_entry(fixture_key(9), *pool).is_stable, c.stable_flag);
  }

  struct Tvl {
    uint64_t b0, b1, tvl;
  };
  // The third row reaches the maximum exactly without overflow, while the first goes one beyond it
  // and must give the same total instead of wrapping to 0.
  const Tvl tvls[] = {{kU64Max, 1, kU64Max},
                      {kU64Max, kU64Max, kU64Max},
                      {kU64Max - 1, 1, kU64Max},
                      {3, 4, 7},
                      {0, 0, 0}};
  for (const auto& t : tvls) {
    SCOPED_TRACE(t.b0);
    PoolFields f;
    f.balance0 = t.b0;
    f.balance1 = t.b1;
    auto pool = parse_pool_account(pool_account(f).bytes());
    ASSERT_TRUE(pool.has_value());
    auto e = make_pool_list_entry(fixture_key(9), *pool);
    EXPECT_EQ(e.tvl, t.tvl);
    EXPECT_EQ(e.address, fixture_key(9));
    // The entry carries the decoded pool itself, not just the figures derived from it.
    EXPECT_EQ(e.pool.balance0, t.b0);
  }
}

// The listing's and the live view's decodings must agree with the whole decoding on every
// account, refused ones too.
TEST(PoolListFields, AgreeWithTheWholeDecoding) {
  // Gives the six listed fields values that differ from one another, so two swapped fields cannot
  // pass as equal.
  PoolFields distinct;
  distinct.mint0 = fixture_key(0x21);
  distinct.mint1 = fixture_key(0x22);
  distinct.amp = kU64Max;
  distinct.fee_bps = 0x0102030405060708;
  distinct.balance0 = kU64Max - 1;
  distinct.balance1 = 0;
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  auto with_candles = pool_account(distinct);
  // Each slot gets its own values, so a candle read from the wrong slot is noticed. Slot 5, for
  // example, has open 1005, high 5, low 10, close -5 and volume 6.
  for (size_t k = 0; k < kHourlyCandleCount; ++k) {
    put_candle(
        with_candles, false, k,
        {static_cast<uint32_t>(1000 + k), static_cast<uint16_t>(k), static_cast<uint16_t>(2 * k),
         static_cast<int16_t>(-static_cast<int>(k)), static_cast<uint16_t>(k + 1)});
  }
  // The opens run from 77 to 83, well apart from the hourly ones, so a mix-up of the two rings
  // would show as well.
  for (size_t k = 0; k < kDailyCandleCount; ++k) {
    put_candle(with_candles, true, k, {static_cast<uint32_t>(77 + k), 1, 2, 3, 4});
  }
  // Four accounts that decode and four that are refused, two of the latter for size alone, one for
  // the magic alone and one wrong in both.
  const Case cases[] = {
      {"defaults", pool_account().bytes()},
      {"distinct values", pool_account(distinct).bytes()},
      {"distinct values and candles", with_candles.bytes()},
      {"longer, excess ignored", pool_account(distinct).resize(1100).fill(1024, 76, 0xEE).bytes()},
      {"1023 bytes", pool_account().resize(1023).bytes()},
      {"empty", {}},
      {"last magic byte differs", pool_account().text(7, "Q").bytes()},
      {"short and wrong magic", pool_account().magic("NPOOLSWA").resize(1000).bytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = parse_pool_account(c.data);
    auto fields = parse_pool_list_fields(c.data);
    auto viewed = parse_pool_view_fields(c.data);
    // These must come before any dereference: they prove that the three results succeed or fail
    // together, so testing whole below speaks for all of them.
    ASSERT_EQ(fields.has_value(), whole.has_value());
    ASSERT_EQ(viewed.has_value(), whole.has_value());
    if (!whole) {
      EXPECT_EQ(fields.error(), whole.error());
      EXPECT_EQ(viewed.error(), whole.error());
      // A refused account has no fields to compare.
      continue;
    }
    // The defaulted comparison covers each field of the view. The lines after it repeat a few by
    // name, so that a failure tells which one differs.
    EXPECT_TRUE(*viewed == pool_view_fields(*whole));
    EXPECT_EQ(viewed->vault1, whole->vault1);
    EXPECT_EQ(viewed->ramp_end, whole->ramp_end);
    EXPECT_EQ(viewed->hourly_candles, whole->hourly_candles);
    EXPECT_EQ(viewed->daily_candles, whole->daily_candles);
    EXPECT_EQ(viewed->trade_count, whole->trade_count);
    // PoolListFields has no comparison operator, so its six fields are compared one by one.
    const PoolListFields expected = pool_list_fields(*whole);
    EXPECT_EQ(fields->mint0, expected.mint0);
    EXPECT_EQ(fields->mint1, expected.mint1);
    EXPECT_EQ(fields->amp, expected.amp);
    EXPECT_EQ(fields->fee_bps, expected.fee_bps);
    EXPECT_EQ(fields->balance0, expected.balance0);
    EXPECT_EQ(fields->balance1, expected.balance1);
    // Runs both overloads on the same pool; the short record must be kept or dropped exactly as
    // the whole one is.
    for (auto filter : {PoolTypeFilter::Stable, PoolTypeFilter::Volatile, PoolTypeFilter::All}) {
      EXPECT_EQ(pool_matches_filter(*fields, filter), pool_matches_filter(*whole, filter));
    }
    // The row and the entry are derived from different pool types, so the total and the flag must
    // not depend on which one was decoded.
    const PoolListRow from_fields = make_pool_list_row(fixture_key(9), *fields);
    const PoolListEntry from_whole = make_pool_list_entry(fixture_key(9), *whole);
    EXPECT_EQ(from_fields.tvl, from_whole.tvl);
    EXPECT_EQ(from_fields.is_stable, from_whole.is_stable);
  }
}

}  // namespace
}  // namespace vmr
