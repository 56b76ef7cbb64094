/*
 * Builds the four ML-brain instructions by passing fill_instruction a program id, an account list
 * in fixed order and a data buffer whose template argument is its exact length. The builders share
 * no state and do not depend on each other. Each data block opens with the 8-byte tag that names
 * the instruction. Train and apply put the brain in the pool's place when no pool is given, which
 * keeps the payer third.
 */
#include "protocol/ml/instructions.hpp"

#include <array>

#include "core/instruction_data.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

using M = AccountMeta;

}  // namespace

// The brain signs beside the payer, so the transaction needs both keys. Data length: 8 + 1 + 2 + 2
// + 4 + 4 + 1 + 2 = 24.
void build_ml_init_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                      const Pubkey& pool, const Pubkey& payer, const MlBrainBounds& bounds) {
  fill_instruction(ix, program_id,
                   std::array{M::writable_signer(brain), M::writable(pool),
                              M::writable_signer(payer), M::readonly(kSystemProgramId)},
                   InstructionData<24>()
                       .u64(kMlInitTag)
                       .u8(bounds.is_stable ? 1 : 0)
                       .u16(bounds.min_fee)
                       .u16(bounds.max_fee)
                       .u32(bounds.min_amp)
                       .u32(bounds.max_amp)
                       .u8(bounds.fee_step)
                       .u16(bounds.amp_step)
                       .done());
}

// Both flags are written on every call, so a caller changing one must also pass the other's
// current value.
void build_ml_config_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                        const Pubkey& pool, const Pubkey& payer, bool enabled, bool auto_apply) {
  fill_instruction(
      ix, program_id, std::array{M::writable(brain), M::readonly(pool), M::readonly_signer(payer)},
      InstructionData<10>().u64(kMlConfigTag).u8(enabled ? 1 : 0).u8(auto_apply ? 1 : 0).done());
}

void build_ml_train_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                       const std::optional<Pubkey>& pool, const Pubkey& payer,
                       const std::optional<Pubkey>& farm, const std::optional<Pubkey>& lottery,
                       uint64_t train_constant) {
  fill_instruction(
      ix, program_id,
      std::array{M::writable(brain), M::writable(pool.value_or(brain)), M::readonly_signer(payer)},
      InstructionData<18>().u64(kMlTrainTag).u16(kMlTrainIterations).u64(train_constant).done());
  // At most five accounts in all: the appends below cannot run out of room.
  if (farm) (void)ix.add_account(M::writable(*farm));
  // Comes after the farm when both are given; without a farm the lottery takes the fourth place.
  if (lottery) (void)ix.add_account(M::writable(*lottery));
}

// The action code is written as given, so the caller keeps it within 0..8.
void build_ml_apply_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                       const std::optional<Pubkey>& pool, const Pubkey& payer, uint8_t action) {
  fill_instruction(
      ix, program_id,
      std::array{M::writable(brain), M::writable(pool.value_or(brain)), M::readonly_signer(payer)},
      InstructionData<9>().u64(kMlApplyTag).u8(action).done());
}

}  // namespace vmr
