#include "protocol/vpool/launch_addresses.hpp"

#include <array>
#include <string_view>

namespace vmr {
namespace {

Result<ProgramAddress> derive_by_pool_id(const Pubkey& program_id, std::string_view seed,
                                         uint32_t pool_id) {
  std::array<uint8_t, 4> id{};
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(pool_id >> (8 * i));
  const PdaSeed seeds[] = {PdaSeed::text(seed), PdaSeed::bytes(id)};
  return find_program_address(seeds, program_id);
}

Result<ProgramAddress> derive_by_text(const Pubkey& program_id, std::string_view seed) {
  const PdaSeed seeds[] = {PdaSeed::text(seed)};
  return find_program_address(seeds, program_id);
}

}  // namespace

Result<ProgramAddress> derive_global_vpool_pda(const Pubkey& program_id) {
  return derive_by_text(program_id, "global_vpool");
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
Result<ProgramAddress> derive_protocol_config_pda(const Pubkey& program_id) {
  return derive_by_text(program_id, "pconfig");
}

}  // namespace vmr
