// The program addresses of the virtual-pool feature, all under the protocol program `program_id`
// (the configuration's). A pool id is written as its 4 bytes, u32 little-endian; "owner" is the
// signer's key.
//
//   global virtual-pool account   "global_vpool"
//   token mint of a pool          "vpmint", pool id      (also the mint's authority)
//   treasury of a pool            "treasury", pool id
//   farm vault of a pool          "farmvault", pool id
//   ve-stake vault of a pool      "vestake", pool id
//   holder vesting claim          "vpclaim", pool id, owner
//   creator vesting claim         "vpclaim", global account, slot index (u32 LE), owner
//   protocol configuration        "pconfig"
//
// Every derivation gives find_program_address's failure unchanged; callers print their own
// message.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/pda.hpp"

namespace vmr {

Result<ProgramAddress> derive_global_vpool_pda(const Pubkey& program_id);
Result<ProgramAddress> derive_vpool_mint_pda(const Pubkey& program_id, uint32_t pool_id);
Result<ProgramAddress> derive_vpool_treasury_pda(const Pubkey& program_id, uint32_t pool_id);
Result<ProgramAddress> derive_vpool_farm_vault_pda(const Pubkey& program_id, uint32_t pool_id);
Result<ProgramAddress> derive_vpool_vestake_vault_pda(const Pubkey& program_id, uint32_t pool_id);
Result<ProgramAddress> derive_vpool_holder_claim_pda(const Pubkey& program_id, uint32_t pool_id,
                                                     const Pubkey& owner);
Result<ProgramAddress> derive_vpool_creator_claim_pda(const Pubkey& program_id,
                                                      const Pubkey& global, uint32_t slot_index,
                                                      const Pubkey& owner);
Result<ProgramAddress> derive_protocol_config_pda(const Pubkey& program_id);

}  // namespace vmr
