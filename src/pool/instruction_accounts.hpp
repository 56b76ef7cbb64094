// The account list that the pool's builder files (instructions_*.cpp) share; the builders
// themselves are declared in pool/instructions.hpp.
#pragma once

#include <array>

#include "core/base58.hpp"
#include "core/instruction.hpp"

namespace vmr {

// The seven accounts shared by the swaps, the flash loan and the migration swap.
inline std::array<AccountMeta, 7> pool_trade_accounts(const Pubkey& pool, const Pubkey& vault0,
                                                      const Pubkey& vault1,
                                                      const Pubkey& user_token0,
                                                      const Pubkey& user_token1, const Pubkey& user,
                                                      const Pubkey& token_program) {
  return {AccountMeta::writable(pool),         AccountMeta::writable(vault0),
          AccountMeta::writable(vault1),       AccountMeta::writable(user_token0),
          AccountMeta::writable(user_token1),  AccountMeta::readonly_signer(user),
          AccountMeta::readonly(token_program)};
}

}  // namespace vmr
