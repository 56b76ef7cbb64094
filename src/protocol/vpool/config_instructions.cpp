/*
 * Lays out the accounts and data of six program instructions. Each builder passes fill_instruction
 * an account array and a TaggedData buffer whose template argument is the total byte count, tag
 * included, while the chained calls append the fields in order. Adding or resizing a field
 * therefore means changing that count as well, and the order of accounts and calls is the layout
 * itself.
 */
#include "protocol/vpool/config_instructions.hpp"

#include <array>

#include "core/instruction_data.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

using M = AccountMeta;

}  // namespace

void build_init_vpool_global_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                const Pubkey& payer, const Pubkey& system, uint8_t bump) {
  // 8 bytes of tag, 1 of bump and 8 of lamports make 17; without padding the lamports start at
  // byte 9.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(global), M::writable_signer(payer), M::readonly(system)},
      TaggedData<17>(kInitVpoolGlobalTag).u8(bump).u64(kVpoolGlobalRentLamports).done());
}

void build_init_protocol_config_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& config,
                                   const Pubkey& payer) {
  fill_instruction(
      ix, program_id,
      std::array{M::writable(config), M::writable_signer(payer), M::readonly(kSystemProgramId)},
      TaggedData<144>(kInitProtocolConfigTag)
          .u64(kProtocolConfigGenesisValue)
          .key(payer)
          .key(payer)
          .key(payer)
          .key(payer)
          .done());
}

void build_update_protocol_config_ix(Instruction& ix, const Pubkey& program_id,
                                     const Pubkey& config, const Pubkey& signer,
                                     const ProtocolConfigKeys& keys) {
  // No genesis value precedes the keys here, so they start at bytes 8, 40, 72 and 104 rather than
  // at 16 as on creation.
  fill_instruction(ix, program_id, std::array{M::writable(config), M::writable_signer(signer)},
                   TaggedData<136>(kUpdateProtocolConfigTag)
                       .key(keys.idl_bags)
                       .key(keys.idl_pump)
                       .key(keys.idl_pool)
                       .key(keys.idl_lp)
                       .done());
}

void build_vpool_withdraw_fee_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                 const Pubkey& signer, uint64_t amount) {
  fill_instruction(ix, program_id, std::array{M::writable(global), M::writable_signer(signer)},
                   TaggedData<16>(kVpoolWithdrawFeeTag).u64(amount).done());
}

void build_vestake_ix(Instruction& ix, const Pubkey& program_id, const VeStakeAccounts& a,
                      uint64_t amount, int64_t duration_seconds, uint32_t slot) {
  // The amount starts at byte 8, the duration at 16 and the slot at 24, which with its 4 bytes
  // ends at 28.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(a.position), M::readonly(a.global), M::readonly(a.real_mint),
                 M::writable(a.user_token), M::writable_signer(a.user), M::writable(a.farm_state),
                 M::readonly(kTokenProgramId), M::writable(a.vestake_vault)},
      TaggedData<28>(kVeStakeTag).u64(amount).i64(duration_seconds).u32(slot).done());
}

void build_veunstake_ix(Instruction& ix, const Pubkey& program_id, const VeUnstakeAccounts& a,
                        uint32_t slot) {
  // vpmint at index 5 moves farm_state, Token and the vault one place further than in a ve-stake,
  // to 6, 7 and 8.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(a.position), M::readonly(a.global), M::readonly(a.real_mint),
                 M::writable(a.user_token), M::writable_signer(a.user), M::readonly(a.vpmint),
                 M::writable(a.farm_state), M::readonly(kTokenProgramId),
                 M::writable(a.vestake_vault)},
      TaggedData<12>(kVeUnstakeTag).u32(slot).done());
}

}  // namespace vmr
