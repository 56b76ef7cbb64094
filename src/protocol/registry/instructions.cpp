/*
 * Fills in the pool registry's instructions and derives the registry's address. Each builder hands
 * fill_instruction the caller's Instruction, the program id, an account list and an 8-byte tag.
 * The program tells accounts apart by position, so the order in each list is part of the wire
 * format, as are the signer and writable flags. The keys share one type, so the compiler does not
 * notice two swapped arguments.
 */
#include "protocol/registry/instructions.hpp"

#include <array>

#include "core/instruction_data.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

using M = AccountMeta;

// The tag is written lowest byte first: 0xb2c3d4e5f6071829 becomes 29 18 07 F6 E5 D4 C3 B2.
std::array<uint8_t, 8> tag_only(uint64_t tag) { return InstructionData<8>().u64(tag).done(); }

}  // namespace

// The result carries the bump along with the address. The seed text and the program id fix both,
// so changing either points at a different account.
Result<ProgramAddress> derive_registry_pda(const Pubkey& program_id) {
  const PdaSeed seeds[] = {PdaSeed::text("registry")};
  return find_program_address(seeds, program_id);
}

void build_registry_init_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& registry,
                            const Pubkey& payer) {
  // The payer must be writable as well as a signer because its balance is debited; the System
  // program is listed because creating an account calls it.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(registry), M::writable_signer(payer), M::readonly(kSystemProgramId)},
      tag_only(kRegistryInitTag));
}

void build_register_pool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& registry,
                            const Pubkey& pool, const Pubkey& authority) {
  fill_instruction(
      ix, program_id,
      std::array{M::writable(registry), M::readonly(pool), M::readonly_signer(authority)},
      tag_only(kRegistryRegisterTag));
}

// Same accounts and flags as registering; the tag alone tells the two apart.
void build_unregister_pool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& registry,
                              const Pubkey& pool, const Pubkey& authority) {
  fill_instruction(
      ix, program_id,
      std::array{M::writable(registry), M::readonly(pool), M::readonly_signer(authority)},
      tag_only(kRegistryUnregisterTag));
}

// The new authority is only named here and does not sign; its signature is asked for by the
// completing instruction.
void build_registry_initiate_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                         const Pubkey& registry, const Pubkey& current_authority,
                                         const Pubkey& new_authority) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(registry), M::readonly_signer(current_authority),
                              M::readonly(new_authority)},
                   tag_only(kRegistryInitiateTransferTag));
}

void build_registry_complete_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                         const Pubkey& registry, const Pubkey& new_authority) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(registry), M::readonly_signer(new_authority)},
                   tag_only(kRegistryCompleteTransferTag));
}

// Has the same shape as completing, but the signer is the current authority, and the tag differs.
void build_registry_cancel_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                       const Pubkey& registry, const Pubkey& current_authority) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(registry), M::readonly_signer(current_authority)},
                   tag_only(kRegistryCancelTransferTag));
}

}  // namespace vmr
