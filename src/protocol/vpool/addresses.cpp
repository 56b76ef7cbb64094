/*
 * Derives the program addresses of the virtual-pool accounts, each from a fixed text and, where
 * needed, a number and keys. Numbers become four little-endian bytes before they join the seed
 * list. The accounts that depend only on a pool id share one helper, and the others build their
 * own lists. Each path ends in find_program_address, whose result is returned as it is.
 */
#include "protocol/vpool/addresses.hpp"

#include <array>

namespace vmr {
namespace {

using U32Seed = std::array<uint8_t, 4>;

// Shifts instead of copying memory, so the bytes are the same on any host: 298 is 0x12A and gives
// 2A 01 00 00.
U32Seed le_u32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// A seed text followed by a pool id.
Result<ProgramAddress> derive_by_pool_id(const Pubkey& program_id, std::string_view prefix,
                                         uint32_t pool_id) {
  // Kept in a named local so the bytes are still there while find_program_address runs.
  const U32Seed id = le_u32(pool_id);
  const PdaSeed seeds[] = {PdaSeed::text(prefix), PdaSeed::bytes(id)};
  return find_program_address(seeds, program_id);
}

}  // namespace

Result<ProgramAddress> derive_global_vpool_pda(const Pubkey& program_id) {
  const PdaSeed seeds[] = {PdaSeed::text("global_vpool")};
  return find_program_address(seeds, program_id);
}

Result<ProgramAddress> derive_vpool_mint_pda(const Pubkey& program_id, uint32_t pool_id) {
  return derive_by_pool_id(program_id, "vpmint", pool_id);
}

Result<ProgramAddress> derive_vpool_treasury_pda(const Pubkey& program_id, uint32_t pool_id) {
  return derive_by_pool_id(program_id, "treasury", pool_id);
}

Result<ProgramAddress> derive_vpool_farm_vault_pda(const Pubkey& program_id, uint32_t pool_id) {
  return derive_by_pool_id(program_id, "farmvault", pool_id);
}

Result<ProgramAddress> derive_vpool_vestake_vault_pda(const Pubkey& program_id, uint32_t pool_id) {
  return derive_by_pool_id(program_id, "vestake", pool_id);
}

Result<ProgramAddress> derive_vpool_holder_claim_pda(const Pubkey& program_id, uint32_t pool_id,
                                                     const Pubkey& owner) {
  const U32Seed id = le_u32(pool_id);
  // Shares its "vpclaim" text with the creator claim below; the pool id in second place, where
  // that one has the global key, sets the two apart.
  const PdaSeed seeds[] = {PdaSeed::text("vpclaim"), PdaSeed::bytes(id), PdaSeed::key(owner)};
  return find_program_address(seeds, program_id);
}

Result<ProgramAddress> derive_vpool_creator_claim_pda(const Pubkey& program_id,
                                                      const Pubkey& global, uint32_t slot_index,
                                                      const Pubkey& owner) {
  const U32Seed slot = le_u32(slot_index);
  // The order of the seeds is part of the address, so swapping the slot and the global key would
  // derive a different account.
  const PdaSeed seeds[] = {PdaSeed::text("vpclaim"), PdaSeed::key(global), PdaSeed::bytes(slot),
                           PdaSeed::key(owner)};
  return find_program_address(seeds, program_id);
}

Result<ProgramAddress> derive_protocol_config_pda(const Pubkey& program_id) {
  const PdaSeed seeds[] = {PdaSeed::text("pconfig")};
  return find_program_address(seeds, program_id);
}

}  // namespace vmr
