// The program addresses of the migration feature, each found under the protocol program in use,
// and the associated token accounts that serve as pool vaults and user accounts.
#pragma once

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/pda.hpp"

namespace vmr {

// The migration pool of an (old mint, new mint) pair: seeds "migpool", old mint, new mint. The
// order of the mints matters.
Result<ProgramAddress> derive_migration_pool_pda(const Pubkey& program_id, const Pubkey& old_mint,
                                                 const Pubkey& new_mint);

// A user's vesting claim record of a pool: seeds "migclm", pool, user.
Result<ProgramAddress> derive_migration_claim_pda(const Pubkey& program_id, const Pubkey& pool,
                                                  const Pubkey& user);

// A referrer's link account of a pool: seeds "reflink", pool, referrer.
Result<ProgramAddress> derive_reflink_pda(const Pubkey& program_id, const Pubkey& pool,
                                          const Pubkey& referrer);

// The external-migration configuration of a new mint: seeds "migcfg", new mint.
Result<ProgramAddress> derive_migconfig_pda(const Pubkey& program_id, const Pubkey& new_mint);

// The SPL Token associated token account of `owner` for `mint`: a pool's vaults (owner the pool)
// and every user account of the feature.
Result<Pubkey> derive_migration_token_account(const Pubkey& owner, const Pubkey& mint);

}  // namespace vmr
