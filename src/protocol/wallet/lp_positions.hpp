// A wallet's LP-token positions in the protocol's two-token pools, valued at the pools' balances.
// Shared by `wallet lp-positions` and `wallet portfolio`.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/rpc.hpp"

namespace vmr {

struct LpPosition {
  uint64_t lp_amount = 0;  // raw LP-token units held
  PoolAccount pool;
  double share_percent = 0;    // lp_amount / the pool's LP supply, 0..100 (0 when the supply is 0)
  uint64_t token0_amount = 0;  // the position's part of balance0, rounded down
  uint64_t token1_amount = 0;
  uint64_t total = 0;  // token0 + token1 (raw units of two tokens added, saturating)
  Pubkey pool_address;
  Pubkey lp_account;  // the owner's associated LP token account
};

// Every pool of `program_id` (fetch_all_pools, all kinds) in the node's order whose LP mint the
// owner holds in its associated SPL Token account (a nonzero u64 at data byte 64). Pools whose
// account is absent, shorter than 72 bytes or empty are skipped. Errors: the pool listing's, an
// address derivation's, and a failed read of an LP account (a position is never silently left
// out because one read failed).
Result<std::vector<LpPosition>> find_lp_positions(const RpcClient& client, const Pubkey& program_id,
                                                  const Pubkey& owner);

// The position's part of a pool balance: balance x lp / supply, rounded down, at most u64 max;
// 0 when the supply is 0.
uint64_t lp_share_of(uint64_t balance, uint64_t lp_amount, uint64_t lp_supply);

// The first position whose total is above every earlier total; none when every total is 0.
const LpPosition* largest_lp_position(std::span<const LpPosition> positions);

}  // namespace vmr
