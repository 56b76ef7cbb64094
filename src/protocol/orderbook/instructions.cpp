/*
 * Fills the caller's Instruction for creating a book and for placing, cancelling or filling an
 * order. Each builder passes an ordered account list with its flags and a packed data block to
 * fill_instruction. Place and cancel take their accounts from one helper, so a change there alters
 * both. Nothing is checked here: callers must supply a vault and token account that match the
 * order's side, and an index that exists.
 */
#include "protocol/orderbook/instructions.hpp"

#include <array>

#include "core/instruction_data.hpp"

namespace vmr {
namespace {

using M = AccountMeta;

// The six accounts that place and cancel share.
std::array<AccountMeta, 6> order_accounts(const Pubkey& orderbook, const Pubkey& pool,
                                          const Pubkey& vault, const Pubkey& user_token,
                                          const Pubkey& user, const Pubkey& token_program) {
  // The order is part of the layout, as the program finds accounts by position. The user signs but
  // stays read-only, and the pool is read-only too.
  return {M::writable(orderbook),  M::readonly(pool),        M::writable(vault),
          M::writable(user_token), M::readonly_signer(user), M::readonly(token_program)};
}

}  // namespace

void build_init_orderbook_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& orderbook,
                             const Pubkey& pool, const Pubkey& payer,
                             const Pubkey& system_program) {
  // The book signs as well as the payer, which is why the caller must hold the new account's key.
  // The data is the 8-byte tag alone.
  fill_instruction(ix, program_id,
                   std::array{M::writable_signer(orderbook), M::writable(pool),
                              M::writable_signer(payer), M::readonly(system_program)},
                   InstructionData<8>().u64(kInitOrderbookTag).done());
}

void build_place_order_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& orderbook,
                          const Pubkey& pool, const Pubkey& vault, const Pubkey& user_token,
                          const Pubkey& user, const Pubkey& token_program, uint8_t side,
                          uint64_t price, uint64_t amount) {
  // The size is 8 for the tag, 8 for the price, 8 for the amount and 1 for the side, 25 in all.
  // The side goes last, unlike in the parameter list. A price of 1.05 is 1,050,000 and travels as
  // 90 05 10 00 00 00 00 00.
  fill_instruction(
      ix, program_id, order_accounts(orderbook, pool, vault, user_token, user, token_program),
      InstructionData<25>().u64(kPlaceOrderTag).u64(price).u64(amount).u8(side).done());
}

void build_cancel_order_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& orderbook,
                           const Pubkey& pool, const Pubkey& vault, const Pubkey& user_token,
                           const Pubkey& user, const Pubkey& token_program, uint64_t order_index) {
  // The data holds the slot index but no side, so the side shows only through the vault and token
  // account the caller chose. Tag and index take 8 bytes each.
  fill_instruction(ix, program_id,
                   order_accounts(orderbook, pool, vault, user_token, user, token_program),
                   InstructionData<16>().u64(kCancelOrderTag).u64(order_index).done());
}

void build_fill_order_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& orderbook,
                         const Pubkey& pool, const Pubkey& vault0, const Pubkey& vault1,
                         const Pubkey& owner_token0, const Pubkey& owner_token1,
                         const Pubkey& keeper, const Pubkey& token_program, uint64_t order_index) {
  // Unlike place and cancel, a fill takes both vaults and both of the owner's token accounts, and
  // the pool is writable. The keeper is the only signer; the order's owner does not sign. Token 0
  // comes before token 1 in each pair.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(orderbook), M::writable(pool), M::writable(vault0),
                 M::writable(vault1), M::writable(owner_token0), M::writable(owner_token1),
                 M::readonly_signer(keeper), M::readonly(token_program)},
      InstructionData<16>().u64(kFillOrderTag).u64(order_index).done());
}

}  // namespace vmr
