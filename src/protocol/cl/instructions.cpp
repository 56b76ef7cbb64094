/*
 * Builds the concentrated-liquidity instructions by filling a record the caller owns, and derives
 * the addresses that those instructions refer to. Each builder pairs an ordered account list with
 * tagged data and hands both to fill_instruction. Mint, burn and collect share one account list,
 * while init and swap spell out their own. Nothing is validated here: ticks, amounts and keys go
 * in as given, so callers check them first.
 */
#include "protocol/cl/instructions.hpp"

#include <array>

#include "core/instruction_data.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

using M = AccountMeta;

// One list serves three instructions, so a change of order or flag here changes mint, burn and
// collect together. The user signs but is not marked writable.
std::array<AccountMeta, 9> position_metas(const ClPositionAccounts& a) {
  return {M::writable(a.pool),        M::writable(a.cl_state),    M::writable(a.position),
          M::writable(a.vault0),      M::writable(a.vault1),      M::writable(a.user_token0),
          M::writable(a.user_token1), M::readonly_signer(a.user), M::readonly(kTokenProgramId)};
}

}  // namespace

Result<ProgramAddress> derive_cl_state_pda(const Pubkey& program_id, const Pubkey& pool) {
  const PdaSeed seeds[] = {PdaSeed::text("cl_state"), PdaSeed::key(pool)};
  return find_program_address(seeds, program_id);
}

Result<ProgramAddress> derive_cl_position_pda(const Pubkey& program_id, const Pubkey& pool,
                                              const Pubkey& owner, int32_t tick_lower,
                                              int32_t tick_upper) {
  // The cast keeps the two's complement bits, so tick -1 becomes FF FF FF FF. The mint data casts
  // its ticks in the same way, so the seeds and the data describe the same range.
  const auto lower = InstructionData<4>().u32(static_cast<uint32_t>(tick_lower)).done();
  const auto upper = InstructionData<4>().u32(static_cast<uint32_t>(tick_upper)).done();
  const PdaSeed seeds[] = {PdaSeed::text("cl_position"), PdaSeed::key(pool), PdaSeed::key(owner),
                           PdaSeed::bytes(lower), PdaSeed::bytes(upper)};
  return find_program_address(seeds, program_id);
}

void build_cl_init_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                      const Pubkey& cl_state, const Pubkey& authority) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(pool), M::writable(cl_state),
                              M::readonly_signer(authority), M::readonly(kSystemProgramId)},
                   TaggedData<8>(kClInitTag).done());
}

void build_cl_mint_ix(Instruction& ix, const Pubkey& program_id, const ClPositionAccounts& a,
                      const ClMintAmounts& m) {
  // The size in the template counts the tag too: 8 + 4 + 4 + 4 * 8 = 48 bytes. A field added or
  // removed here has to change that number as well.
  fill_instruction(ix, program_id, position_metas(a),
                   TaggedData<48>(kClMintTag)
                       .u32(static_cast<uint32_t>(m.tick_lower))
                       .u32(static_cast<uint32_t>(m.tick_upper))
                       .u64(m.amount0)
                       .u64(m.amount1)
                       .u64(m.min0)
                       .u64(m.min1)
                       .done());
}

void build_cl_burn_ix(Instruction& ix, const Pubkey& program_id, const ClPositionAccounts& a,
                      u128 liquidity, uint64_t min0, uint64_t min1) {
  // The 128-bit liquidity is sent as two 64-bit fields, low half first. For 2^64 + 7 the cast
  // gives 7 and the shift gives 1. The size is 8 + 16 + 8 + 8 = 40 bytes.
  fill_instruction(ix, program_id, position_metas(a),
                   TaggedData<40>(kClBurnTag)
                       .u64(static_cast<uint64_t>(liquidity))
                       .u64(static_cast<uint64_t>(liquidity >> 64))
                       .u64(min0)
                       .u64(min1)
                       .done());
}

void build_cl_collect_ix(Instruction& ix, const Pubkey& program_id, const ClPositionAccounts& a) {
  fill_instruction(ix, program_id, position_metas(a), TaggedData<8>(kClCollectTag).done());
}

void build_cl_swap_ix(Instruction& ix, const Pubkey& program_id, const ClSwapAccounts& a,
                      uint64_t amount, uint64_t min_out, bool zero_for_one) {
  // A swap touches no position, so it cannot reuse position_metas; the other accounts keep the
  // same relative order. The one-byte direction makes the data 8 + 8 + 8 + 1 = 25 bytes.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(a.pool), M::writable(a.cl_state), M::writable(a.vault0),
                 M::writable(a.vault1), M::writable(a.user_token0), M::writable(a.user_token1),
                 M::readonly_signer(a.user), M::readonly(kTokenProgramId)},
      TaggedData<25>(kClSwapTag).u64(amount).u64(min_out).u8(zero_for_one ? 1 : 0).done());
}

}  // namespace vmr
