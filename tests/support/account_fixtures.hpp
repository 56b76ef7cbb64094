// Account bytes for tests and sample data, laid out field by field at the protocol's offsets.
// The offsets are written here on their own, not taken from the decoders, so that a decoder that
// reads the wrong offset disagrees with its fixture.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr::testing {

// Puts little-endian values at named offsets of a zero-filled buffer of a fixed size. Writes past
// the end are dropped, so a fixture can be cut short with resize() after it is filled.
class AccountBuilder {
 public:
  explicit AccountBuilder(size_t size) : bytes_(size, 0) {}

  AccountBuilder& magic(std::string_view m) { return text(0, m); }
  AccountBuilder& text(size_t off, std::string_view t);
  AccountBuilder& u8(size_t off, uint8_t v) { return le(off, v, 1); }
  AccountBuilder& u16(size_t off, uint16_t v) { return le(off, v, 2); }
  AccountBuilder& u32(size_t off, uint32_t v) { return le(off, v, 4); }
  AccountBuilder& u64(size_t off, uint64_t v) { return le(off, v, 8); }
  AccountBuilder& i16(size_t off, int16_t v) { return le(off, static_cast<uint16_t>(v), 2); }
  AccountBuilder& i32(size_t off, int32_t v) { return le(off, static_cast<uint32_t>(v), 4); }
  AccountBuilder& i64(size_t off, int64_t v) { return le(off, static_cast<uint64_t>(v), 8); }
  AccountBuilder& key(size_t off, const Pubkey& k);
  AccountBuilder& fill(size_t off, size_t n, uint8_t v);
  AccountBuilder& resize(size_t n) {
    bytes_.resize(n, 0);
    return *this;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  AccountBuilder& le(size_t off, uint64_t v, size_t n);
  std::vector<uint8_t> bytes_;
};

// Whether a decoder's result is what a test expects: a record when `error` is empty, else refusal
// with that error. Use as ASSERT_TRUE(decodes_as(...)); it never reads error() of a success.
template <class T>
::testing::AssertionResult decodes_as(const Result<T>& r, std::optional<Error> error) {
  if (r.has_value()) {
    if (!error) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "decoded; expected " << error_name(*error);
  }
  if (error && r.error() == *error) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "refused with " << error_name(r.error());
  if (error) failure << "; expected " << error_name(*error);
  return failure;
}

// A key whose 32 bytes all equal `tag` (distinct, recognisable keys for fixtures).
Pubkey fixture_key(uint8_t tag);

// ---- Two-token pool, 1,024 bytes, "POOLSWAP" ----
struct PoolFields {
  Pubkey authority = fixture_key(1), mint0 = fixture_key(2), mint1 = fixture_key(3),
         vault0 = fixture_key(4), vault1 = fixture_key(5), lp_mint = fixture_key(6);
  uint64_t amp = 100, target_amp = 200, fee_bps = 4, admin_fee = 50;
  int64_t ramp_start = 1'700'000'000, ramp_end = 1'700'086'400;
  uint64_t balance0 = 1'000'000'000, balance1 = 2'000'000'000, lp_supply = 3'000'000'000;
  uint64_t admin_fee0 = 11, admin_fee1 = 12, volume0 = 5'000, volume1 = 6'000;
  uint8_t paused = 0, bump = 254, vault0_bump = 253, vault1_bump = 252, lp_bump = 251;
  Pubkey pending_authority{};
  uint64_t trade_count = 7, trade_sum = 77;
  uint32_t trade_max = 1'100'000, trade_min = 900'000, hour_slot = 480'000, day_slot = 20'000;
  uint8_t hourly_index = 5, daily_index = 2;
};
AccountBuilder pool_account(const PoolFields& f = {});
// The builder's bytes decoded as a two-token pool; a refusal fails the test and gives an empty
// record rather than reading one that is not there.
PoolAccount decoded_pool(const AccountBuilder& b);
// Offsets of the pool's configuration block and candle rings.
inline constexpr size_t kPoolCbEnabledAt = 416, kPoolRlEnabledAt = 448, kPoolOracleEnabledAt = 480,
                        kPoolOracle0At = 492, kPoolOracle1At = 524, kPoolHourlyAt = 544,
                        kPoolDailyAt = 832, kCandleBytes = 12;
struct CandleFields {
  uint32_t open = 0;
  uint16_t high_delta = 0, low_delta = 0;
  int16_t close_delta = 0;
  uint16_t volume = 0;
};
// Writes candle `slot` of the hourly (daily = false) or daily ring.
void put_candle(AccountBuilder& b, bool daily, size_t slot, const CandleFields& c);

// ---- N-token pool, 2,048 bytes, "NPOOLSWA" ----
struct NPoolFields {
  Pubkey authority = fixture_key(1);
  uint8_t n_tokens = 3, paused = 0, bump = 250;
  uint64_t amp = 50, fee_bps = 10, admin_fee = 20, lp_supply = 9'000;
  Pubkey lp_mint = fixture_key(9);
};
// Token i (0..7) has mint fixture_key(0x20 + i), vault fixture_key(0x40 + i), balance 1000 * (i+1).
AccountBuilder npool_account(const NPoolFields& f = {});

// ---- Farm (120 bytes, "FARMSWAP") and user farm position (96 bytes, "UFARMSWA") ----
struct FarmFields {
  Pubkey pool = fixture_key(1), reward_mint = fixture_key(2);
  uint64_t reward_rate = 1'000, total_staked = 5'000'000, acc_reward_per_share = 123'456;
  int64_t start_time = 1'700'000'000, end_time = 1'800'000'000, last_update = 1'750'000'000;
};
AccountBuilder farm_account(const FarmFields& f = {});
struct UserFarmFields {
  Pubkey farm = fixture_key(3), owner = fixture_key(4);
  uint64_t staked = 42'000, reward_debt = 17;
  int64_t locked_until = 0;
};
AccountBuilder user_farm_account(const UserFarmFields& f = {});

// ---- Global virtual-pool account, "GPVOOLS!": 64-byte header, 10,240-byte slots ----
inline constexpr size_t kVpoolSlotBytes = 10240;
struct VpoolHeaderFields {
  uint32_t total_slots = 2, next_pool_id = 3, active_pools = 1, graduated_pools = 1;
  uint64_t fee_balance = 5'000'000, total_volume = 900'000'000;
};
struct VpoolSlotFields {
  uint8_t status = 1;
  uint32_t pool_id = 1;
  Pubkey creator = fixture_key(7);
  std::string_view name = "Test Token", symbol = "TEST";
  uint64_t base_price = 1'000, slope = 5'000'000, total_supply = 1'000'000'000'000'000'000ull;
  uint64_t tokens_sold = 250'000'000, sol_raised = 30'000'000'000;
  int64_t created_at = 1'700'000'000, graduated_at = 0;
  Pubkey real_mint{}, real_pool{};
  uint64_t total_buys = 100, total_sells = 50;
};
// A header of `slots.size()` slots: the account is 64 + slots * 10,240 bytes.
AccountBuilder vpool_global_account(const VpoolHeaderFields& h,
                                    const std::vector<VpoolSlotFields>& slots);

// ---- Lotteries: "LOTTERY!" (152+ bytes) and "!YRETTOL" (203+ bytes; on chain 256) ----
struct LotteryFields {
  Pubkey pool = fixture_key(1), authority = fixture_key(2), vault = fixture_key(3);
  uint64_t ticket_price = 1'000, total_tickets = 12, prize_pool = 12'000, winning_ticket = 4;
  int64_t end_time = 1'750'000'000;
  uint8_t drawn = 1, claimed = 0;
};
AccountBuilder lottery_account(const LotteryFields& f = {}, size_t size = 152);
struct LotteryExtFields {
  Pubkey pool = fixture_key(1), authority = fixture_key(2), vault = fixture_key(3),
         lp_mint = fixture_key(4), winner = fixture_key(5);
  uint64_t ticket_price = 2'000, total_tickets = 9, total_lp_locked = 18'000;
  int64_t end_time = 1'760'000'000;
  uint8_t drawn = 0, claimed = 0, bump = 249;
};
AccountBuilder lottery_ext_account(const LotteryExtFields& f = {}, size_t size = 256);

// ---- Order book, "ORDERBOK": 80-byte header, then 64-byte orders ----
struct OrderFields {
  Pubkey owner = fixture_key(8);
  uint64_t price = 1'000'000, amount = 500;
  int64_t expiry = 0;
  uint8_t side = 0, active = 1;
};
// `order_count` is written as given; order j goes to slot j. The account is `size` bytes (4,736 on
// chain); orders that do not fit are cut off.
AccountBuilder orderbook_account(uint8_t order_count, const std::vector<OrderFields>& orders,
                                 size_t size = 4736);

// ---- Governance proposal, "GOVPROP!", 200+ bytes (on chain 256) ----
struct GovFields {
  Pubkey pool = fixture_key(1), key_at_40 = fixture_key(2);
  uint8_t proposal_type = 1, status = 0;
  uint64_t value = 30, votes_for = 600, votes_against = 400, quorum_base = 10'000;
  std::string_view description = "Lower the fee";
};
AccountBuilder gov_proposal_account(const GovFields& f = {}, size_t size = 256);

// ---- ML brain, "MLBRAIN!", 1,192+ bytes (on chain 8,192) ----
struct MlFields {
  Pubkey pool = fixture_key(1), authority = fixture_key(2);
  uint8_t enabled = 1, auto_apply = 0, last_action = 3, last_state = 13, is_stable = 1;
  uint16_t observations = 150, train_count = 12;
  uint32_t epoch = 4, last_train_slot = 1'000, last_action_slot = 1'010;
  uint16_t alpha = 100, epsilon = 50, min_fee = 1, max_fee = 100, min_amp = 10, max_amp = 1'000;
  uint16_t w_stability = 1, w_volume = 2, w_traders = 3, w_tvl = 4, w_fees = 5;
  std::array<uint64_t, 4> ema{180, 188, 196, 204};
};
// Q-table cell (state s, action a) holds s * 100 - a (negative for state 0).
AccountBuilder ml_brain_account(const MlFields& f = {}, size_t size = 8192);

// ---- Concentrated liquidity: pool "CLPOOL!!" (112+; 512 on chain), position "CLPOSIT!" ----
struct ClPoolFields {
  Pubkey base_pool = fixture_key(1), authority = fixture_key(2);
  int16_t tick_lower = -100, tick_upper = 200, current_tick = 50;
  uint8_t initialized = 1;
  uint64_t sqrt_price = 1'000'000'000'000, liquidity = 777, fee_growth_0 = 3, fee_growth_1 = 4;
};
AccountBuilder cl_pool_account(const ClPoolFields& f = {}, size_t size = 512);
struct ClPositionFields {
  Pubkey owner = fixture_key(3), cl_pool = fixture_key(4);
  int16_t tick_lower = -32768, tick_upper = 32767;
  uint64_t liquidity = 888, fee_inside_0 = 5, fee_inside_1 = 6, tokens_owed_0 = 7,
           tokens_owed_1 = 8;
  int64_t created_at = 1'700'000'123;
};
AccountBuilder cl_position_account(const ClPositionFields& f = {}, size_t size = 256);

// ---- Migration pool, "MIGPOOL!", 512 bytes ----
struct MigrationFields {
  Pubkey authority = fixture_key(1), old_mint = fixture_key(2), new_mint = fixture_key(3),
         old_vault = fixture_key(4), new_vault = fixture_key(5);
  uint8_t migration_type = 3, flags = 1, paused = 0, bump = 248, old_decimals = 6, new_decimals = 9;
  int64_t start_time = 1'700'000'000, end_time = 1'800'000'000;
  std::array<uint64_t, 5> params{1, 2, 3, 4, 5};
  uint64_t total_migrated_old = 1'000, total_migrated_new = 2'000, fees_collected = 30,
           user_count = 4, tx_count = 5, total_deposited_new = 10'000;
  int64_t last_migrate_time = 1'750'000'000;
  std::string_view name = "Old to New", description = "Swap the old token for the new one";
  uint16_t referral_bps = 250;
  uint8_t referral_levels = 3, l2_decay = 50, l3_decay = 25;
};
AccountBuilder migration_pool_account(const MigrationFields& f = {});

// ---- SPL Token accounts (token program layouts) ----
// A mint of 82 bytes: mint authority COption (4-byte tag + key), supply, decimals,
// is_initialized, freeze authority COption.
AccountBuilder spl_mint_account(uint8_t decimals, bool initialized = true,
                                uint64_t supply = 1'000'000);
// A token account of 165 bytes: mint, owner, amount, ... state 1 (initialised).
AccountBuilder spl_token_account(const Pubkey& mint, const Pubkey& owner, uint64_t amount);

}  // namespace vmr::testing
