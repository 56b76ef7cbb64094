/*
 * Checks the header and slot parsers against accounts built in memory, then the figures derived
 * from a slot. The fixture builder supplies default field values, and single bytes, sizes or
 * offsets are then changed to reach one rule at a time. The target and progress cases skip the
 * bytes and fill a VpoolSlot directly.
 */
#include "core/accounts/vpool_account.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::decodes_as;
using testing::fixture_key;
using testing::vpool_global_account;
using testing::VpoolHeaderFields;
using testing::VpoolSlotFields;

TEST(VpoolGlobal, HeaderSizeMagicAndFields) {
  auto good = vpool_global_account({}, {});
  ASSERT_EQ(good.size(), 64u);
  auto r = parse_vpool_global_account(good.bytes());
  ASSERT_TRUE(r.has_value());
  // These expected values are the defaults of the fixture's header fields.
  EXPECT_EQ(r->total_slots, 2u);
  EXPECT_EQ(r->next_pool_id, 3u);
  EXPECT_EQ(r->fee_balance, 5'000'000u);
  EXPECT_EQ(r->total_volume, 900'000'000u);
  EXPECT_EQ(r->active_pools, 1u);
  EXPECT_EQ(r->graduated_pools, 1u);

  // One byte below the 64-byte header.
  auto short_one = vpool_global_account({}, {}).resize(63);
  EXPECT_TRUE(decodes_as(parse_vpool_global_account(short_one.bytes()), Error::InvalidDataSize));
  // The size stays at 64 here, so the size check passes and only the last character of the magic
  // can cause the error.
  auto wrong = vpool_global_account({}, {}).magic("GPVOOLS?");
  EXPECT_TRUE(decodes_as(parse_vpool_global_account(wrong.bytes()), Error::InvalidDiscriminator));
}

