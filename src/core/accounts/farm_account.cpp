/*
 * Decodes farm records and users' farm positions from raw account bytes. Both parsers run
 * check_account before touching a field and pass its error on unchanged; after that, fields are
 * copied from fixed offsets.
 */
#include "core/accounts/farm_account.hpp"

#include "core/accounts/account_check.hpp"
#include "core/little_endian.hpp"

namespace vmr {

Result<FarmAccount> parse_farm_account(std::span<const uint8_t> data) {
  // The minimum ends exactly at the last field: last_update at 112 plus 8 bytes is 120.
  auto checked = check_account(data, kFarmAccountMinSize, kFarmMagic);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  FarmAccount f;
  f.discriminator = r.bytes<8>(0);
  f.pool = r.pubkey(8);
  f.reward_mint = r.pubkey(40);
  f.reward_rate = r.u64(72);
  f.start_time = r.i64(80);
  f.end_time = r.i64(88);
  f.total_staked = r.u64(96);
  f.acc_reward_per_share = r.u64(104);
  f.last_update = r.i64(112);
  return f;
}

Result<UserFarmPosition> parse_user_farm_position_account(std::span<const uint8_t> data) {
  // Likewise locked_until at 88 plus 8 bytes is 96, so no read can pass the end.
  auto checked = check_account(data, kUserFarmAccountMinSize, kUserFarmMagic);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  UserFarmPosition u;
  u.discriminator = r.bytes<8>(0);
  u.farm = r.pubkey(8);
  u.owner = r.pubkey(40);
  u.staked = r.u64(72);
  u.reward_debt = r.u64(80);
  u.locked_until = r.i64(88);
  return u;
}

}  // namespace vmr
