#include "protocol/flashroute/route_quote.hpp"

#include "core/decimal_amount.hpp"
#include "core/little_endian.hpp"

namespace vmr {
namespace {

// Decimals of a percentage that make it billionths of the whole.
constexpr uint8_t kPercentDecimals = 7;

}  // namespace

Result<uint64_t> parse_slippage_percent(std::string_view text) {
  auto billionths = parse_decimal_amount(text, kPercentDecimals);
  if (!billionths || *billionths > kSlippageScale) return fail(Error::InvalidArgument);
  return *billionths;
}

uint64_t min_out_after_slippage(uint64_t expected, uint64_t slippage) {
  if (slippage >= kSlippageScale) return 0;
  return static_cast<uint64_t>(static_cast<u128>(expected) * (kSlippageScale - slippage) /
                               kSlippageScale);
}

}  // namespace vmr
