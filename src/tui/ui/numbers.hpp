// Number and label texts of the terminal application's panels. Every function writes into a
// caller's fixed buffer and allocates nothing, so panels call them for every cell of every frame.
// A text that does not fit is never cut: the formatters give a short fallback ("?") or a failure
// the caller replaces with its own fallback.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.hpp"

namespace vmr::tui {

// The usual buffer of a number text.
inline constexpr size_t kNumberTextSize = 32;
using NumberText = std::array<char, kNumberTextSize>;

// 10^n by repeated multiplication, wrapping modulo 2^64.
uint64_t pow10(uint8_t n);

// The decimal digits of `value` ("0" for 0), a view into `scratch`.
std::string_view format_u64_digits(uint64_t value, std::array<char, 20>& scratch);

// `text` with "," between the thousands of its integer part (the digits before the first "."):
// "1234567.89" -> "1,234,567.89". The result goes to `buffer` (which must not overlap `text`); an
// integer part of at most three digits is copied unchanged. When the separated integer part does
// not fit the buffer, `text` itself is returned; a fraction that no longer fits is dropped.
std::string_view insert_thousands_separators(std::string_view text, std::span<char> buffer);

// A compact figure of `value` raw units with `decimals` decimals: "1.50B", "2.50M", "3.00K",
// "12.34", "0.000001", and "0" for 0. "?" when the text does not fit `buffer`.
std::string_view format_scaled(uint64_t value, uint8_t decimals, std::span<char> buffer);

// `value` raw units as a fixed-point amount with thousands separators, truncated to two decimals,
// or to two significant digits (at most six decimals) for amounts below 0.01:
// (1234567890123, 6) -> "1,234,567.89", (1500, 6) -> "0.0015", (999, 0) -> "999".
std::string_view format_amount(uint64_t value, uint8_t decimals, std::span<char> buffer);

// `value` in decimal; NoSpaceLeft when it does not fit.
Result<std::string_view> format_u8(std::span<char> buffer, uint8_t value);

// Label texts of the panels (the buffer sizes the panels use are in brackets). Each fails with
// NoSpaceLeft when the buffer is too small; the caller shows its own fallback then.
// " name: value" [48]
Result<std::string_view> format_name_value(std::span<char> buffer, std::string_view name,
                                           std::string_view value);
// "   name: value" [64]
Result<std::string_view> format_indented_name_value(std::span<char> buffer, std::string_view name,
                                                    std::string_view value);
// " LP: text"
Result<std::string_view> format_lp_label(std::span<char> buffer, std::string_view text);
// " Trades: n" [32]
Result<std::string_view> format_trades_label(std::span<char> buffer, uint64_t trades);
// " SOL: text"
Result<std::string_view> format_sol_label(std::span<char> buffer, std::string_view text);
// " " and the price with four decimals [14]
Result<std::string_view> format_price_label(std::span<char> buffer, double price);
// " Vol name: value" [48]
Result<std::string_view> format_volume_label(std::span<char> buffer, std::string_view name,
                                             std::string_view value);
// "   text" [60]
Result<std::string_view> format_indented_text(std::span<char> buffer, std::string_view text);
// "   Output: n" [48]
Result<std::string_view> format_output_label(std::span<char> buffer, uint64_t output);
// " (+n%)" [16]
Result<std::string_view> format_gain_label(std::span<char> buffer, uint64_t percent);

}  // namespace vmr::tui
