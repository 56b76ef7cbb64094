// Amounts typed as decimal text ("1.5", "0.000001", "12") and raw token units as text, both exact:
// no floating point ever stands between the digits the user typed and the raw u64 that is sent,
// since a product like 1.001 x 10^9 in binary floating point gives 1000999999 lamports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vmr {

// The raw units of `text` for a token with `decimals` decimals: 10^decimals x the number, with the
// fraction digits beyond `decimals` dropped (truncation). Accepted: an optional leading "+", then
// digits with at most one ".", at least one digit in all ("5", "5.", ".5", "0.25"). Errors:
// InvalidCharacter for anything else (empty text, a sign "-", an exponent, spaces, "inf");
// Overflow when the raw amount does not fit in u64.
Result<uint64_t> parse_decimal_amount(std::string_view text, uint8_t decimals);

// `raw` units as a number with exactly `decimals` fraction digits: (1500000000, 9) ->
// "1.500000000"; (7, 0) -> "7".
std::string format_decimal_amount(uint64_t raw, uint8_t decimals);

// The shortest exact decimal text of `raw` units: trailing zeros of the fraction and a bare point
// are left out: (1500000000, 9) -> "1.5"; (2000000, 6) -> "2". parse_decimal_amount reads it back
// to `raw`.
std::string format_decimal_amount_short(uint64_t raw, uint8_t decimals);

// `raw` units shown with exactly `places` fraction digits, rounded half away from zero from the
// exact value (no floating point, so every u64 prints right): (1234567, 6, 2) -> "1.23",
// (1999999999, 9, 4) -> "2.0000", (5, 0, 2) -> "5.00".
std::string format_decimal_amount_places(uint64_t raw, uint8_t decimals, uint8_t places);

// `raw` units as whole tokens in floating point, raw / 10^decimals: for figures that are shown or
// compared, never for an amount that is sent. `raw` may carry a fraction (a share of a balance).
double human_amount(double raw, uint8_t decimals);

// SOL's decimals: a lamport is its raw unit.
inline constexpr uint8_t kSolDecimals = 9;
// Lamports in one SOL, for figures shown in SOL in floating point.
inline constexpr double kLamportsPerSol = 1e9;

// Lamports as SOL in floating point, for display.
inline double lamports_in_sol(uint64_t lamports) {
  return static_cast<double>(lamports) / kLamportsPerSol;
}

// `lamports` as SOL with `places` fraction digits, rounded as format_decimal_amount_places rounds
// ("1.500000000" for 9).
std::string sol_text(uint64_t lamports, uint8_t places = kSolDecimals);

// A profit or a loss of `lamports` as SOL with `places` fraction digits: a minus sign before a
// loss, then sol_text of its size ("-0.02000", and "-0.00000" for a loss too small to show).
std::string signed_sol_text(int64_t lamports, uint8_t places);

}  // namespace vmr
