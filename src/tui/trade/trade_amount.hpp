// The trade form's amount text in base units of the input token, read exactly from its decimal
// digits (never through a floating-point product, which turns 1.001 x 10^9 into 1000999999).
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace vmr::tui {

// `text` x 10^decimals, fraction digits beyond `decimals` dropped. Refusals, as the status texts
// the workers show: "Invalid amount" for text that is not a number; "Amount must be > 0" for a
// number that is not above zero, "nan" and an amount that truncates to zero included; "Amount too
// large" for an amount of 2^64 base units or more.
std::expected<uint64_t, std::string_view> scale_trade_amount(std::string_view text,
                                                             uint8_t decimals);

// What a route search quotes when the amount text is empty or not a positive amount.
inline constexpr uint64_t kDefaultRouteAmount = 1'000'000'000;

// The amount a route search quotes: the scaled amount text when it is a positive amount, else
// 1,000,000,000 base units; 0 for a positive text too small for the token's decimals.
uint64_t route_search_amount(std::string_view text, uint8_t decimals);

}  // namespace vmr::tui
