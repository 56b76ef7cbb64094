// The program addresses of the farm feature and the reading of a farm's pool.
//
// Under the protocol program `program_id` (the configuration's):
//   farm           "farm", pool
//   vault          "vault", pool, mint   (the LP vault with the pool's LP mint, the reward vault
//                                         with the farm's reward mint)
//   user position  "ufarm", farm, owner
// A user's LP and reward token accounts are their associated token accounts under SPL Token.
// Derivations return find_program_address's failure; callers print their own message.
#pragma once

#include <cstdint>
#include <span>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/pda.hpp"

namespace vmr {

Result<ProgramAddress> derive_farm_pda(const Pubkey& program_id, const Pubkey& pool);
Result<ProgramAddress> derive_farm_vault_pda(const Pubkey& program_id, const Pubkey& pool,
                                             const Pubkey& mint);
// Also used by the wallet commands' farm claims.
Result<ProgramAddress> derive_user_position_pda(const Pubkey& program_id, const Pubkey& farm,
                                                const Pubkey& owner);

// Decodes a farm's pool account. Farms exist for two-token pools only: data that begins with the
// N-token pool magic prints "Error: this is an N-pool (3+ tokens). Farms work on 2-token pools
// only.\n", any other data that is no pool prints "Error: Invalid pool data\n"; both give
// InvalidArgument.
Result<PoolAccount> load_farm_pool(std::span<const uint8_t> data);

}  // namespace vmr
