// Liquidity amounts of concentrated-liquidity positions: unsigned 128-bit decimals, read and
// written without going through floating point.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/little_endian.hpp"

namespace vmr {

// An unsigned 128-bit decimal by the command line's number rule: an optional leading "+", digits,
// and "_" only between digits. Errors: InvalidCharacter for anything else (the empty word and any
// sign "-" included), Overflow above 340282366920938463463374607431768211455.
Result<u128> parse_liquidity(std::string_view text);

// The decimal digits of `value`.
std::string format_liquidity(u128 value);

}  // namespace vmr
