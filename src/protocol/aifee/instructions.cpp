/*
 * Fills a caller's Instruction in place for each of the three AI fee operations: the program id,
 * the accounts in a fixed order, then the data. The size given to InstructionData equals the bytes
 * written: 8 for the tag alone, 10 with one fee, 12 with two.
 */
#include "protocol/aifee/instructions.hpp"

#include <array>

#include "core/instruction_data.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

using M = AccountMeta;

}  // namespace

// The payer is writable only here, where its lamports fund the new account through the System
// program.
void build_aifee_init_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& ai_fee,
                         const Pubkey& pool, const Pubkey& payer) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(ai_fee), M::writable(pool), M::writable_signer(payer),
                              M::readonly(kSystemProgramId)},
                   InstructionData<8>().u64(kAiFeeInitTag).done());
}

void build_aifee_update_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& ai_fee,
                           const Pubkey& pool, const Pubkey& payer, uint16_t fee_bps) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(ai_fee), M::writable(pool), M::readonly_signer(payer)},
                   InstructionData<10>().u64(kAiFeeUpdateTag).u16(fee_bps).done());
}

// Bounds are written as given, minimum first; their order is checked earlier, in aifee_config.
void build_aifee_config_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& ai_fee,
                           const Pubkey& pool, const Pubkey& payer, uint16_t min_bps,
                           uint16_t max_bps) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(ai_fee), M::writable(pool), M::readonly_signer(payer)},
                   InstructionData<12>().u64(kAiFeeConfigTag).u16(min_bps).u16(max_bps).done());
}

}  // namespace vmr
