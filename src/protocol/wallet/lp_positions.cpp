/*
 * Finds the pools an owner holds LP tokens in and values each holding against that pool's
 * balances. One listing of the pools is followed by one account read per pool, so the cost grows
 * with the number of pools and not with the number of positions. Token amounts stay in integer
 * arithmetic; only the percentage goes through floating point.
 */
#include "protocol/wallet/lp_positions.hpp"

#include <limits>

#include "core/discovery.hpp"
#include "core/little_endian.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/saturating.hpp"
#include "core/well_known.hpp"

namespace vmr {

uint64_t lp_share_of(uint64_t balance, uint64_t lp_amount, uint64_t lp_supply) {
  return mul_div_saturating(balance, lp_amount, lp_supply);
}

// The pointer returned goes into the caller's array, so it is good only while that array lives and
// is not resized.
const LpPosition* largest_lp_position(std::span<const LpPosition> positions) {
  const LpPosition* largest = nullptr;
  for (const LpPosition& p : positions) {
    if (p.total > (largest ? largest->total : 0)) largest = &p;
  }
  return largest;
}

Result<std::vector<LpPosition>> find_lp_positions(const RpcClient& client, const Pubkey& program_id,
                                                  const Pubkey& owner) {
  auto pools = fetch_all_pools(client, program_id, PoolTypeFilter::All);
  if (!pools) return fail(pools.error());
  std::vector<LpPosition> positions;
  for (const PoolListEntry& entry : *pools) {
    auto lp_account = derive_ata(owner, entry.pool.lp_mint, kTokenProgramId);
    if (!lp_account) return fail(lp_account.error());
    auto info = rpc_get_account_info_default(client, *lp_account);
    if (!info) return fail(info.error());
    if (!info->has_value()) continue;
    const std::optional<uint64_t> held = token_account_amount((*info)->data);
    if (!held) continue;
    const uint64_t lp_amount = *held;
    if (lp_amount == 0) continue;

    LpPosition p;
    p.lp_amount = lp_amount;
    p.pool = entry.pool;
    p.pool_address = entry.address;
    p.lp_account = *lp_account;
    const uint64_t supply = entry.pool.lp_supply;
    // lp_amount is nonzero here, so a supply of 0 would divide to infinity. With 500 units of a
    // supply of 2,000 the share is 25.0.
    p.share_percent =
        supply == 0 ? 0.0 : static_cast<double>(lp_amount) / static_cast<double>(supply) * 100.0;
    p.token0_amount = lp_share_of(entry.pool.balance0, lp_amount, supply);
    p.token1_amount = lp_share_of(entry.pool.balance1, lp_amount, supply);
    p.total = p.token0_amount + p.token1_amount;
    // Unsigned addition wraps, and a wrapped sum is smaller than either operand: 2^64 - 1 plus 2
    // gives 1, which is below token0_amount, so the total becomes the maximum.
    if (p.total < p.token0_amount) p.total = std::numeric_limits<uint64_t>::max();
    positions.push_back(std::move(p));
  }
  return positions;
}

}  // namespace vmr
