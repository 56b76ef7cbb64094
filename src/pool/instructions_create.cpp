/*
 * Fills an Instruction record supplied by the caller with the program id, an ordered account list
 * and a little-endian payload that opens with an eight-byte tag. The three init builders share one
 * helper and differ only in their tag and in the account that takes the second slot; pool creation
 * and the two N-token registrations lay out their own lists. The sizes of the lists and payloads
 * are fixed at compile time, and the builders return no status.
 */
#include "core/instruction_data.hpp"
#include "pool/instructions.hpp"

// A pool's creation and the set-up steps that give it vaults and an LP mint (two-token and
// N-token pools alike).

namespace vmr {
namespace {

using M = AccountMeta;

// The set-up instructions of a created pool: pool, the recorded account, payer, System program.
void fill_init(Instruction& ix, const Pubkey& program_id, uint64_t tag, const Pubkey& pool,
               const Pubkey& account, const Pubkey& payer, const Pubkey& system_program) {
  // The payer is a writable signer because lamports can leave an account only if it is writable,
  // and the System program also wants the payer's signature. The payload is the bare tag.
  fill_instruction(ix, program_id,
                   std::array{M::writable(pool), M::writable(account), M::writable_signer(payer),
                              M::readonly(system_program)},
                   TaggedData<8>(tag).done());
}

}  // namespace

void build_create_pool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                          const Pubkey& mint0, const Pubkey& mint1, const Pubkey& payer,
                          const Pubkey& system_program, uint64_t amp, uint8_t bump) {
  // The 25 bytes are tag 8, amp 8, bump 1 and rent 8, so a new field must also change the template
  // argument. The rent is a constant here, unlike in the N-token creation, where the caller passes
  // it.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(pool), M::readonly(mint0), M::readonly(mint1),
                 M::writable_signer(payer), M::readonly(system_program)},
      TaggedData<25>(kCreatePoolTag).u64(amp).u8(bump).u64(kPoolAccountRentLamports).done());
}

void build_init_vault0_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                          const Pubkey& vault0, const Pubkey& payer, const Pubkey& system_program) {
  fill_init(ix, program_id, kInitVault0Tag, pool, vault0, payer, system_program);
}

void build_init_vault1_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                          const Pubkey& vault1, const Pubkey& payer, const Pubkey& system_program) {
  fill_init(ix, program_id, kInitVault1Tag, pool, vault1, payer, system_program);
}

void build_init_lp_mint_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                           const Pubkey& lp_mint, const Pubkey& payer,
                           const Pubkey& system_program) {
  fill_init(ix, program_id, kInitLpMintTag, pool, lp_mint, payer, system_program);
}

void build_register_npool_vault_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& npool,
                                   const Pubkey& vault, const Pubkey& payer, uint8_t index) {
  // The vault is read-only and no System program is listed, in contrast to the init steps above.
  // The index is written as given in one byte, making 8 + 1 = 9; its range is not checked here.
  fill_instruction(ix, program_id,
                   std::array{M::writable(npool), M::readonly(vault), M::writable_signer(payer)},
                   TaggedData<9>(kRegisterNPoolVaultTag).u8(index).done());
}

void build_register_npool_lp_mint_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& npool,
                                     const Pubkey& lp_mint, const Pubkey& payer) {
  // No index is needed, as there is one LP mint, so the tag is the whole payload.
  fill_instruction(ix, program_id,
                   std::array{M::writable(npool), M::readonly(lp_mint), M::writable_signer(payer)},
                   TaggedData<8>(kRegisterNPoolLpMintTag).done());
}

}  // namespace vmr
