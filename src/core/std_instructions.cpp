/*
 * Encodes calls to Solana's System, Associated Token Account, SPL Token and ComputeBudget programs
 * into an Instruction that the caller owns. Each builder passes a program id, an ordered account
 * list and a fixed-size data array to fill_instruction; the two token-account creators get there
 * through fill_ata_create. Programs read accounts by position, so the order in each list is part
 * of the format, as are the signer and writable marks. The builders keep no state, and placing the
 * instructions in a working order is left to the caller.
 */
#include "core/std_instructions.hpp"

#include <array>

#include "core/instruction_data.hpp"
#include "core/pda.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

// Instruction tags of the public programs.
constexpr uint32_t kSystemCreateAccount = 0;
constexpr uint32_t kSystemTransfer = 2;
// From here on tags are one byte, while the System tags above take four. The builder's u8 or u32
// call must match, or every later field shifts.
constexpr uint8_t kAtaCreateIdempotent = 1;
constexpr uint8_t kTokenTransfer = 3;
constexpr uint8_t kTokenMintTo = 7;
constexpr uint8_t kTokenCloseAccount = 9;
constexpr uint8_t kTokenSyncNative = 17;
constexpr uint8_t kTokenInitializeAccount3 = 18;
constexpr uint8_t kTokenInitializeMint2 = 20;
constexpr uint8_t kComputeSetUnitLimit = 2;
constexpr uint8_t kComputeSetUnitPrice = 3;

using M = AccountMeta;

// ND is the number of data bytes, 0 for the plain create and 1 for the idempotent one; the
// accounts are the same for both. The token program is a seed of the derived address as well as an
// account, so both uses must get the same key. Only the payer signs, so it can fund an account for
// another owner.
template <size_t ND>
void fill_ata_create(Instruction& ix, const Pubkey& payer, const Pubkey& owner, const Pubkey& mint,
                     const Pubkey& token_program, const std::array<uint8_t, ND>& data) {
  // A derivation fails only if all 256 candidates lie on the curve, which does not happen for
  // three 32-byte seeds; the all-zero key then stands in and the program refuses it.
  const Pubkey ata = derive_ata(owner, mint, token_program).value_or(Pubkey{});
  fill_instruction(
      ix, kAssociatedTokenProgramId,
      std::array{M::writable_signer(payer), M::writable(ata), M::readonly(owner), M::readonly(mint),
                 M::readonly(kSystemProgramId), M::readonly(token_program)},
      data);
}

}  // namespace

void build_system_create_account_ix(Instruction& ix, const Pubkey& from, const Pubkey& new_account,
                                    uint64_t lamports, uint64_t space, const Pubkey& owner) {
  // 4 + 8 + 8 + 32 = 52 bytes. The new account signs too, as the System program requires for an
  // address it is about to allocate.
  fill_instruction(
      ix, kSystemProgramId, std::array{M::writable_signer(from), M::writable_signer(new_account)},
      InstructionData<52>().u32(kSystemCreateAccount).u64(lamports).u64(space).key(owner).done());
}

void build_system_transfer_ix(Instruction& ix, const Pubkey& from, const Pubkey& to,
                              uint64_t lamports) {
  fill_instruction(ix, kSystemProgramId, std::array{M::writable_signer(from), M::writable(to)},
                   InstructionData<12>().u32(kSystemTransfer).u64(lamports).done());
}

void build_ata_create_ix(Instruction& ix, const Pubkey& payer, const Pubkey& owner,
                         const Pubkey& mint, const Pubkey& token_program) {
  fill_ata_create(ix, payer, owner, mint, token_program, std::array<uint8_t, 0>{});
}

void build_ata_create_idempotent_ix(Instruction& ix, const Pubkey& payer, const Pubkey& owner,
                                    const Pubkey& mint, const Pubkey& token_program) {
  fill_ata_create(ix, payer, owner, mint, token_program,
                  InstructionData<1>().u8(kAtaCreateIdempotent).done());
}

