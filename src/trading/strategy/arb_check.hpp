// `vmr strategy arb-check`: one pool's spot price against a quote of the Jupiter aggregator for
// the same pair and amount, and whether the spread beats the pool's fee. Once the pool is read
// the command always ends with success: a quote that cannot be had is reported and the funding
// notice printed anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/command.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr uint64_t kArbCheckDefaultAmount = 100'000'000;
inline constexpr uint32_t kJupiterQuoteTimeoutMs = 10'000;
inline constexpr size_t kJupiterQuoteReplyMax = 512 * 1024;
inline constexpr size_t kJupiterQuoteUrlMax = 512;

// The words after `arb-check`.
CommandResult strategy_arb_check(const Context& ctx, Args words);

// The "outAmount" of a quote reply's body: an integer, or a string holding a decimal u64.
// JsonParse when the body is no JSON object or the member is neither; NoOutAmount without it.
Result<uint64_t> jupiter_out_amount(std::string_view body);

// Asks the Jupiter quote API (its base URL a setting) for `amount` of `input_mint` in
// `output_mint`, with 50 bps of slippage. CurlFailed when curl fails or gives no status,
// HttpError for a status outside 200..299, NoSpaceLeft when the URL exceeds
// kJupiterQuoteUrlMax bytes, else as jupiter_out_amount.
Result<uint64_t> fetch_jupiter_quote(const Settings& settings, std::string_view input_mint,
                                     std::string_view output_mint, uint64_t amount);

}  // namespace vmr
