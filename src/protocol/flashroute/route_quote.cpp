/*
 * Converts a typed percentage to billionths by way of basis points, and applies such a tolerance
 * to an expected output.
 */
#include "protocol/flashroute/route_quote.hpp"

#include "core/little_endian.hpp"
#include "core/slippage.hpp"

namespace vmr {
namespace {

// Billionths of the output in one basis point.
constexpr uint64_t kBillionthsPerBps = kSlippageScale / kMaxSlippageBps;

}  // namespace

Result<uint64_t> parse_slippage_percent(std::string_view text) {
  const auto bps = parse_slippage_percent_bps(text);
  if (!bps) return fail(Error::InvalidArgument);
  return *bps * kBillionthsPerBps;
}

uint64_t min_out_after_slippage(uint64_t expected, uint64_t slippage) {
  // Also keeps the unsigned subtraction below from wrapping.
  if (slippage >= kSlippageScale) return 0;
  // The product can exceed 64 bits, hence u128; dividing last keeps the precision.
  return static_cast<uint64_t>(static_cast<u128>(expected) * (kSlippageScale - slippage) /
                               kSlippageScale);
}

}  // namespace vmr
