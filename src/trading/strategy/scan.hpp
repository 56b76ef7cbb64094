// `vmr strategy scan`: reads every pool of the program, searches all 2-hop and 3-hop flash-loan
// cycles through them (route_search.hpp), prints the profitable ones ranked and, with
// `--exec-best`, sends the best one as one strategy transaction once the user confirms it. Every
// hop is read again before signing; a hop that is not the program's pool stops the command, so
// what is signed is what was simulated.
#pragma once

#include <cstdint>
#include <span>

#include "core/accounts/pool_account.hpp"
#include "core/command.hpp"
#include "trading/strategy/pool_slots.hpp"

namespace vmr {

inline constexpr uint64_t kScanDefaultAmount = 1'000'000'000;
inline constexpr uint8_t kScanDefaultThreads = 4;
inline constexpr uint8_t kScanMaxThreads = 16;
// What --exec-best asks the chain for.
inline constexpr uint32_t kScanExecComputeUnits = 200'000;

// The words after `scan`.
CommandResult strategy_scan(const Context& ctx, Args words);

// A pool as the scan's interpreter runs it: pool_slot_spec, with the high capped at 4294967295
// and the paused flag not looked at.
PoolSlotSpec scan_pool_slot_spec(const PoolAccount& pool);

// The `--threads` value: not a number or above 255 gives the default, 0 gives 1, above 16 gives 16.
uint8_t scan_thread_count(std::optional<uint8_t> asked);

}  // namespace vmr
