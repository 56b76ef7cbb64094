/*
 * Builds the instructions that swap one token of a two-token pool for the other. Accounts keep
 * pool order in either direction, so a plain swap tells its direction by its tag alone, while the
 * farm-routed swap has one tag and two index bytes. build_swap_ix turns a runtime direction into
 * one of the two fixed builders, and each path ends in fill_instruction, which writes into the
 * caller's record.
 */
#include "core/instruction_data.hpp"
#include "pool/instruction_accounts.hpp"
#include "pool/instructions.hpp"

// The two-token swaps: one direction a layout, and the farm-routed swap.

namespace vmr {
namespace {

using M = AccountMeta;

}  // namespace

void build_swap_0to1_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                        const Pubkey& vault0, const Pubkey& vault1, const Pubkey& user_token0,
                        const Pubkey& user_token1, const Pubkey& user, const Pubkey& token_program,
                        uint64_t amount_in, uint64_t min_out) {
  // The data is 24 bytes: an 8-byte tag, then amount_in and min_out at 8 bytes each.
  fill_instruction(
      ix, program_id,
      pool_trade_accounts(pool, vault0, vault1, user_token0, user_token1, user, token_program),
      TaggedData<24>(kSwap0to1Tag).u64(amount_in).u64(min_out).done());
}

void build_swap_1to0_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                        const Pubkey& vault0, const Pubkey& vault1, const Pubkey& user_token0,
                        const Pubkey& user_token1, const Pubkey& user, const Pubkey& token_program,
                        uint64_t amount_in, uint64_t min_out) {
  // The accounts are not exchanged for the reverse direction: token 0 still comes first, and only
  // the tag differs from the 0to1 layout.
  fill_instruction(
      ix, program_id,
      pool_trade_accounts(pool, vault0, vault1, user_token0, user_token1, user, token_program),
      TaggedData<24>(kSwap1to0Tag).u64(amount_in).u64(min_out).done());
}

void build_swap_ix(Instruction& ix, const Pubkey& program_id, SwapDirection direction,
                   const Pubkey& pool, const Pubkey& vault0, const Pubkey& vault1,
                   const Pubkey& user_token0, const Pubkey& user_token1, const Pubkey& user,
                   const Pubkey& token_program, uint64_t amount_in, uint64_t min_out) {
  // Both builders must keep the same parameter list, or this choice between their addresses no
  // longer compiles. A direction other than ZeroToOne takes the 1to0 builder.
  auto* build = direction == SwapDirection::ZeroToOne ? &build_swap_0to1_ix : &build_swap_1to0_ix;
  build(ix, program_id, pool, vault0, vault1, user_token0, user_token1, user, token_program,
        amount_in, min_out);
}

void build_farm_swap_ix(Instruction& ix, const Pubkey& program_id, SwapDirection direction,
                        const Pubkey& pool, const Pubkey& vault0, const Pubkey& vault1,
                        const Pubkey& user_token0, const Pubkey& user_token1, const Pubkey& user,
                        const Pubkey& token_program, const Pubkey& farm_state, uint64_t amount_in,
                        uint64_t min_out, int64_t deadline) {
  const auto trade =
      pool_trade_accounts(pool, vault0, vault1, user_token0, user_token1, user, token_program);
  // The farm state follows the seven plain swap accounts, so slots 0 to 6 are copied and slot 7 is
  // added. An eighth shared account would be overwritten by it.
  std::array<AccountMeta, 8> metas{};
  for (size_t i = 0; i < trade.size(); ++i) metas[i] = trade[i];
  metas[7] = M::writable(farm_state);
  // One flag yields both index bytes, so they always differ: 0 then 1 for ZeroToOne, 1 then 0
  // otherwise.
  const bool zero_in = direction == SwapDirection::ZeroToOne;
  // The size adds up as 8 for the tag, 1 + 1 for the indexes and 8 + 8 + 8 for the amounts and the
  // deadline, 34 in all. The deadline is signed.
  fill_instruction(ix, program_id, metas,
                   TaggedData<34>(kFarmSwapTag)
                       .u8(zero_in ? 0 : 1)
                       .u8(zero_in ? 1 : 0)
                       .u64(amount_in)
                       .u64(min_out)
                       .i64(deadline)
                       .done());
}

}  // namespace vmr