TEST(VpoolSlot, DecodesSlotsAtTheirStride) {
  VpoolSlotFields first;
  VpoolSlotFields second;
  second.status = 2;
  second.pool_id = 77;
  second.creator = fixture_key(0x31);
  // With no zero byte in the field, the accessor has to stop at the field's end instead of at a
  // terminator.
  second.name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // all 32 bytes
  second.symbol = "AB";
  // The largest value shows that all 64 bits survive the read.
  second.sol_raised = std::numeric_limits<uint64_t>::max();
  second.real_mint = fixture_key(0x32);
  second.real_pool = fixture_key(0x33);
  second.graduated_at = 1'710'000'000;
  auto acc = vpool_global_account(VpoolHeaderFields{}, {first, second});
  // Written by raw offset from the second slot's start, 64 + 10,240 = 10,304, so word_420 lies at
  // byte 10,724 of the account.
  acc.u64(vpool_slot_offset(1) + 420, 999).u8(vpool_slot_offset(1) + 396, 4);

  // The first slot keeps the fixture's defaults, which proves that the changes to the second did
  // not spill over.
  auto s0 = parse_vpool_slot(acc.bytes(), vpool_slot_offset(0));
  ASSERT_TRUE(s0.has_value());
  EXPECT_EQ(s0->status, 1);
  EXPECT_EQ(get_vpool_slot_name(*s0), "Test Token");
  EXPECT_EQ(get_vpool_slot_symbol(*s0), "TEST");
  EXPECT_EQ(s0->base_price, 1'000u);
  EXPECT_EQ(s0->slope, 5'000'000u);
  EXPECT_EQ(s0->total_supply, 1'000'000'000'000'000'000u);
  EXPECT_EQ(s0->tokens_sold, 250'000'000u);
  EXPECT_EQ(s0->created_at, 1'700'000'000);
  EXPECT_EQ(s0->total_buys, 100u);
  EXPECT_EQ(s0->total_sells, 50u);

  auto s1 = parse_vpool_slot(acc.bytes(), vpool_slot_offset(1));
  ASSERT_TRUE(s1.has_value());
  EXPECT_EQ(s1->status, 2);
  EXPECT_EQ(vpool_status_name(s1->status), "GRADUATED");
  EXPECT_EQ(s1->pool_id, 77u);
  EXPECT_EQ(s1->creator, fixture_key(0x31));
  EXPECT_EQ(get_vpool_slot_name(*s1), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  EXPECT_EQ(get_vpool_slot_symbol(*s1), "AB");
  EXPECT_EQ(s1->sol_raised, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(s1->graduated_at, 1'710'000'000);
  EXPECT_EQ(s1->real_mint, fixture_key(0x32));
  EXPECT_EQ(s1->real_pool, fixture_key(0x33));
  EXPECT_EQ(s1->byte_396, 4);
  EXPECT_EQ(s1->word_420, 999u);
}

// The graduated pool's address comes first, its mint second; the tool server reads the mint at
// 312 too.
TEST(VpoolSlot, RealPoolAtTwoEightyRealMintAtThreeTwelve) {
  // The keys are written by raw offset and not through the fixture's named fields, so a swap made
  // in both the fixture and the parser would still show.
  auto acc = vpool_global_account({}, {VpoolSlotFields{}, VpoolSlotFields{}});
  acc.key(vpool_slot_offset(1) + 280, fixture_key(0x41))
      .key(vpool_slot_offset(1) + 312, fixture_key(0x42));
  auto s = parse_vpool_slot(acc.bytes(), vpool_slot_offset(1));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->real_pool, fixture_key(0x41));
  EXPECT_EQ(s->real_mint, fixture_key(0x42));
}

TEST(VpoolSlot, NeedsFourHundredFortyBytesAtTheOffset) {
  auto acc = vpool_global_account({}, {VpoolSlotFields{}});
  struct Case {
    size_t size;
    size_t offset;
    bool ok;
  };
  // The first two cases differ by one byte around the 440-byte limit. In the third the offset
  // equals the size and leaves 0 bytes; in the fourth it exceeds the size, where an unguarded
  // subtraction would wrap.
  const Case cases[] = {
      {64 + 440, 64, true},
      {64 + 439, 64, false},
      {64 + 10240, 64 + 10240, false},  // one slot past the end
      {100, 10'000'000, false},         // offset beyond the data
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto data = acc.bytes();
    data.resize(c.size);
    // An empty optional stands for a successful decode.
    EXPECT_TRUE(decodes_as(parse_vpool_slot(data, c.offset),
                           c.ok ? std::nullopt : std::optional(Error::InvalidDataSize)));
  }
}

TEST(VpoolSlot, GraduationTargetAndProgress) {
  struct Case {
    uint64_t buys, sells, raised;
    uint64_t target;
    double pct;
  };
  constexpr uint64_t kSol = 1'000'000'000;
  // With 1 buy and 5 sells the ratio stops at 10,000 bps, so the target is 20 SOL and 30 SOL
  // raised reads as 150 %. In the last case 3,333 * 8,000 / 10,000 is cut to 2,666, which leaves
  // 7,334 bps or 73.34 SOL.
  const Case cases[] = {
      {0, 0, 0, 100 * kSol, 0.0},
      {0, 1'000, 50 * kSol, 100 * kSol, 50.0},  // no buys: sells ignored
      {100, 50, 30 * kSol, 60 * kSol, 50.0},
      {1, 5, 30 * kSol, 20 * kSol, 150.0},  // not clamped at 100
      {100, 100, 0, 20 * kSol, 0.0},
      {100, 0, 100 * kSol, 100 * kSol, 100.0},
      // Products beyond 64 bits are taken in 128: ratio 1/3 → 3333 bps.
      {std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max() / 3, 0,
       (10'000 - 3'333 * 8'000 / 10'000) * 10'000'000ull, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buys);
    VpoolSlot s;
    s.total_buys = c.buys;
    s.total_sells = c.sells;
    s.sol_raised = c.raised;
    EXPECT_EQ(compute_vpool_graduation_target(s), c.target);
    EXPECT_DOUBLE_EQ(compute_vpool_progress_pct(s), c.pct);
  }
}

TEST(VpoolSlot, StatusNames) {
  EXPECT_EQ(vpool_status_name(0), "FREE");
  EXPECT_EQ(vpool_status_name(1), "ACTIVE");
  EXPECT_EQ(vpool_status_name(3), "FLUSHED");
  // The first value past the name table, then the largest a byte can hold.
  EXPECT_EQ(vpool_status_name(4), "UNKNOWN");
  EXPECT_EQ(vpool_status_name(255), "UNKNOWN");
}

}  // namespace
}  // namespace vmr
