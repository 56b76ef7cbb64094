// Native SOL around a pool trade: a pool side whose mint is the wrapped-SOL mint is paid from the
// signer's lamports (moved into the signer's wrapped-SOL token account and synced into its token
// balance before the trade) and paid out as lamports (the account closed after the trade).
#pragma once

#include <cstdint>
#include <vector>

#include "core/base58.hpp"
#include "core/instruction.hpp"

namespace vmr {

// Appends System Transfer of `lamports` from `owner` to `wsol_account`, then SPL Token SyncNative
// of that account. `wsol_account` must be the owner's wrapped-SOL token account and exist by the
// time these run (an idempotent creation earlier in the transaction is enough).
void append_wrap_sol(std::vector<Instruction>& list, const Pubkey& owner,
                     const Pubkey& wsol_account, uint64_t lamports);

// Appends SPL Token CloseAccount of `wsol_account`, its lamports going to `owner`, who signs.
void append_unwrap_sol(std::vector<Instruction>& list, const Pubkey& owner,
                       const Pubkey& wsol_account);

}  // namespace vmr
