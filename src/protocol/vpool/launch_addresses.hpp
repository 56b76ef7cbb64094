// Program addresses of virtual pools that the farming and ve-staking subcommands use, each under
// the protocol program `program_id`; a pool id is written as its 4 bytes, u32 little-endian.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/pda.hpp"

namespace vmr {

Result<ProgramAddress> derive_global_vpool_pda(const Pubkey& program_id);  // "global_vpool"
Result<ProgramAddress> derive_vpool_mint_pda(const Pubkey& program_id, uint32_t pool_id);
Result<ProgramAddress> derive_vpool_treasury_pda(const Pubkey& program_id, uint32_t pool_id);
Result<ProgramAddress> derive_vpool_farm_vault_pda(const Pubkey& program_id, uint32_t pool_id);
Result<ProgramAddress> derive_vpool_vestake_vault_pda(const Pubkey& program_id, uint32_t pool_id);
Result<ProgramAddress> derive_protocol_config_pda(const Pubkey& program_id);  // "pconfig"

}  // namespace vmr
