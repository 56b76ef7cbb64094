/*
 * Turns failed address derivations into one line on stderr and InvalidArgument, so a caller only
 * has to hand the error on without printing again.
 */
#include "protocol/cl/cl_accounts.hpp"

#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "protocol/cl/instructions.hpp"

namespace vmr {

Result<Pubkey> derive_cl_state(const Pubkey& program_id, const Pubkey& pool) {
  auto state = derive_cl_state_pda(program_id, pool);
  if (!state) {
    stderr_write("Error: Failed to derive CL state PDA\n");
    return fail(Error::InvalidArgument);
  }
  // The bump is dropped, since callers of this wrapper use the address alone.
  return state->address;
}

Result<UserTokenAccounts> derive_cl_user_tokens(const Pubkey& user, const PoolAccount& pool) {
  // Derivation only computes an address; whether the token account exists is not looked up here.
  auto token0 = derive_ata(user, pool.mint0, kTokenProgramId);
  if (!token0) {
    stderr_write("Error: Failed to derive token0 ATA\n");
    return fail(Error::InvalidArgument);
  }
  auto token1 = derive_ata(user, pool.mint1, kTokenProgramId);
  if (!token1) {
    stderr_write("Error: Failed to derive token1 ATA\n");
    return fail(Error::InvalidArgument);
  }
  return UserTokenAccounts{*token0, *token1};
}

}  // namespace vmr
