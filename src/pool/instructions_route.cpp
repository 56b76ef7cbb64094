/*
 * Builds trades by two paths. Flash loans and migration swaps use the common seven-account trade
 * list and a fixed 24-byte payload. A multi-hop route has a variable length, so it resets the
 * record, checks its lists, appends accounts and then data, and returns a result the caller must
 * check. Amounts, deadline and direction bytes are copied without being judged here.
 */
#include <span>

#include "core/instruction_data.hpp"
#include "pool/instruction_accounts.hpp"
#include "pool/instructions.hpp"

// Trades that cross more than one step: flash loans, multi-hop routes and migration swaps.

namespace vmr {
namespace {

using M = AccountMeta;

}  // namespace

void build_flash_loan_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& vault0, const Pubkey& vault1, const Pubkey& user_token0,
                         const Pubkey& user_token1, const Pubkey& user, const Pubkey& token_program,
                         uint64_t amount0, uint64_t amount1) {
  fill_instruction(
      ix, program_id,
      pool_trade_accounts(pool, vault0, vault1, user_token0, user_token1, user, token_program),
      TaggedData<24>(kFlashLoanTag).u64(amount0).u64(amount1).done());
}

Result<void> build_multihop_ix(Instruction& ix, const Pubkey& program_id,
                               std::span<const RouteHop> hops, const Pubkey& user_input,
                               const Pubkey& user_output, const Pubkey& user,
                               const Pubkey& token_program, uint64_t amount_in, uint64_t min_out,
                               int64_t deadline, std::span<const uint8_t> directions) {
  ix.reset(program_id);
  // Only the upper limit is tested, so an empty route passes and yields 4 accounts and 33 bytes.
  // This check comes before the direction check and decides the error when both would fail.
  if (hops.size() > kMaxRouteHops) return fail(Error::InvalidHopCount);
  if (directions.size() != hops.size()) return fail(Error::DirectionsMismatch);
  InstructionAppender a(ix, program_id);
  for (const RouteHop& hop : hops) {
    // Three accounts per hop in route order; with the four below, two hops make 3 * 2 + 4 = 10.
    a.meta(M::writable(hop.pool)).meta(M::writable(hop.vault0)).meta(M::writable(hop.vault1));
  }
  a.meta(M::writable(user_input))
      .meta(M::writable(user_output))
      .meta(M::readonly_signer(user))
      .meta(M::readonly(token_program));
  a.u64(kMultihopTag).u64(amount_in).u64(min_out).i64(deadline);
  // The hop count tells how many direction bytes follow, one per hop, so the data is 33 + n bytes
  // long.
  a.u8(static_cast<uint8_t>(hops.size()));
  for (uint8_t d : directions) a.u8(d);
  return a.finish();
}

void build_migration_swap_ix(Instruction& ix, const Pubkey& program_id, SwapDirection direction,
                             const Pubkey& pool, const Pubkey& vault0, const Pubkey& vault1,
                             const Pubkey& user_token0, const Pubkey& user_token1,
                             const Pubkey& user, const Pubkey& token_program, uint64_t amount_in,
                             uint64_t min_out) {
  // The tag alone carries the direction: the accounts stay in token 0, token 1 order both ways.
  // Any value other than ZeroToOne selects the 1to0 tag.
  const uint64_t tag =
      direction == SwapDirection::ZeroToOne ? kMigrationSwap0to1Tag : kMigrationSwap1to0Tag;
  fill_instruction(
      ix, program_id,
      pool_trade_accounts(pool, vault0, vault1, user_token0, user_token1, user, token_program),
      TaggedData<24>(tag).u64(amount_in).u64(min_out).done());
}

}  // namespace vmr
