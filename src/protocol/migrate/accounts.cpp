/*
 * Decodes two account layouts by reading fixed offsets into plain structs. Each parser checks the
 * length once, before its first read, and that single check covers all the reads after it.
 */
#include "protocol/migrate/accounts.hpp"

#include "core/little_endian.hpp"

namespace vmr {

Result<MigConfig> parse_mig_config(std::span<const uint8_t> data) {
  if (data.size() < kMigConfigMinSize) return fail(Error::InvalidData);
  const ByteReader r(data);
  MigConfig c;
  c.authority = r.pubkey(40);
  c.daily_migration_cap = r.u64(72);
  c.daily_sol_cap = r.u64(80);
  c.migrated_today = r.u64(88);
  c.sol_sold_today = r.u64(96);
  c.day = r.u32(104);
  c.total_supply = r.u64(128);
  c.distributed = r.u64(136);
  c.split = {r.u8(144), r.u8(145), r.u8(146)};
  // Kept as a raw byte, so a status outside MigConfigStatus is passed on rather than rejected.
  c.status = r.u8(147);
  c.vesting_rate_bps = r.u16(148);
  c.cooldown_seconds = r.u32(152);
  c.dao_treasury = r.pubkey(196);
  c.lp_accumulator = r.pubkey(228);
  c.sol_to_creator = r.u64(292);
  c.sol_to_dao = r.u64(300);
  c.sol_to_lp = r.u64(308);
  c.total_sol = r.u64(316);
  c.migrated_tokens = r.u64(324);
  c.users = r.u64(332);
  c.tokens_per_sol = r.u64(340);
  // The highest offset read, well inside the 512 bytes required. Only the value 1 counts as true.
  c.mint_authority = r.u8(349) == 1;
  return c;
}

Result<RefLink> parse_ref_link(std::span<const uint8_t> data) {
  if (data.size() < kRefLinkMinSize) return fail(Error::InvalidData);
  const ByteReader r(data);
  // Tested after the length, so short data gives InvalidData even when its magic is wrong too.
  if (!r.matches(0, "REFLINK!")) return fail(Error::InvalidDiscriminator);
  return RefLink{
      .pool = r.pubkey(8),
      .referrer = r.pubkey(40),
      .parent = r.pubkey(72),
      .total_earned = r.u64(104),
      .claimed = r.u64(112),
      .referrals = r.u32(120),
      .level = r.u8(124),
  };
}

}  // namespace vmr
