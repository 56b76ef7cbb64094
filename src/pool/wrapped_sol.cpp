/*
 * Appends to the end of the caller's list, so call order is execution order: wrap before the
 * trade, unwrap after it.
 */
#include "pool/wrapped_sol.hpp"

#include "core/std_instructions.hpp"
#include "core/well_known.hpp"

namespace vmr {

void append_wrap_sol(std::vector<Instruction>& list, const Pubkey& owner,
                     const Pubkey& wsol_account, uint64_t lamports) {
  build_system_transfer_ix(list.emplace_back(), owner, wsol_account, lamports);
  // Must follow the transfer, which moves lamports but leaves the token balance unchanged until
  // this sync.
  build_token_sync_native_ix(list.emplace_back(), wsol_account);
}

void append_unwrap_sol(std::vector<Instruction>& list, const Pubkey& owner,
                       const Pubkey& wsol_account) {
  build_token_close_account_ix(list.emplace_back(), wsol_account, owner, owner, kTokenProgramId);
}

}  // namespace vmr
