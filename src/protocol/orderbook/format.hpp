// Number texts of the order-book ladder that other views reuse (the wallet family's balances):
// a compact figure with a B/M/K suffix, and a plain figure with four decimals. Both write into a
// caller's fixed buffer, so a view formats its cells without allocating. The terminal
// application's number widgets take the zero text from here too.
#pragma once

#include <span>
#include <string_view>

#include "core/error.hpp"

namespace vmr {

// `x` in at most a handful of characters:
//   x >= 1e9     x / 1e9 with 1 decimal and "B"     (1234567890 -> "1.2B")
//   x >= 1e6     x / 1e6 with 1 decimal and "M"     (1234567 -> "1.2M")
//   x >= 10,000  x / 1000 with no decimal and "K"   (12345 -> "12K")
//   x >= 1,000   x / 1000 with 1 decimal and "K"    (1234 -> "1.2K")
//   x >= 100     no decimal                         (123.4 -> "123")
//   x >= 1       2 decimals                         (1.5 -> "1.50")
//   x >= 0.001   4 decimals                         (0.5 -> "0.5000")
//   x > 0        6 decimals                         (0.0005 -> "0.000500")
//   otherwise (zero, negative, not a number) "0".
// The result is a view into `buffer`, or the static "?" when the text does not fit it.
std::string_view format_compact_number(std::span<char> buffer, double x);

// `x` with 4 decimals, a view into `buffer`; NoSpaceLeft when the text does not fit.
Result<std::string_view> format_float_4dp(std::span<char> buffer, double x);

// The text "0" in `buffer`; NoSpaceLeft for an empty buffer.
Result<std::string_view> format_zero_buf(std::span<char> buffer);

}  // namespace vmr
