// The direction of a trade through a two-token pool, shared by the quote routines and the
// instruction builders so that one value names it everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vmr {

// Which token of a two-token pool is paid in.
enum class SwapDirection : uint8_t {
  ZeroToOne,  // token0 in, token1 out ("0to1")
  OneToZero,  // token1 in, token0 out ("1to0")
};

// Reads the direction word, exactly "0to1" or "1to0" (case-sensitive); anything else is none.
std::optional<SwapDirection> parse_swap_direction(std::string_view word);

}  // namespace vmr
