/*
 * Matches the whole word against two spellings and leaves the error message to the caller.
 */
#include "pool/swap_direction.hpp"

namespace vmr {

std::optional<SwapDirection> parse_swap_direction(std::string_view word) {
  if (word == "0to1") return SwapDirection::ZeroToOne;
  if (word == "1to0") return SwapDirection::OneToZero;
  return std::nullopt;
}

}  // namespace vmr
