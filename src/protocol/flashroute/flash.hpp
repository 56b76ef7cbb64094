// `vmr flash borrow`: sends the protocol's flash-loan instruction against a two-token pool, after
// an estimate of the loan's fee. The deployed program refuses flash loans; the command says so
// before sending. Its handler receives the words after the subcommand word.
#pragma once

#include <cstdint>

#include "core/command.hpp"

namespace vmr {

// vmr flash borrow <pool> --amount0 <n> --amount1 <n> [options]
CommandResult flash_borrow(const Context& ctx, Args words);

// The fee the program would charge, as the preview estimates it (informational: it does not enter
// the instruction).
struct FlashFeeEstimate {
  uint64_t fee_bps = 0;  // 9 .. 100
  uint64_t fee = 0;      // in raw units of the tokens borrowed
};

// Base 9 bps, plus one per whole percent of the pool's reserves (balance0 + balance1) that the
// loan (amount0 + amount1) takes, 100 bps at most; fee = fee_bps x loan / 10000 rounded down.
// Computed in 128 bits, so no sum or product wraps. A pool without reserves gives the maximum.
FlashFeeEstimate estimate_flash_fee(uint64_t amount0, uint64_t amount1, uint64_t balance0,
                                    uint64_t balance1);

}  // namespace vmr
