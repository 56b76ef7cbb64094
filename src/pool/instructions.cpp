#include "pool/instructions.hpp"

#include "core/pda.hpp"
#include "core/well_known.hpp"

// What every group of builders (instructions_*.cpp) leans on: the deadline they stamp and where a
// pool's vaults live.

namespace vmr {

int64_t instruction_deadline(const Seams& seams) {
  return seams.now_ms() / 1000 + kInstructionDeadlineSeconds;
}

Result<Pubkey> derive_pool_vault(const Pubkey& pool, const Pubkey& mint) {
  return derive_ata(pool, mint, kTokenProgramId);
}

}  // namespace vmr
