// The trade workers: a confirmed swap of the trade form, or the best route of the route search,
// built, sent and confirmed on a thread of its own while the screen keeps drawing. A worker copies
// what it needs under the state lock, sends through the send engine without it, and reports only
// through the trade form's status (written under the lock) and one event-log line. The run loop's
// starter (tui_start_worker) runs one at a time in the UiState's worker slot, with `busy` set.
#pragma once

#include <cstdint>
#include <optional>

#include "core/base58.hpp"
#include "core/instruction.hpp"
#include "core/send_engine.hpp"
#include "tui/state/pool_map.hpp"

namespace vmr::tui {

struct UiState;

// Compute-unit limits of the workers' transactions.
inline constexpr uint32_t kSwapComputeUnits = 200'000;
inline constexpr uint32_t kTwoHopComputeUnits = 600'000;
inline constexpr uint32_t kThreeHopComputeUnits = 800'000;

// The send options of every transaction the workers send: no priority fee, `compute_units`,
// 30 s to confirm, at most 3 attempts, with pre-flight simulation and confirmation.
SendOptions worker_send_options(uint32_t compute_units);

// Executes one swap of the trade form on its selected pool: BUY swaps the pool's second token for
// its first, SELL the reverse. Signs with the UiState's signer, sends to tui_rpc_url. Run on the
// worker thread; takes the state lock itself and must be entered without it. Clears the form's
// `busy` when done, whatever the outcome.
void tui_trade_thread(UiState& ui);

// Executes the best route of the trade form's route comparison: creates the user's token accounts
// of every mint on the route (idempotently), then one swap per hop. Same contract as
// tui_trade_thread.
void tui_route_trade_thread(UiState& ui);

// The swap of one route hop entering `pool` on `side` (0: its first mint in), from and to the
// user's token accounts of the pool's two mints; none when an account cannot be derived.
std::optional<Instruction> build_hop_swap_ix(const Pubkey& program_id, const Pubkey& pool_address,
                                             const PoolInfo& pool, uint8_t side, const Pubkey& user,
                                             uint64_t amount_in, uint64_t min_out);

// The minimum output of a route hop quoted at `quoted_out`: the quote times the route's factor,
// at least 1.
uint64_t route_hop_minimum(uint64_t quoted_out, double factor);

}  // namespace vmr::tui
