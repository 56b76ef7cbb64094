/*
 * Builds the deposit and withdrawal instructions by writing accounts and amounts in a fixed order
 * into a record the caller supplies. The two-sided builders share one nine-account layout and a
 * payload of three amounts, so only the tag and the meaning of the amounts tell them apart. The
 * single-sided deposit drops the unused side's vault and user account and names its side in a byte
 * instead. Amounts and minimums are encoded as passed, with no checks here, so a minimum of 0
 * travels as 0.
 */
#include "core/instruction_data.hpp"
#include "pool/instructions.hpp"

// Deposits into and withdrawals from a two-token pool.

namespace vmr {
namespace {

using M = AccountMeta;

}  // namespace

void build_add_liquidity_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                            const Pubkey& vault0, const Pubkey& vault1, const Pubkey& lp_mint,
                            const Pubkey& user_token0, const Pubkey& user_token1,
                            const Pubkey& user_lp, const Pubkey& user, const Pubkey& token_program,
                            uint64_t amount0, uint64_t amount1, uint64_t min_lp) {
  // The LP mint is writable because minting changes its supply. The user signs but stays
  // read-only, since only token balances move. The payload is 8 + 3 * 8 = 32 bytes.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(pool), M::writable(vault0), M::writable(vault1), M::writable(lp_mint),
                 M::writable(user_token0), M::writable(user_token1), M::writable(user_lp),
                 M::readonly_signer(user), M::readonly(token_program)},
      TaggedData<32>(kAddLiquidityTag).u64(amount0).u64(amount1).u64(min_lp).done());
}

void build_remove_liquidity_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                               const Pubkey& vault0, const Pubkey& vault1, const Pubkey& lp_mint,
                               const Pubkey& user_token0, const Pubkey& user_token1,
                               const Pubkey& user_lp, const Pubkey& user,
                               const Pubkey& token_program, uint64_t lp_amount,
                               uint64_t min_amount0, uint64_t min_amount1) {
  // The LP amount comes first and the two minimums follow in token order. All three are uint64_t,
  // so a swapped pair would compile unnoticed.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(pool), M::writable(vault0), M::writable(vault1), M::writable(lp_mint),
                 M::writable(user_token0), M::writable(user_token1), M::writable(user_lp),
                 M::readonly_signer(user), M::readonly(token_program)},
      TaggedData<32>(kRemoveLiquidityTag).u64(lp_amount).u64(min_amount0).u64(min_amount1).done());
}

// The caller must pass the vault and the user token account that belong to `side`; the builder
// copies all three as given and does not compare them.
void build_add_liquidity_single_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                   const Pubkey& side_vault, const Pubkey& lp_mint,
                                   const Pubkey& user_side_token, const Pubkey& user_lp,
                                   const Pubkey& user, const Pubkey& token_program, PoolSide side,
                                   uint64_t amount, uint64_t min_lp) {
  // The side byte sits right after the tag, so the amounts start at offsets 9 and 17, not at
  // multiples of eight. The total is 8 + 1 + 8 + 8 = 25.
  fill_instruction(ix, program_id,
                   std::array{M::writable(pool), M::writable(side_vault), M::writable(lp_mint),
                              M::writable(user_side_token), M::writable(user_lp),
                              M::readonly_signer(user), M::readonly(token_program)},
                   TaggedData<25>(kAddLiquiditySingleTag)
                       .u8(static_cast<uint8_t>(side))
                       .u64(amount)
                       .u64(min_lp)
                       .done());
}

}  // namespace vmr
