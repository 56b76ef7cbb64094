/*
 * Encodes each farm operation as an instruction: a fixed list of accounts with their access flags,
 * then a tag and packed fields. The program identifies accounts by position and fields by offset,
 * so the order in each builder is part of the protocol and cannot be rearranged. Nothing is
 * derived or checked here; callers pass addresses, bumps and amounts they have already worked out.
 * The number given to TaggedData is the total data size, tag included, and must change with the
 * fields.
 */
#include "protocol/farm/instructions.hpp"

#include <array>

#include "core/instruction_data.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

using M = AccountMeta;

}  // namespace

// Creates three accounts in one instruction, so it carries three pairs of bump and rent: farm, LP
// vault, reward vault. The payer is writable because the rent leaves its balance, and the System
// program is listed for the creation.
void build_create_farm_ix(Instruction& ix, const Pubkey& program_id, const CreateFarmAccounts& a,
                          uint64_t reward_rate, int64_t start_time, int64_t end_time) {
  // The 59 bytes are 8 for the tag, 24 for rate, start and end, and three times 9 for a one-byte
  // bump with its eight-byte rent.
  fill_instruction(ix, program_id,
                   std::array{M::writable(a.farm), M::readonly(a.pool), M::readonly(a.reward_mint),
                              M::writable_signer(a.payer), M::readonly(kSystemProgramId),
                              M::writable(a.lp_vault), M::readonly(a.lp_mint),
                              M::readonly(kTokenProgramId), M::writable(a.reward_vault)},
                   TaggedData<59>(kCreateFarmTag)
                       .u64(reward_rate)
                       .i64(start_time)
                       .i64(end_time)
                       .u8(a.farm_bump)
                       .u64(kFarmAccountRentLamports)
                       .u8(a.lp_vault_bump)
                       .u64(kFarmVaultRentLamports)
                       .u8(a.reward_vault_bump)
                       .u64(kFarmVaultRentLamports)
                       .done());
}

// The bump and rent are sent on every stake, because the builder does not know whether the
// position already exists. They are also why the owner is writable and the System program is
// present. Size: 8 + 8 + 1 + 8 = 25.
void build_farm_stake_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& user_position,
                         const Pubkey& farm, const Pubkey& user_lp, const Pubkey& lp_vault,
                         const Pubkey& owner, uint64_t amount, uint8_t position_bump) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(user_position), M::writable(farm), M::writable(user_lp),
                              M::writable(lp_vault), M::writable_signer(owner),
                              M::readonly(kTokenProgramId), M::readonly(kSystemProgramId)},
                   TaggedData<25>(kFarmStakeTag)
                       .u64(amount)
                       .u8(position_bump)
                       .u64(kFarmPositionRentLamports)
                       .done());
}

// No account is created, so there is no bump, rent or System program, and the owner signs without
// being writable. The pool sits third, which shifts the two token accounts one place from their
// position in stake. All the addresses share one type, so the compiler cannot catch swapped
// arguments.
void build_farm_unstake_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& user_position,
                           const Pubkey& farm, const Pubkey& pool, const Pubkey& user_lp,
                           const Pubkey& lp_vault, const Pubkey& owner, uint64_t amount) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(user_position), M::writable(farm), M::readonly(pool),
                              M::writable(user_lp), M::writable(lp_vault),
                              M::readonly_signer(owner), M::readonly(kTokenProgramId)},
                   TaggedData<16>(kFarmUnstakeTag).u64(amount).done());
}

// Takes no amount: the caller cannot choose how much to claim. The vault comes before the user's
// account here, the reverse of unstake, though both instructions pay out of a vault.
void build_farm_claim_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& user_position,
                         const Pubkey& farm, const Pubkey& pool, const Pubkey& reward_vault,
                         const Pubkey& user_reward, const Pubkey& owner) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(user_position), M::writable(farm), M::readonly(pool),
                              M::writable(reward_vault), M::writable(user_reward),
                              M::readonly_signer(owner), M::readonly(kTokenProgramId)},
                   TaggedData<8>(kFarmClaimTag).done());
}

// Lists neither token accounts nor the Token program, so no tokens can move: a lock only changes
// the position and farm records. The duration is passed on as a signed number of seconds without a
// range check; 604800 means 7 days. Size: 8 + 8 + 8 = 24.
void build_farm_lock_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& user_position,
                        const Pubkey& farm, const Pubkey& owner, uint64_t amount,
                        int64_t duration_seconds) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(user_position), M::writable(farm),
                              M::writable_signer(owner), M::readonly(kSystemProgramId)},
                   TaggedData<24>(kFarmLockTag).u64(amount).i64(duration_seconds).done());
}

// The accounts must stay in the same order as for the lock. There is no amount to give, and
// without token accounts this instruction cannot itself transfer LP tokens to the wallet.
void build_farm_claim_unlocked_ix(Instruction& ix, const Pubkey& program_id,
                                  const Pubkey& user_position, const Pubkey& farm,
                                  const Pubkey& owner) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(user_position), M::writable(farm),
                              M::writable_signer(owner), M::readonly(kSystemProgramId)},
                   TaggedData<8>(kFarmClaimUnlockedTag).done());
}

}  // namespace vmr
