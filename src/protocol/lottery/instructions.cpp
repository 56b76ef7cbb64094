/*
 * Builds the four lottery instructions from typed arguments. Each builder hands fill_instruction
 * the program id, an account list in fixed order and a data buffer that starts with the tag. The
 * builders share no state and check none of their values. The draw seed is computed apart from its
 * builder, which writes whatever seed it is given.
 */
#include "protocol/lottery/instructions.hpp"

#include <array>

#include "core/instruction_data.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

using M = AccountMeta;

constexpr uint64_t kDrawSeedMask = 0xDEADBEEF;

}  // namespace

uint64_t lottery_draw_seed(int64_t now_unix_seconds) {
  // The cast keeps the bits of a negative time, so -1 becomes all ones and yields the mask's
  // complement.
  return static_cast<uint64_t>(now_unix_seconds) ^ kDrawSeedMask;
}

void build_lottery_create_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& lottery,
                             const Pubkey& pool, const Pubkey& vault, const Pubkey& authority,
                             uint64_t ticket_price, int64_t end_time) {
  // The buffer size is the sum of the fields, 8 + 8 + 8 = 24, so a new field must raise it too.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(lottery), M::readonly(pool), M::writable(vault),
                 M::writable_signer(authority), M::readonly(kSystemProgramId)},
      InstructionData<24>().u64(kLotteryCreateTag).u64(ticket_price).i64(end_time).done());
}

void build_lottery_enter_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& lottery,
                            const Pubkey& entry, const Pubkey& buyer,
                            const Pubkey& buyer_lp_account, const Pubkey& vault,
                            uint64_t ticket_count) {
  // Solana programs receive accounts by position. All of these are Pubkeys, so the compiler would
  // accept two of them swapped.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(lottery), M::writable(entry), M::writable_signer(buyer),
                 M::writable(buyer_lp_account), M::writable(vault), M::readonly(kTokenProgramId)},
      InstructionData<16>().u64(kLotteryEnterTag).u64(ticket_count).done());
}

void build_lottery_draw_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& lottery,
                           const Pubkey& authority, uint64_t seed) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(lottery), M::writable_signer(authority),
                              M::readonly(kSlotHashesSysvarId)},
                   InstructionData<16>().u64(kLotteryDrawTag).u64(seed).done());
}

void build_lottery_claim_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& lottery,
                            const Pubkey& entry, const Pubkey& caller,
                            const Pubkey& caller_lp_account, const Pubkey& vault,
                            const Pubkey& pool) {
  // The pool comes after the vault here, whereas create puts it second.
  fill_instruction(ix, program_id,
                   std::array{M::writable(lottery), M::writable(entry), M::writable_signer(caller),
                              M::writable(caller_lp_account), M::writable(vault), M::readonly(pool),
                              M::readonly(kTokenProgramId)},
                   InstructionData<8>().u64(kLotteryClaimTag).done());
}

}  // namespace vmr