void build_token_mint_to_ix(Instruction& ix, const Pubkey& mint, const Pubkey& destination,
                            const Pubkey& authority, uint64_t amount) {
  // The amount is in the mint's smallest unit: with 6 decimals, 1.5 tokens is 1500000. The mint is
  // writable because its supply grows.
  fill_instruction(
      ix, kTokenProgramId,
      std::array{M::writable(mint), M::writable(destination), M::readonly_signer(authority)},
      InstructionData<9>().u8(kTokenMintTo).u64(amount).done());
}

void build_token_transfer_ix(Instruction& ix, const Pubkey& source, const Pubkey& destination,
                             const Pubkey& owner, uint64_t amount) {
  // Source and destination are token accounts, not wallets; the owner appears only as the signer.
  fill_instruction(
      ix, kTokenProgramId,
      std::array{M::writable(source), M::writable(destination), M::readonly_signer(owner)},
      InstructionData<9>().u8(kTokenTransfer).u64(amount).done());
}

void build_token_sync_native_ix(Instruction& ix, const Pubkey& account) {
  fill_instruction(ix, kTokenProgramId, std::array{M::writable(account)},
                   InstructionData<1>().u8(kTokenSyncNative).done());
}

void build_token_close_account_ix(Instruction& ix, const Pubkey& account, const Pubkey& destination,
                                  const Pubkey& owner, const Pubkey& token_program) {
  // The instruction is addressed to the token_program argument, since a program can only close
  // accounts that it owns.
  fill_instruction(
      ix, token_program,
      std::array{M::writable(account), M::writable(destination), M::readonly_signer(owner)},
      InstructionData<1>().u8(kTokenCloseAccount).done());
}

void build_token_initialize_mint2_ix(Instruction& ix, const Pubkey& mint, uint8_t decimals,
                                     const Pubkey& mint_authority,
                                     const std::optional<Pubkey>& freeze_authority) {
  const std::array metas{M::writable(mint)};
  // The data size is a template argument, so the two lengths need separate calls: 1 + 1 + 32 + 1 =
  // 35 bytes without a freeze authority, 32 more with one.
  if (freeze_authority) {
    fill_instruction(ix, kTokenProgramId, metas,
                     InstructionData<67>()
                         .u8(kTokenInitializeMint2)
                         .u8(decimals)
                         .key(mint_authority)
                         .u8(1)
                         .key(*freeze_authority)
                         .done());
  } else {
    fill_instruction(ix, kTokenProgramId, metas,
                     InstructionData<35>()
                         .u8(kTokenInitializeMint2)
                         .u8(decimals)
                         .key(mint_authority)
                         .u8(0)
                         .done());
  }
}

void build_token_initialize_account3_ix(Instruction& ix, const Pubkey& account, const Pubkey& mint,
                                        const Pubkey& owner) {
  // The owner travels in the data (1 + 32 = 33 bytes), not as an account, and does not sign.
  fill_instruction(ix, kTokenProgramId, std::array{M::writable(account), M::readonly(mint)},
                   InstructionData<33>().u8(kTokenInitializeAccount3).key(owner).done());
}

void build_set_compute_unit_limit_ix(Instruction& ix, uint32_t units) {
  // For 200000 units the data is 2, then 0x40 0x0D 0x03 0x00, lowest byte first.
  fill_instruction(ix, kComputeBudgetProgramId, std::array<AccountMeta, 0>{},
                   InstructionData<5>().u8(kComputeSetUnitLimit).u32(units).done());
}

void build_set_compute_unit_price_ix(Instruction& ix, uint64_t micro_lamports) {
  // The priority fee is this price times the unit limit: 5000 micro-lamports at 200000 units come
  // to 1000 lamports.
  fill_instruction(ix, kComputeBudgetProgramId, std::array<AccountMeta, 0>{},
                   InstructionData<9>().u8(kComputeSetUnitPrice).u64(micro_lamports).done());
}

}  // namespace vmr
