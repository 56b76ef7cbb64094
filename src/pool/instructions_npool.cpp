/*
 * Builds instructions whose account list and payload grow with the number of tokens. The
 * list-sized builders run in one order: reset the record, check the list sizes, append the
 * accounts, append the data, then return the result of finish(). Add and remove share both the
 * size check and the account layout, so the two cannot drift apart. The swap touches just two
 * tokens, has a fixed size and therefore returns no status.
 */
#include <span>

#include "core/accounts/npool_account.hpp"
#include "core/instruction_data.hpp"
#include "pool/instruction_accounts.hpp"
#include "pool/instructions.hpp"

// The N-token pools: creation, swap and liquidity over lists of vaults and user accounts.

namespace vmr {
namespace {

using M = AccountMeta;

// The bounds shared by the N-token liquidity builders.
Result<void> check_token_lists(size_t vaults, size_t user_tokens, size_t amounts) {
  // At the upper bound of eight tokens, an add or remove takes 2 * 8 + 5 = 21 accounts and 8 + 8 *
  // 8 + 8 = 80 data bytes.
  if (vaults < 2 || vaults > kNPoolMaxTokens) return fail(Error::InvalidTokenCount);
  // The add and remove payloads carry no token count, so position alone gives an entry its
  // meaning. With three vaults and two user accounts, the user's LP account would land in the
  // third token's slot.
  if (user_tokens != vaults || amounts != vaults) return fail(Error::InvalidTokenCount);
  return {};
}

// The account list shared by the N-token add and remove instructions.
void append_npool_liquidity_accounts(InstructionAppender& a, const Pubkey& pool,
                                     std::span<const Pubkey> vaults, const Pubkey& lp_mint,
                                     std::span<const Pubkey> user_tokens, const Pubkey& user_lp,
                                     const Pubkey& user, const Pubkey& token_program) {
  a.meta(M::writable(pool));
  // Vaults and user accounts are two separate runs around the LP mint, not interleaved pairs;
  // entry i of both runs, and of the amounts, belongs to the same token.
  for (const Pubkey& v : vaults) a.meta(M::writable(v));
  a.meta(M::writable(lp_mint));
  for (const Pubkey& t : user_tokens) a.meta(M::writable(t));
  a.meta(M::writable(user_lp)).meta(M::readonly_signer(user)).meta(M::readonly(token_program));
}

}  // namespace

Result<void> build_create_npool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& npool,
                                   std::span<const Pubkey> mints, const Pubkey& payer,
                                   const Pubkey& system_program, uint64_t amp, uint8_t bump,
                                   uint64_t rent_lamports) {
  // Resetting before the checks means that a refused call leaves an empty record, not the accounts
  // and data of an earlier instruction.
  ix.reset(program_id);
  if (mints.empty()) return fail(Error::NoMints);
  // The limit is 21 mints, which with pool, payer and System program makes 24 accounts. It also
  // keeps the count within the single byte it gets below.
  if (mints.size() > kMaxCreateNPoolMints) return fail(Error::TooManyInstructionAccounts);
  InstructionAppender a(ix, program_id);
  a.meta(M::writable(npool));
  for (const Pubkey& m : mints) a.meta(M::readonly(m));
  a.meta(M::writable_signer(payer)).meta(M::readonly(system_program));
  // The count stands at offset 16, before the bump, and tells how many of the accounts are mints.
  // The data is 8 + 8 + 1 + 1 + 8 = 26 bytes whatever the number of mints.
  a.u64(kCreateNPoolTag)
      .u64(amp)
      .u8(static_cast<uint8_t>(mints.size()))
      .u8(bump)
      .u64(rent_lamports);
  return a.finish();
}

// The indices `from` and `to` must name the same tokens as the vaults and user accounts passed;
// the builder writes both without comparing them.
void build_swap_n_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                     const Pubkey& vault_from, const Pubkey& vault_to, const Pubkey& user_from,
                     const Pubkey& user_to, const Pubkey& user, const Pubkey& token_program,
                     uint8_t from, uint8_t to, uint64_t amount_in, uint64_t min_out) {
  fill_instruction(
      ix, program_id,
      pool_trade_accounts(pool, vault_from, vault_to, user_from, user_to, user, token_program),
      TaggedData<26>(kSwapNTag).u8(from).u8(to).u64(amount_in).u64(min_out).done());
}

Result<void> build_add_liquidity_n_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                      std::span<const Pubkey> vaults, const Pubkey& lp_mint,
                                      std::span<const Pubkey> user_tokens, const Pubkey& user_lp,
                                      const Pubkey& user, const Pubkey& token_program,
                                      std::span<const uint64_t> amounts, uint64_t min_lp) {
  ix.reset(program_id);
  // Runs before anything is appended, so a refusal leaves the record as reset() left it.
  if (auto ok = check_token_lists(vaults.size(), user_tokens.size(), amounts.size()); !ok) {
    return ok;
  }
  InstructionAppender a(ix, program_id);
  append_npool_liquidity_accounts(a, pool, vaults, lp_mint, user_tokens, user_lp, user,
                                  token_program);
  // The amounts follow in vault order and the LP minimum closes the data, so its offset depends on
  // the token count: 24 for two tokens, 72 for eight.
  a.u64(kAddLiquidityNTag);
  for (uint64_t amount : amounts) a.u64(amount);
  a.u64(min_lp);
  return a.finish();
}

Result<void> build_remove_liquidity_n_ix(Instruction& ix, const Pubkey& program_id,
                                         const Pubkey& pool, std::span<const Pubkey> vaults,
                                         const Pubkey& lp_mint, std::span<const Pubkey> user_tokens,
                                         const Pubkey& user_lp, const Pubkey& user,
                                         const Pubkey& token_program, uint64_t lp_amount,
                                         std::span<const uint64_t> min_amounts) {
  ix.reset(program_id);
  if (auto ok = check_token_lists(vaults.size(), user_tokens.size(), min_amounts.size()); !ok) {
    return ok;
  }
  InstructionAppender a(ix, program_id);
  append_npool_liquidity_accounts(a, pool, vaults, lp_mint, user_tokens, user_lp, user,
                                  token_program);
  // Here the LP amount precedes the list and so stays at offset 8 for any token count, the reverse
  // of the add layout.
  a.u64(kRemoveLiquidityNTag).u64(lp_amount);
  for (uint64_t m : min_amounts) a.u64(m);
  return a.finish();
}

}  // namespace vmr
